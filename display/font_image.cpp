// Font image composition: the text buffer, its conversion to JIS text and the
// walk over the JIS text that appends one glyph per character.
#include "display/font_image.h"

#include <cstdio>
#include <cstring>

#include "display/code_convert.h"
#include "display/glyph_tables.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;

// The text being rendered, converted in place. 512 bytes of text grow to at
// most 1,538 bytes of JIS text, well inside the buffer.
unsigned char textBuffer[kTextBufferSize];

// What a pair without a table cell renders: the glyph of a cell no character
// has (a 3 x 3 dot in columns 6 to 8, rows 5 to 7). Row 9 holds no
// characters, so its first cell is that glyph.
const unsigned char* const kPlaceholderGlyph = doubleByteGlyphTable[(0x29 - 0x21) * kJisRowCount];

enum class Mode { singleByte, twoByte };

// Matches the mode switches at text; returns how many bytes the switch takes
// (0 when there is none) and sets mode. The third byte of an escape sequence
// is read only after the first two matched, so nothing past a terminator is
// read.
int matchModeSwitch(const unsigned char* text, Mode& mode) {
    if (text[0] == kEsc && text[1] == '$' && (text[2] == 'B' || text[2] == '@')) {
        mode = Mode::twoByte;
        return 3;
    }
    if (text[0] == kShiftIn || text[0] == kShiftOut) {
        mode = Mode::singleByte;
        return 1;
    }
    if (text[0] == kEsc && text[1] == '(' && (text[2] == 'B' || text[2] == 'J' || text[2] == 'I')) {
        mode = Mode::singleByte;
        return 3;
    }
    return 0;
}

bool isJisByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// A second byte that ends the pair early: the end of the text or the start of
// a mode switch, which must still be recognised after the lone first byte.
bool endsPairEarly(unsigned char c) {
    return c == '\0' || c == kEsc || c == kShiftOut || c == kShiftIn;
}

void printFirstBytes(const unsigned char* text) {
    // The dump takes each byte as a signed char widened to int, so bytes with
    // bit 7 set print as ffffffXX.
    int v[13];
    for (int i = 0; i < 13; ++i) {
        v[i] = static_cast<signed char>(text[i]);
    }
    std::printf("%x %x %x %x %x %x %x %x %x %x %x %x %x\n", v[0], v[1], v[2], v[3], v[4], v[5],
                v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
}

}  // namespace

int convFontImage(const char* text, unsigned char* image) {
    std::printf("convFontImage in\n");
    std::printf("input text = %s\n", text);
    const std::size_t length = std::strlen(text);
    std::printf("input text len = %d\n", static_cast<int>(length));

    // Longer texts are cut silently, even inside a two-byte character;
    // the conversion keeps such a lone first byte as it is.
    const std::size_t kept = length <= kMaxTextBytes ? length : kMaxTextBytes;
    std::memcpy(textBuffer, text, kept);
    textBuffer[kept] = '\0';
    printFirstBytes(textBuffer);

    convToJis(textBuffer);
    const int imageLength = makeFontImage(textBuffer, image);
    std::printf("code convert end.\n");
    printFirstBytes(textBuffer);
    std::printf("font image data set.\n");
    return imageLength;
}

int makeFontImage(const unsigned char* jisText, unsigned char* image) {
    Mode mode = Mode::singleByte;
    int imageLength = 0;
    const unsigned char* p = jisText;
    while (*p != '\0') {
        if (const int taken = matchModeSwitch(p, mode); taken > 0) {
            p += taken;
            continue;
        }
        if (mode == Mode::singleByte) {
            const unsigned char c = *p < 0x80 ? *p : 0x00;
            std::memcpy(image + imageLength, singleByteGlyphTable[c], kSingleByteGlyphBytes);
            imageLength += kSingleByteGlyphBytes;
            p += 1;
            continue;
        }
        const unsigned char first = p[0];
        const unsigned char second = p[1];
        if (isJisByte(first) && isJisByte(second)) {
            const std::size_t index = (first - 0x21) * kJisRowCount + (second - 0x21);
            std::memcpy(image + imageLength, doubleByteGlyphTable[index], kDoubleByteGlyphBytes);
            imageLength += kDoubleByteGlyphBytes;
            p += 2;
        } else if (endsPairEarly(second)) {
            // A lone first byte (a character cut at the end, or an invalid
            // byte before a switch): one blank 8-column glyph.
            std::memset(image + imageLength, 0, kSingleByteGlyphBytes);
            imageLength += kSingleByteGlyphBytes;
            p += 1;
        } else {
            // A pair with no table cell still shows as one mark, so later
            // characters stay where the reader expects them.
            std::memcpy(image + imageLength, kPlaceholderGlyph, kDoubleByteGlyphBytes);
            imageLength += kDoubleByteGlyphBytes;
            p += 2;
        }
    }
    return imageLength;
}
