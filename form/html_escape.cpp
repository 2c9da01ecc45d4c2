/*
 * Writes bytes to a stdio stream with the four markup characters & < > " replaced by their
 * entities and every other byte passed on unchanged. The zero-terminated form measures its text
 * with strlen and then shares the counted-byte loop.
 */
#include "form/html_escape.h"

#include <cstring>

void writeEscapedBytes(std::FILE* out, const char* bytes, std::size_t size) {
    for (const char* p = bytes; p != bytes + size; ++p) {
        switch (*p) {
            case '&':
                std::fputs("&amp;", out);
                break;
            case '<':
                std::fputs("&lt;", out);
                break;
            case '>':
                std::fputs("&gt;", out);
                break;
            case '"':
                std::fputs("&quot;", out);
                break;
            default:
                std::fputc(*p, out);
                break;
        }
    }
}

void writeEscaped(std::FILE* out, const char* text) {
    writeEscapedBytes(out, text, std::strlen(text));
}
