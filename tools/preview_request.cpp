/*
 * Reads the posted body under glowform's length rule into a stack buffer, then returns the text
 * field that takeFormFields parses from it.
 */
#include "tools/preview_request.h"

#include "form/form_fields.h"

std::string previewText(const char* contentLength, const BodyReader& reader) {
    char body[kRequestBodyMax + 1];
    const int length = contentLength == nullptr ? 0 : bodyLengthFromContentLength(contentLength);
    readBody(reader, body, length);
    return takeFormFields(body).text;
}
