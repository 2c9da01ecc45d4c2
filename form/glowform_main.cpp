// glowform: the CGI program behind the message form.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "form/form_request.h"

int main() {
    FormRequest request;
    request.contentLength = std::getenv("CONTENT_LENGTH");
    request.readBody = [](char* buffer, std::size_t size) {
        return read(STDIN_FILENO, buffer, size);
    };
    request.reply = stdout;
    request.startDisplay = runDisplayCommand;
    return handleRequest(request);
}
