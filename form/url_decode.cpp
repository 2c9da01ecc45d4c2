/*
 * Decodes form text in place. Each step turns + into a space and %XY, where X and Y are
 * hexadecimal digits of either case, into one byte. Every other byte, including a % without two
 * valid digits after it, is left as it is. The write position never passes the read position, so a
 * single buffer serves as both source and result.
 */
#include "form/url_decode.h"

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

int hexPair(const char* percent) {
    const int high = hexDigitValue(percent[1]);
    if (high < 0) {
        return -1;
    }
    // The second digit is read only after the first proved valid, so a % right before the
    // terminating zero stops at that zero.
    const int low = hexDigitValue(percent[2]);
    if (low < 0) {
        return -1;
    }
    return high * 16 + low;
}

int decodeOne(const char* read, char* write) {
    if (*read == '+') {
        *write = ' ';
        return 1;
    }
    if (*read == '%') {
        const int value = hexPair(read);
        if (value >= 0) {
            *write = static_cast<char>(value);
            // Consumes the % and both digits. A %00 writes a zero byte, which ends the text for
            // any reader that stops at zero.
            return 3;
        }
    }
    *write = *read;
    return 1;
}

void urlDecode(char* text) {
    const char* read = text;
    char* write = text;
    while (*read != '\0') {
        read += decodeOne(read, write);
        ++write;
    }
    *write = '\0';
}
