#include "form/form_request.h"

#include "form/clip_text.h"
#include "form/form_fields.h"
#include "form/html_escape.h"
#include "form/url_decode.h"

int handleRequest(const FormRequest& request) {
    std::FILE* out = request.reply;
    if (request.contentLength == nullptr) {
        std::fprintf(out, "no contents.\n");
        return 1;
    }

    char body[kRequestBodyMax + 1];
    readBody(request.readBody, body, bodyLengthFromContentLength(request.contentLength));

    std::fprintf(out, "Content-type: text/html\n\n");
    std::fprintf(out, "<HTML><HEAD></HEAD><BODY>\n");

    std::fprintf(out, "get string : ");
    writeEscaped(out, body);
    std::fprintf(out, "<BR>");

    urlDecode(body);
    std::fprintf(out, "change code EUC : ");
    writeEscaped(out, body);
    std::fprintf(out, "<BR>");

    const char outputPoint[] = {static_cast<char>('0' + findOutputPoint(body)), '\0'};
    char text[kDisplayTextMax + 1];
    clipText(findText(body), text);

    std::fprintf(out, "command : glowsign %s \"", outputPoint);
    writeEscaped(out, text);
    std::fprintf(out, "\"<BR>");

    const DisplayOutcome outcome = request.startDisplay(outputPoint, text);
    std::fprintf(
        out, outcome == DisplayOutcome::Succeeded ? "led output : OK<BR>" : "led output : NG<BR>");
    std::fprintf(out, "</BODY></HTML>\n");
    return 0;
}
