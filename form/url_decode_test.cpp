/*
 * Tests urlDecode on a table of whole inputs, then its helpers hexPair and decodeOne on their own,
 * with each row's label carried into its failure message. The rows pin down the one-pass rule: in
 * "%2541", "%25" becomes '%' and decoding resumes at "41", which stays plain text, giving "%41".
 */
#include "form/url_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(UrlDecode, DecodesEachUnitOnce) {
    const DecodeCase cases[] = {
        {"PlusIsBlank", "Hello+World", "Hello World"},
        {"UpperHex", "%41%4A", "AJ"},
        {"LowerHex", "%4a", "J"},
        {"MixedCaseDigits", "%e3%A2", "\xe3\xa2"},
        {"HighBytes", "%A4%B3%A4%F3", "\xa4\xb3\xa4\xf3"},
        {"NotHexStaysPercent", "%zz", "%zz"},
        {"SecondDigitNotHex", "%4g", "%4g"},
        {"PercentAtEnd", "abc%", "abc%"},
        {"PercentThenOneDigitAtEnd", "abc%4", "abc%4"},
        {"BrokenEscapeThenValidOne", "%%41", "%A"},
        {"EncodedPlusStaysPlus", "%2B", "+"},
        {"EncodedPercentNotDecodedAgain", "%2541", "%41"},
        {"EncodedAmpersandIsText", "a%26b", "a&b"},
        {"WholeBodyIncludingNames", "PORT=2&INPUT=Hello+World%21", "PORT=2&INPUT=Hello World!"},
        {"HighByteIsNotHexDigit", "%\xa4\xa2", "%\xa4\xa2"},
        {"Empty", "", ""},
    };
    for (const auto& c : cases) {
        // The input is copied because urlDecode rewrites the buffer in place.
        std::string buffer = c.input;
        urlDecode(buffer.data());
        // Built from c_str so the comparison ends at the terminator urlDecode wrote, since the
        // std::string itself keeps the input's length.
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.name;
    }
}

// An escaped zero byte is written like any other, so "ab%00cd" becomes a, b, zero, and reading
// through c_str stops there.
TEST(UrlDecode, ZeroByteFromEscapeEndsTheString) {
    std::string buffer = "ab%00cd";
    urlDecode(buffer.data());
    EXPECT_STREQ(buffer.c_str(), "ab");
}

TEST(HexPair, ValueOrMinusOne) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"%00", 0},  {"%ff", 255}, {"%FF", 255}, {"%7e", 126}, {"%A0", 160},      {"%G0", -1},
        {"%0G", -1}, {"%", -1},    {"%1", -1},   {"% 1", -1},  {"%\xc1\xc1", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexPair(c.text), c.expected) << c.text;
    }
}

// In "%4x" the pair fails, so the percent sign is copied alone and only one byte is reported used,
// leaving "4x" for the next call.
TEST(DecodeOne, WritesOneByteAndReportsBytesUsed) {
    const struct {
        const char* input;
        char written;
        int used;
    } cases[] = {
        {"+x", ' ', 1}, {"%41x", 'A', 3}, {"%4x", '%', 1}, {"a", 'a', 1}, {"%", '%', 1},
    };
    for (const auto& c : cases) {
        char written = '?';
        EXPECT_EQ(decodeOne(c.input, &written), c.used) << c.input;
        EXPECT_EQ(written, c.written) << c.input;
    }
}

}  // namespace
