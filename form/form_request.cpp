/*
 * Writes the reply page in a fixed order: the raw body, the body after decoding, the command line,
 * then the display result. The display command runs only after the body has been taken into
 * fields.
 */
#include "form/form_request.h"

#include "form/form_fields.h"
#include "form/html_escape.h"

int handleRequest(const FormRequest& request) {
    std::FILE* out = request.reply;
    if (request.contentLength == nullptr) {
        std::fprintf(out, "no contents.\n");
        return 1;
    }

    char body[kRequestBodyMax + 1];
    // The local array holds at most kRequestBodyMax bytes plus a terminator, whatever the length
    // asks for.
    readBody(request.readBody, body, bodyLengthFromContentLength(request.contentLength));

    // The page carries the browser's EUC-JP text back unconverted, so the header
    // names that code; without it browsers guess and show the wrong kanji.
    std::fprintf(out, "Content-type: text/html; charset=EUC-JP\n\n");
    std::fprintf(out, "<HTML><HEAD></HEAD><BODY>\n");

    std::fprintf(out, "get string : ");
    // Written before takeFormFields, which decodes the body in place.
    writeEscaped(out, body);
    std::fprintf(out, "<BR>");

    const FormFields fields = takeFormFields(body);
    std::fprintf(out, "change code EUC : ");
    // The same buffer again, now showing the decoded form.
    writeEscaped(out, body);
    std::fprintf(out, "<BR>");

    std::fprintf(out, "command : glowsign %s \"", fields.outputPoint);
    writeEscaped(out, fields.text);
    std::fprintf(out, "\"<BR>");

    const DisplayOutcome outcome =
        request.startDisplay.start(request.startDisplay.context, fields.outputPoint, fields.text);
    // Only Succeeded reads OK; NotStarted, Failed and Killed all read NG.
    std::fprintf(
        out, outcome == DisplayOutcome::Succeeded ? "led output : OK<BR>" : "led output : NG<BR>");
    std::fprintf(out, "</BODY></HTML>\n");
    return 0;
}
