#include "tools/preview_request.h"

#include "form/clip_text.h"
#include "form/form_fields.h"
#include "form/url_decode.h"

std::string previewText(const char* contentLength, const BodyReader& reader) {
    char body[kRequestBodyMax + 1];
    const int length = contentLength == nullptr ? 0 : bodyLengthFromContentLength(contentLength);
    readBody(reader, body, length);
    urlDecode(body);
    char text[kDisplayTextMax + 1];
    clipText(findText(body), text);
    return text;
}
