/*
 * Builds, once, a table from code points to JIS X 0208 pointers by decoding every row and cell of
 * the 94 × 94 grid as CP932 through iconv. encode then applies fixed rules, falling back to that
 * table to produce EUC-JP bytes. decodeUtf8 splits UTF-8 text into code points for encode, and
 * encodeUtf8 turns one code point back into UTF-8. Only a FormEncoder from a successful open has a
 * filled table.
 */
#include "tools/form_encoding.h"

#include <iconv.h>

#include <bit>

namespace {

constexpr int kRowsAndCells = 94;

// Shift_JIS (code page 932) bytes of JIS row and cell, both 1..94; rows past
// 94 do not occur here.
std::array<char, 2> shiftJisOf(int row, int cell) {
    // Two rows share a lead byte, and rows from 63 on skip 0xA0–0xDF. Row 1 gives 0x81, row 62
    // gives 0x9F and row 63 gives 0xE0. Row 20, cell 33 (JIS 0x3441) gives lead 0x8A and trail
    // 0x9E + 33 = 0xBF.
    const int lead = row <= 62 ? (row + 1) / 2 + 0x80 : (row + 1) / 2 + 0xC0;
    int trail;
    // Odd rows use trails 0x40–0x9E and step over 0x7F: cell 63 gives 0x7E and cell 64 gives 0x80.
    // Even rows use 0x9F–0xFC.
    if (row % 2 == 1) {
        trail = cell + 0x3F + (cell >= 64 ? 1 : 0);
    } else {
        trail = cell + 0x9E;
    }
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

// One code point from two bytes of CP932, or 0 when iconv has none there.
char32_t decodeCp932(iconv_t converter, const std::array<char, 2>& bytes) {
    char in[2] = {bytes[0], bytes[1]};
    char32_t out = 0;
    char* inPointer = in;
    std::size_t inLeft = sizeof in;
    char* outPointer = reinterpret_cast<char*>(&out);
    std::size_t outLeft = sizeof out;
    // Resets the converter's shift state so that each pair is decoded on its own.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // The pair counts only if both bytes are consumed and exactly one 4-byte code point comes out.
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
            static_cast<std::size_t>(-1) ||
        inLeft != 0 || outLeft != 0) {
        return 0;
    }
    return out;
}

}  // namespace

std::optional<FormEncoder> FormEncoder::open() {
    // UTF-32 in this machine's byte order, so that the result is a char32_t.
    const iconv_t converter =
        iconv_open(std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE", "CP932");
    // Fails if this iconv cannot convert between CP932 and UTF-32.
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    FormEncoder encoder;
    // pointer = 94 * (row − 1) + (cell − 1); row 20, cell 33 is pointer 1818. Because emplace
    // never replaces an existing key, the lowest pointer for each code point is the one kept.
    for (int pointer = 0; pointer < kRowsAndCells * kRowsAndCells; ++pointer) {
        const char32_t codePoint = decodeCp932(
            converter, shiftJisOf(pointer / kRowsAndCells + 1, pointer % kRowsAndCells + 1));
        // Ascending pointers: the first one a character has stays.
        if (codePoint != 0) encoder.firstPointer_.emplace(codePoint, pointer);
    }
    iconv_close(converter);
    return encoder;
}

EncodedCharacter FormEncoder::encode(char32_t codePoint) const {
    if (codePoint < 0x80) return {std::string(1, static_cast<char>(codePoint))};
    if (codePoint == 0xA5) return {"\x5C"};
    if (codePoint == 0x203E) return {"\x7E"};
    if (isHalfwidthKatakana(codePoint)) {
        // The second byte runs from 0xA1 for U+FF61 to 0xDF for U+FF9F.
        return {std::string{'\x8E', static_cast<char>(codePoint - 0xFF61 + 0xA1)}};
    }
    // U+2212 is looked up as U+FF0D.
    if (codePoint == 0x2212) codePoint = 0xFF0D;
    const auto found = firstPointer_.find(codePoint);
    if (found == firstPointer_.end()) {
        // A character not in the table is posted as its decimal reference and marked unmapped. For
        // example, U+1F600 gives "&#128512;".
        return {"&#" + std::to_string(static_cast<unsigned long>(codePoint)) + ";", false};
    }
    // Row and cell offsets each get 0xA1 added. Pointer 1818 gives 0xB4 0xC1, which is JIS 0x3441
    // plus 0x8080.
    return {std::string{static_cast<char>(found->second / kRowsAndCells + 0xA1),
                        static_cast<char>(found->second % kRowsAndCells + 0xA1)}};
}

std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> codePoints;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t value = 0;
        char32_t lowest = 0;
        // Lead bytes 0xC0, 0xC1, 0xF5–0xFF and bare continuation bytes keep length 0, which marks
        // them ill-formed.
        if (lead < 0x80) {
            length = 1, value = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07, lowest = 0x10000;
        }
        // A sequence cut short by the end of the text is ill-formed.
        bool wellFormed = length > 0 && i + length <= text.size();
        for (int k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        // Rejects overlong forms such as E0 80 80, values above U+10FFFF, and surrogates. Two-byte
        // overlongs are already ruled out by the 0xC2 lower bound.
        if (wellFormed && length > 1 &&
            (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) {
            wellFormed = false;
        }
        // Each bad lead byte yields one U+FFFD, and decoding resumes at the next byte. For
        // example, "\xE3\x81" gives two U+FFFD.
        if (!wellFormed) {
            codePoints.push_back(0xFFFD);
            ++i;
            continue;
        }
        codePoints.push_back(value);
        i += length;
    }
    return codePoints;
}

// Chooses the form by magnitude alone. U+3042 becomes E3 81 82: 0xE0 | 3, 0x80 | 0x01, 0x80 |
// 0x02.
std::string encodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}
