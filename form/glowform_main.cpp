// glowform: the CGI program behind the message form.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "form/form_request.h"
#include "form/html_escape.h"

namespace {

// The display command's lines join the reply where they come, between the
// command line and the result, so that a person sees why a send failed
// ("retry=3 error", "-- Can not open serial port."); they carry the posted
// text unescaped, so they pass the escaping routine like every request byte.
// A copy goes unchanged to standard error, the web server's error log, when
// the server gave the handler one.
struct DisplayLinesOut {
    std::FILE* reply;
    bool copyToLog;
};

void takeDisplayLines(void* context, const char* bytes, std::size_t size) {
    const auto& out = *static_cast<DisplayLinesOut*>(context);
    writeEscapedBytes(out.reply, bytes, size);
    if (out.copyToLog) {
        // One write a piece, so that concurrent requests' lines stay whole.
        (void)!write(STDERR_FILENO, bytes, size);
    }
}

}  // namespace

int main() {
    // Asked before anything opens a descriptor that could take number 2.
    DisplayLinesOut linesOut{stdout, dup2(STDERR_FILENO, STDERR_FILENO) == STDERR_FILENO};
    FormRequest request;
    request.contentLength = std::getenv("CONTENT_LENGTH");
    request.readBody.read = [](void*, char* buffer, std::size_t size) {
        return read(STDIN_FILENO, buffer, size);
    };
    request.reply = stdout;
    request.startDisplay.context = &linesOut;
    request.startDisplay.start = [](void* context, const char* outputPoint, const char* text) {
        return runDisplayCommand(outputPoint, text, {takeDisplayLines, context});
    };
    return handleRequest(request);
}
