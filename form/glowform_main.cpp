// glowform: the CGI program behind the message form.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "form/form_request.h"

int main() {
    FormRequest request;
    request.contentLength = std::getenv("CONTENT_LENGTH");
    request.readBody.read = [](void*, char* buffer, std::size_t size) {
        return read(STDIN_FILENO, buffer, size);
    };
    request.reply = stdout;
    request.startDisplay.start = [](void*, const char* outputPoint, const char* text) {
        return runDisplayCommand(outputPoint, text);
    };
    return handleRequest(request);
}
