// Character code detection and the in-place conversion of EUC-JP and
// Shift_JIS text to JIS text.
#include "display/code_convert.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned char kEsc = 0x1B;

// Writes ESC $ B (start of a two-byte run) or ESC ( B (back to single bytes).
unsigned char* writeStartOfRun(unsigned char* out) {
    *out++ = kEsc;
    *out++ = '$';
    *out++ = 'B';
    return out;
}

unsigned char* writeEndOfRun(unsigned char* out) {
    *out++ = kEsc;
    *out++ = '(';
    *out++ = 'B';
    return out;
}

using PairToJis = void (*)(unsigned char&, unsigned char&);

// Rewrites text in place: 7-bit bytes are copied, every byte with bit 7 set
// starts a pair that pairToJis turns into a JIS row and cell, and each run of
// pairs is framed by ESC $ B and ESC ( B. Reads from a heap copy of the text
// so that the longer result can overwrite it. When no copy can be had the
// text is left as it is, still terminated.
void convertPairs(unsigned char* text, PairToJis pairToJis) {
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
    auto* scratch = static_cast<unsigned char*>(std::malloc(length + 1));
    if (scratch == nullptr) {
        return;
    }
    std::memcpy(scratch, text, length + 1);

    bool inRun = false;
    const unsigned char* in = scratch;
    unsigned char* out = text;
    while (*in != '\0') {
        const unsigned char c = *in;
        if (c < 0x80) {
            if (inRun) {
                inRun = false;
                out = writeEndOfRun(out);
            }
            *out++ = c;
            ++in;
            continue;
        }
        if (!inRun) {
            inRun = true;
            out = writeStartOfRun(out);
        }
        unsigned char first = c;
        unsigned char second = in[1];
        if (second == '\0') {
            // The text ends inside a character: the lone first byte stays
            // as it is, bit 7 set.
            *out++ = first;
            break;
        }
        pairToJis(first, second);
        *out++ = first;
        *out++ = second;
        in += 2;
    }
    if (inRun) {
        out = writeEndOfRun(out);
    }
    *out = '\0';
    std::free(scratch);
}

}  // namespace

int detectCode(const unsigned char* text) {
    for (const unsigned char* p = text;; ++p) {
        const unsigned char c = *p;
        if (c == '\0') {
            return CODE_ASCII;
        }
        if (c == kEsc && p[1] == '$') {
            return CODE_JIS;
        }
        if (c < 0x80) {
            continue;
        }
        if (c >= 0x81 && c <= 0x9F) {
            return CODE_SJIS;
        }
        if (c >= 0xA1 && c <= 0xDF) {
            return CODE_EUC;
        }
        // 0x80, 0xA0 and 0xE0-0xFF can lead in either code; a following byte
        // below 0xA1 is only possible in Shift_JIS. Otherwise look at the next
        // byte on its own.
        if (p[1] < 0xA1) {
            return CODE_SJIS;
        }
    }
}

void convToJis(unsigned char* text) {
    switch (detectCode(text)) {
        case CODE_EUC:
            eucToJis(text);
            break;
        case CODE_SJIS:
            sjisToJis(text);
            break;
        default:
            break;
    }
}

void eucToJis(unsigned char* text) { convertPairs(text, eucPairToJis); }

void sjisToJis(unsigned char* text) { convertPairs(text, sjisPairToJis); }

void eucPairToJis(unsigned char& first, unsigned char& second) {
    first &= 0x7F;
    second &= 0x7F;
}

// Arithmetic is modulo 256 throughout, as unsigned char gives it.
void sjisPairToJis(unsigned char& first, unsigned char& second) {
    first = static_cast<unsigned char>(first * 2);
    if (second < 0x9F) {
        first = static_cast<unsigned char>(first < 0x3F ? first + 0x1F : first - 0x61);
        second = static_cast<unsigned char>(second < 0x7F ? second - 0x1F : second - 0x20);
    } else {
        first = static_cast<unsigned char>(first < 0x3F ? first + 0x20 : first - 0x60);
        second = static_cast<unsigned char>(second - 0x7E);
    }
}
