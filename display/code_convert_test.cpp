#include "display/code_convert.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

// Runs convToJis on a buffer as large as the worst growth needs.
Bytes converted(const Bytes& input) {
    Bytes buffer(3 * input.size() + 5, 0xEE);
    std::copy(input.begin(), input.end(), buffer.begin());
    buffer[input.size()] = 0;
    convToJis(buffer.data());
    const auto end = std::find(buffer.begin(), buffer.end(), 0);
    return Bytes(buffer.begin(), end);
}

int detect(const Bytes& input) {
    Bytes text = input;
    text.push_back(0);
    return detectCode(text.data());
}

struct DetectCase {
    Bytes text;
    int code;
};

TEST(DetectCode, DecidesAtTheFirstTellingByte) {
    const DetectCase cases[] = {
        {{}, CODE_ASCII},
        {{0x61, 0x62, 0x63}, CODE_ASCII},
        {{0x1B, 0x28, 0x42, 0x41}, CODE_ASCII},  // ESC ( alone is no ISO-2022-JP mark
        {{0x1B, 0x24, 0x42, 0x30, 0x21}, CODE_JIS},
        {{0x1B, 0x24}, CODE_JIS},                    // the third byte is not looked at
        {{0x41, 0x1B, 0x24, 0xA4, 0xA2}, CODE_JIS},  // ESC $ before any deciding byte
        {{0xA4, 0xA2, 0x1B, 0x24, 0x42}, CODE_EUC},  // ... but not after one
        {{0xA4, 0xA2}, CODE_EUC},
        {{0x82, 0xA0}, CODE_SJIS},
        {{0xE0, 0x41}, CODE_SJIS},
        {{0xE0, 0xA1, 0xA1}, CODE_EUC},  // E0 passed over, A1 decides
        {{0xE0, 0xE0}, CODE_SJIS},       // the second E0 is followed by the terminator
        {{0x80}, CODE_SJIS},
        {{0xA0, 0xA1}, CODE_EUC},
        {{0x8E, 0xB1}, CODE_SJIS},        // EUC-JP half-width katakana reads as Shift_JIS
        {{0xB1, 0xB2}, CODE_EUC},         // Shift_JIS half-width katakana reads as EUC-JP
        {{0xFF, 0xFE, 0x9F}, CODE_SJIS},  // scan moves one byte: FE is followed by 9F
    };
    for (const DetectCase& c : cases) {
        EXPECT_EQ(detect(c.text), c.code) << hex(c.text);
    }
}

struct ConvertCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

TEST(ConvToJis, RewritesRunsInPlace) {
    const ConvertCase cases[] = {
        {"EucHiragana", {0xA4, 0xA2}, {0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42}},
        {"EucStartingWithKatakanaReadsAsSjis",
         {0x8E, 0xB1},
         {0x1B, 0x24, 0x42, 0x3C, 0x33, 0x1B, 0x28, 0x42}},
        {"EucKatakanaInsideRunBecomesShiftOut",
         {0xA4, 0xA2, 0x8E, 0xB1, 0xA4, 0xA2},
         {0x1B, 0x24, 0x42, 0x24, 0x22, 0x0E, 0x31, 0x24, 0x22, 0x1B, 0x28, 0x42}},
        {"SjisKatakanaReadsAsEuc", {0xB1, 0xB2}, {0x1B, 0x24, 0x42, 0x31, 0x32, 0x1B, 0x28, 0x42}},
        {"EucBetweenAscii",
         {0x61, 0xA4, 0xA2, 0x62},
         {0x61, 0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42, 0x62}},
        {"SjisBetweenAscii",
         {0x78, 0x82, 0xA0, 0x79},
         {0x78, 0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42, 0x79}},
        {"OneRunForConsecutivePairs",
         {0xA4, 0xA2, 0xA4, 0xA4},
         {0x1B, 0x24, 0x42, 0x24, 0x22, 0x24, 0x24, 0x1B, 0x28, 0x42}},
        {"LoneLeadByteAtEnd", {0x61, 0xA4}, {0x61, 0x1B, 0x24, 0x42, 0xA4, 0x1B, 0x28, 0x42}},
        {"EucThreeByteCharacter",
         {0xA4, 0xA2, 0x8F, 0xA2, 0xAF},
         {0x1B, 0x24, 0x42, 0x24, 0x22, 0x0F, 0x22, 0xAF, 0x1B, 0x28, 0x42}},
        {"JisUnchanged",
         {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42},
         {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42}},
        {"JisWithHighBytesUnchanged",
         {0x1B, 0x24, 0x42, 0xA4, 0xA2},
         {0x1B, 0x24, 0x42, 0xA4, 0xA2}},
        {"AsciiUnchanged", {0x41, 0x5C, 0x7E, 0x0A}, {0x41, 0x5C, 0x7E, 0x0A}},
        {"Empty", {}, {}},
    };
    for (const ConvertCase& c : cases) {
        EXPECT_EQ(hex(converted(c.input)), hex(c.expected)) << c.name;
    }
}

TEST(ConvToJis, WorstGrowthOf512BytesFitsTheTextBuffer) {
    // An ASCII letter and an EUC-JP character in turn: every character opens
    // or closes a run.
    Bytes input;
    while (input.size() + 3 <= 512) {
        input.insert(input.end(), {0x41, 0xA4, 0xA2});
    }
    input.push_back(0x41);
    input.push_back(0xA4);  // a lone lead byte at the cut
    ASSERT_EQ(input.size(), 512u);
    const Bytes out = converted(input);
    EXPECT_LE(out.size(), 1538u);
    EXPECT_GT(out.size(), 1100u);
}

TEST(ConvToJis, NeverWritesPastTheWorstCaseGrowth) {
    // 3n + 4 bytes and the terminator; the byte after must stay untouched.
    const Bytes inputs[] = {
        {0x41, 0xA4, 0x41, 0xA4, 0x41}, {0xA4}, {0x41, 0x82, 0x41, 0x82, 0x41, 0x82}};
    for (const Bytes& input : inputs) {
        Bytes buffer(3 * input.size() + 6, 0xEE);
        std::copy(input.begin(), input.end(), buffer.begin());
        buffer[input.size()] = 0;
        convToJis(buffer.data());
        EXPECT_EQ(buffer.back(), 0xEE) << hex(input);
    }
}

struct PairCase {
    unsigned char first, second, row, cell;
};

TEST(SjisPairToJis, WorkedValues) {
    const PairCase cases[] = {
        {0x81, 0x40, 0x21, 0x21}, {0x81, 0x9E, 0x21, 0x7E}, {0x81, 0x9F, 0x22, 0x21},
        {0x82, 0xA0, 0x24, 0x22}, {0x88, 0x9F, 0x30, 0x21}, {0x9F, 0xFC, 0x5E, 0x7E},
        {0xE0, 0x40, 0x5F, 0x21}, {0xEA, 0xA4, 0x74, 0x26}, {0xF0, 0x40, 0x7F, 0x21},
        {0xB1, 0x61, 0x01, 0x42},
    };
    for (const PairCase& c : cases) {
        unsigned char first = c.first;
        unsigned char second = c.second;
        sjisPairToJis(first, second);
        EXPECT_EQ(first, c.row) << std::hex << int(c.first) << ' ' << int(c.second);
        EXPECT_EQ(second, c.cell) << std::hex << int(c.first) << ' ' << int(c.second);
    }
}

TEST(EucPairToJis, ClearsBitSeven) {
    unsigned char first = 0xA1;
    unsigned char second = 0xFE;
    eucPairToJis(first, second);
    EXPECT_EQ(first, 0x21);
    EXPECT_EQ(second, 0x7E);
}

// glibc's iconv as the reference for what a character's JIS row and cell are.
std::optional<Bytes> iconvBytes(const char* from, const char* to, const Bytes& input) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no " << from << " to " << to;
        return std::nullopt;
    }
    Bytes in = input;
    Bytes out(32);
    char* inPtr = reinterpret_cast<char*>(in.data());
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    std::size_t flushed = 0;
    if (done != static_cast<std::size_t>(-1)) {
        flushed = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    }
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

Bytes jisRun(unsigned char row, unsigned char cell) {
    return {0x1B, 0x24, 0x42, row, cell, 0x1B, 0x28, 0x42};
}

// Runs one converter directly: detection cannot tell every single character
// apart (E0 A1 reads as EUC-JP, F9 E0 as Shift_JIS), which is its own matter.
Bytes convertedBy(void (*converter)(unsigned char*), const Bytes& input) {
    Bytes buffer(3 * input.size() + 5, 0);
    std::copy(input.begin(), input.end(), buffer.begin());
    converter(buffer.data());
    const auto end = std::find(buffer.begin(), buffer.end(), 0);
    return Bytes(buffer.begin(), end);
}

TEST(ConvertersAgainstIconv, EveryJisX0208CharacterInEucAndSjis) {
    int characters = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const Bytes euc = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            const std::optional<Bytes> iso = iconvBytes("EUC-JP", "ISO-2022-JP", euc);
            if (!iso) {
                continue;  // not a JIS X 0208 character
            }
            ASSERT_EQ(iso->size(), 8u) << hex(euc);
            ++characters;
            EXPECT_EQ(hex(convertedBy(eucToJis, euc)), hex(*iso)) << "EUC-JP " << hex(euc);

            const std::optional<Bytes> sjis = iconvBytes("EUC-JP", "SHIFT_JIS", euc);
            ASSERT_TRUE(sjis.has_value()) << hex(euc);
            ASSERT_EQ(sjis->size(), 2u) << hex(euc);
            EXPECT_EQ(hex(convertedBy(sjisToJis, *sjis)), hex(*iso)) << "Shift_JIS " << hex(*sjis);
        }
    }
    EXPECT_EQ(characters, 6879);  // the whole JIS X 0208:1990 repertoire
}

std::vector<Bytes> cp932Codes(unsigned char firstLead, unsigned char lastLead) {
    std::vector<Bytes> codes;
    for (int lead = firstLead; lead <= lastLead; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail != 0x7F) {
                codes.push_back(
                    {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)});
            }
        }
    }
    return codes;
}

// Where a Shift_JIS code lands in the 94 x 94 grid, by iconv's own arithmetic
// over all 94 rows (Shift_JISX0213 to EUC-JISX0213 maps code to code).
std::optional<Bytes> jisPosition(const Bytes& sjis) {
    const std::optional<Bytes> euc = iconvBytes("SHIFT_JISX0213", "EUC-JISX0213", sjis);
    if (!euc || euc->size() != 2) {
        return std::nullopt;
    }
    return jisRun((*euc)[0] & 0x7F, (*euc)[1] & 0x7F);
}

// Row 13 of code page 932 in CP932 and in EUC-JP-MS. Nine of its symbols
// repeat characters of row 2 (0x8790-0x879C); EUC-JP-MS writes those in row 2
// and no iconv table gives them a row 13 cell, so their cell is counted on
// from the last code before them, as the Shift_JIS layout runs on cell by
// cell. The Shift_JIS code keeps them in row 13, whose glyphs show the same
// characters.
TEST(ConvertersAgainstIconv, Cp932Row13InCp932AndEucJpMs) {
    int inRow13 = 0;
    int repeatedInRow2 = 0;
    Bytes lastInRow13;
    unsigned char lastCell = 0;
    for (const Bytes& cp932 : cp932Codes(0x87, 0x87)) {
        const std::optional<Bytes> euc = iconvBytes("CP932", "EUC-JP-MS", cp932);
        if (!euc) {
            continue;  // unassigned in code page 932
        }
        ASSERT_EQ(euc->size(), 2u) << hex(cp932);
        const Bytes fromEuc = jisRun((*euc)[0] & 0x7F, (*euc)[1] & 0x7F);
        EXPECT_EQ(hex(convertedBy(eucToJis, *euc)), hex(fromEuc)) << "EUC-JP-MS " << hex(*euc);
        if (fromEuc[3] == 0x2D) {
            ++inRow13;
            lastInRow13 = cp932;
            lastCell = fromEuc[4];
            EXPECT_EQ(hex(convertedBy(sjisToJis, cp932)), hex(fromEuc)) << "CP932 " << hex(cp932);
        } else {
            ++repeatedInRow2;
            EXPECT_EQ(fromEuc[3], 0x22) << hex(cp932);
            ASSERT_FALSE(lastInRow13.empty());
            const auto cell = static_cast<unsigned char>(lastCell + (cp932[1] - lastInRow13[1]));
            EXPECT_EQ(hex(convertedBy(sjisToJis, cp932)), hex(jisRun(0x2D, cell)))
                << "CP932 " << hex(cp932);
        }
    }
    EXPECT_EQ(inRow13, 74);
    EXPECT_EQ(repeatedInRow2, 9);
}

// glibc's EUC-JP-MS writes the code page 932 rows 89-92 as JIS X 0212 (three
// bytes from 8F), which this system does not take; browsers' EUC-JP writes
// them in rows 89-92 (F9A1-FCFE). Both CP932 and that EUC-JP land on the row
// and cell of the Shift_JIS code.
TEST(ConvertersAgainstIconv, Cp932Rows89To92) {
    int characters = 0;
    for (const Bytes& cp932 : cp932Codes(0xED, 0xEE)) {
        if (!iconvBytes("CP932", "UTF-8", cp932)) {
            continue;  // unassigned in code page 932
        }
        ++characters;
        const std::optional<Bytes> position = jisPosition(cp932);
        ASSERT_TRUE(position.has_value()) << hex(cp932);
        ASSERT_GE((*position)[3], 0x79) << hex(cp932);
        ASSERT_LE((*position)[3], 0x7C) << hex(cp932);
        EXPECT_EQ(hex(convertedBy(sjisToJis, cp932)), hex(*position)) << "CP932 " << hex(cp932);
        const Bytes browserEuc = {static_cast<unsigned char>((*position)[3] | 0x80),
                                  static_cast<unsigned char>((*position)[4] | 0x80)};
        EXPECT_EQ(hex(convertedBy(eucToJis, browserEuc)), hex(*position))
            << "EUC-JP " << hex(browserEuc);
    }
    EXPECT_EQ(characters, 374);
}

}  // namespace
