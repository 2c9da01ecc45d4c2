// Decoding of a form-encoded body (plus signs and percent escapes), in place
// and in one pass: a byte produced by decoding is never decoded again.
#pragma once

// Returns the value 0..255 of the two hexadecimal digits after the percent
// sign at `percent`, or -1 when either is not a hexadecimal digit (0-9, A-F,
// a-f). Stops at the first non-digit, so it never reads past a zero byte.
int hexPair(const char* percent);

// Decodes the unit at `read` into the byte at `write` (which may equal `read`
// or lie before it). Returns the number of input bytes used: 3 for a valid
// percent escape, 1 otherwise.
int decodeOne(const char* read, char* write);

// Decodes the zero-terminated `text` in place. The result is zero-terminated
// and never longer than the input.
void urlDecode(char* text);
