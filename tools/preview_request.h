// The preview CGI's request: the text the message form would have glowform
// hand to glowsign, so that the page's preview is rendered from exactly the
// bytes a post of the same form would put on the board.
//
//   previewText(contentLength, reader)   the display text of the posted body
#pragma once

#include <string>

#include "form/request_body.h"

// Reads the body as glowform does (same CONTENT_LENGTH rule, a missing one
// counting as an empty body) and takes its text as glowform does
// (takeFormFields). Never longer than 512 bytes.
std::string previewText(const char* contentLength, const BodyReader& reader);
