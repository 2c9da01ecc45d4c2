// The bytes a browser's form posts for a text on a page in EUC-JP: the
// WHATWG Encoding Standard's EUC-JP encoder, as Chromium and Firefox run it,
// so that text typed in a terminal reaches glowsign exactly as the form would
// send it.
//
//   FormEncoder::open()          the encoder, or nothing when this machine's
//                                iconv has no CP932 (its table of JIS X 0208
//                                with rows 13 and 89-92 is the index's)
//   encoder.encode(codePoint)    the EUC-JP bytes of one character
//   decodeUtf8(text)             code points of UTF-8 text; a byte that is no
//                                part of a well-formed character gives U+FFFD
//   isHalfwidthKatakana(cp)      U+FF61..U+FF9F
//
// The encoder's rules (Encoding Standard, "EUC-JP encoder"): ASCII as is;
// U+00A5 as 0x5C, U+203E as 0x7E; half-width katakana as 0x8E and one byte;
// U+2212 as U+FF0D; otherwise the first pointer of the character in the index
// jis0208, as two bytes of 0xA1 + row and 0xA1 + cell. A character without
// one is posted as "&#N;", N its code point in decimal: the board shows those
// characters, not the character.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct EncodedCharacter {
    std::string bytes;
    bool mapped = true;  // false: posted as "&#N;"
};

class FormEncoder {
  public:
    static std::optional<FormEncoder> open();
    EncodedCharacter encode(char32_t codePoint) const;

  private:
    // Code point to JIS pointer (94 * (row - 1) + cell - 1), the first one.
    std::unordered_map<char32_t, int> firstPointer_;
};

std::vector<char32_t> decodeUtf8(std::string_view text);
std::string encodeUtf8(char32_t codePoint);

inline bool isHalfwidthKatakana(char32_t codePoint) {
    return codePoint >= 0xFF61 && codePoint <= 0xFF9F;
}
