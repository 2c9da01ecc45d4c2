/*
 * Checks clipText against a table of sources and expected results, through a helper that clips
 * into a buffer of exactly the documented size. The helper also checks that the returned count
 * matches the terminated length.
 */
#include "form/clip_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string clip(const std::string& source) {
    // One byte more than the limit, for the terminating zero clipText always writes.
    char destination[kDisplayTextMax + 1];
    const std::size_t taken = clipText(source.c_str(), destination);
    // The return value must equal where the zero landed.
    EXPECT_EQ(taken, std::string(destination).size());
    return destination;
}

TEST(ClipText, KeepsAtMost512BytesAndWholeCharacters) {
    const std::string kana = "\xa4\xb3";  // one two-byte character
    const struct {
        const char* name;
        std::string source;
        std::string expected;
    } cases[] = {
        {"ShortAsciiUnchanged", "Hello World!", "Hello World!"},
        {"Empty", "", ""},
        {"Exactly512Ascii", std::string(512, 'a'), std::string(512, 'a')},
        {"Ascii600ToFirst512", std::string(600, 'b'), std::string(512, 'b')},
        {"CharacterAcrossLimitDropped", std::string(511, 'c') + kana, std::string(511, 'c')},
        {"CharacterEndingAtLimitKept", std::string(510, 'c') + kana + "z",
         std::string(510, 'c') + kana},
        {"LoneHighByteAtEndDropped", "abc\xa4", "abc"},
        {"SecondByteAnyValue",
         "\x8e"
         "A"
         "x",
         "\x8e"
         "Ax"},
        {"AllTwoByte",
         [&] {
             std::string s;
             // 300 characters are 600 bytes; exactly 256 of them fill the 512 bytes.
             for (int i = 0; i < 300; ++i) s += kana;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 256; ++i) s += kana;
             return s;
         }()},
        {"SevenBitEscapesByteByByte", std::string(509, 'd') + "\x1b$B$3",
         std::string(509, 'd') + "\x1b$B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clip(c.source), c.expected) << c.name;
    }
}

TEST(ClipText, OddAsciiPrefixNeverSplitsFollowingCharacters) {
    // 1 ASCII byte then two-byte characters: the last full character ends at 511.
    std::string source = "a";
    // One byte, then 255 characters, reach 511; the 256th would need bytes 511 and 512.
    for (int i = 0; i < 300; ++i) {
        source += "\xb0\xa1";
    }
    const std::string clipped = clip(source);
    EXPECT_EQ(clipped.size(), 511u);
    EXPECT_EQ(clipped.substr(509), "\xb0\xa1");
}

}  // namespace
