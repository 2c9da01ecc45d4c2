#include "tools/form_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/fullwidth_katakana.h"

namespace {

std::string encodeAll(const FormEncoder& encoder, const std::vector<char32_t>& text) {
    std::string bytes;
    for (const char32_t c : text) bytes += encoder.encode(c).bytes;
    return bytes;
}

TEST(FormEncoder, GivesTheBytesOfTheEncodingStandardsEucJpEncoder) {
    const auto encoder = FormEncoder::open();
    ASSERT_TRUE(encoder.has_value()) << "no CP932 in iconv";
    const struct {
        const char* typed;  // UTF-8
        std::string posted;
    } cases[] = {
        {"A\\~", "A\\~"},
        {"¥‾", "\x5C\x7E"},           // the two JIS X 0201 specials
        {"−－", "\xA1\xDD\xA1\xDD"},  // minus sign goes as the full-width hyphen-minus
        {"ｱﾞ", "\x8E\xB1\x8E\xDE"},   // half-width katakana: 0x8E and one byte
        {"こんにちは", "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF"},
        {"①Ⅰ㍉", "\xAD\xA1\xAD\xB5\xAD\xC0"},   // NEC row 13
        {"髙纊ⅰ", "\xFC\xE2\xF9\xA1\xFC\xF1"},  // NEC-selected IBM rows 89-92, not rows 115-119
        {"≒∵￢", "\xA2\xE2\xA2\xE8\xA2\xCC"},   // in row 2 and again in row 13 or 92: row 2 first
        {"～＼", "\xA1\xC1\xA1\xC0"},           // code page 932's forms of row 1
        {"〜🎉", "&#12316;&#127881;"},           // not in the index: a character reference
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeAll(*encoder, decodeUtf8(c.typed)), c.posted) << c.typed;
    }
    EXPECT_FALSE(encoder->encode(U'〜').mapped);
    EXPECT_TRUE(encoder->encode(U'髙').mapped);
}

TEST(DecodeUtf8, BrokenSequencesBecomeReplacementCharacters) {
    const struct {
        std::string bytes;
        std::vector<char32_t> expected;
    } cases[] = {
        {"a\xE3\x81\x82", {U'a', U'あ'}},
        {"\xF0\x9F\x8E\x89", {0x1F389}},
        {"\xE3\x81", {0xFFFD, 0xFFFD}},              // cut short at the end
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},              // overlong slash
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // a surrogate
        {"\xA4\xB3", {0xFFFD, 0xFFFD}},              // EUC-JP given by mistake
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8(c.bytes), c.expected) << c.bytes;
    }
}

TEST(ToFullwidthKatakana, WritesHalfwidthKanaAsTheFormPageDoes) {
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"ｱｲｳ 髙橋さん", "アイウ 髙橋さん"},
        {"ｶﾞｷﾞﾂﾞﾃﾞﾄﾞﾊﾟﾎﾟｳﾞ", "ガギヅデドパポヴ"},  // ツ テ ト sit one off after ッ
        {"ｰ｡｢｣､･ｦｧｯﾝ", "ー。「」、・ヲァッン"},
        {"ﾞｱﾟ", "゛ア゜"},  // marks that join nothing stay marks
        {"カﾞ", "カ゛"},    // a full-width kana is no part of the run the page normalises
    };
    for (const auto& c : cases) {
        std::string out;
        for (const char32_t ch : toFullwidthKatakana(decodeUtf8(c.typed))) out += encodeUtf8(ch);
        EXPECT_EQ(out, c.expected) << c.typed;
    }
}

}  // namespace
