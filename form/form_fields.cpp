/*
 * Decodes a body once, then takes both fields by searching it, and clips the text.
 */
#include "form/form_fields.h"

#include <cstring>

#include "form/url_decode.h"

int findOutputPoint(const char* decodedBody) {
    static constexpr char kPortField[] = "PORT=";
    const char* found = std::strstr(decodedBody, kPortField);
    // The index lands on the byte right after "PORT=": "PORT=22" gives 2, and "PORT=" at the very
    // end meets the terminator and gives 1.
    if (found != nullptr && found[sizeof kPortField - 1] == '2') {
        return 2;
    }
    return 1;
}

const char* findText(const char* decodedBody) {
    static constexpr char kInputField[] = "INPUT=";
    const char* found = std::strstr(decodedBody, kInputField);
    if (found == nullptr) {
        return " ";
    }
    return found + sizeof kInputField - 1;
}

FormFields takeFormFields(char* body) {
    urlDecode(body);
    FormFields fields{};
    // '0' + 2 is '2'; the value-initialized struct already holds the terminating zero.
    fields.outputPoint[0] = static_cast<char>('0' + findOutputPoint(body));
    clipText(findText(body), fields.text);
    return fields;
}
