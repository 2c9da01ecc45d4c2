// One request to the form handler, from CONTENT_LENGTH and the body to the
// reply page and the start of the display command.
#pragma once

#include <cstdio>
#include <functional>

#include "form/display_command.h"
#include "form/request_body.h"

// Starts the display command with its two arguments and reports how it ended.
using DisplayStarter = std::function<DisplayOutcome(const char* outputPoint, const char* text)>;

struct FormRequest {
    const char* contentLength = nullptr;  // value of CONTENT_LENGTH; null when absent
    BodyReader readBody;                  // the request body (standard input)
    std::FILE* reply = nullptr;           // the reply stream (standard output)
    DisplayStarter startDisplay;          // runDisplayCommand, or a stand-in in tests
};

// Handles the request and returns the exit status: 1 when CONTENT_LENGTH is
// absent (the reply is then the single line "no contents.\n" and the body is
// not read), else 0 once the reply page is written, whatever the display
// command did.
int handleRequest(const FormRequest& request);
