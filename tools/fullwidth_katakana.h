// Half-width katakana written in full width, as the message form does before
// it sends: glowsign reads a text with even one half-width katakana as
// Shift_JIS, and every Japanese character after it is lost.
//
//   toFullwidthKatakana(text)   each U+FF61..U+FF9F as its full-width form
//       (NFKC of each run of them, as the form page does), a voiced or
//       semi-voiced sound mark joined with the half-width kana before it
//       where Unicode has the composed kana (ｶﾞ -> ガ, ﾊﾟ -> パ, ｳﾞ -> ヴ); a
//       mark that joins nothing becomes the spacing mark ゛ or ゜, which the
//       board has. Every other character is left as it is.
#pragma once

#include <vector>

std::vector<char32_t> toFullwidthKatakana(const std::vector<char32_t>& text);
