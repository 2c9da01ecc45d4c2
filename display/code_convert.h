// Character code detection and conversion to JIS text.
//
//   detectCode(text)            which code the text is in, from its bytes alone
//   convToJis(text)             rewrites EUC-JP or Shift_JIS text in place as JIS
//                               text; ASCII and ISO-2022-JP text stay unchanged
//   eucToJis / sjisToJis        the two in-place converters
//   eucPairToJis / sjisPairToJis  one two-byte character to its JIS row and cell
//
// Texts are NUL-terminated byte strings. The converters never write a NUL
// inside the text: a pair whose row or cell would come out as 0x00 (invalid
// input such as EUC-JP 0x80 or a Shift_JIS half-width katakana taken as a lead
// byte) is written as 7F 7F, which renders as the placeholder mark. A converted text of n bytes
// takes at most 3 * n + 4 bytes plus the terminator; the caller's buffer must hold that.
#pragma once

enum CharacterCode {
    CODE_ASCII = 0,
    CODE_EUC = 1,
    CODE_SJIS = 2,
    CODE_JIS = 4,
};

int detectCode(const unsigned char* text);
void convToJis(unsigned char* text);
void eucToJis(unsigned char* text);
void sjisToJis(unsigned char* text);
void eucPairToJis(unsigned char& first, unsigned char& second);
void sjisPairToJis(unsigned char& first, unsigned char& second);
