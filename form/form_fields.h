// The two fields of a decoded form body: the output point and the text.
// Both are found by a plain search of the whole body, so a match need not
// start a field and the text runs to the end of the body.
#pragma once

#include "form/clip_text.h"

// The output point asked for by the first "PORT=" in `decodedBody`: 2 when
// the byte right after it is the digit 2, else 1 (also when there is none).
int findOutputPoint(const char* decodedBody);

// The text after the first "INPUT=" in `decodedBody`, up to the end of the
// body, or a single blank when there is no "INPUT=". The result points into
// `decodedBody` or at a static blank; it is never null.
const char* findText(const char* decodedBody);

// What the display command gets from one request body.
struct FormFields {
    char outputPoint[2];             // "1" or "2"
    char text[kDisplayTextMax + 1];  // zero-terminated, at most kDisplayTextMax bytes
};

// Decodes `body` in place (urlDecode), then takes the output point of
// findOutputPoint and the text of findText clipped by clipText. Where a body
// becomes the display command's arguments: glowform and the preview of
// glowpreview both take them here, so the preview shows what a post sends.
FormFields takeFormFields(char* body);
