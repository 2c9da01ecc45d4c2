// Checks of the built-in glyph tables: coverage of the two-byte table against
// glibc's CP932 converter (a code table nobody here wrote), blank and drawn
// entries of the single-byte table, and shape facts that expose a wrong byte
// order, bit order, column order or glyph index.
#include "display/glyph_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kHeight = 16;

// Pixel (x, y) of a glyph in the board's column layout; y = 0 is the top row.
bool lit(const unsigned char* glyph, int x, int y) {
    const unsigned column = (glyph[2 * x] << 8) | glyph[2 * x + 1];
    return (column >> y) & 1u;
}

int litCount(const unsigned char* glyph, int width, int xFrom, int xTo, int yFrom, int yTo) {
    int n = 0;
    for (int x = xFrom; x <= xTo && x < width; ++x) {
        for (int y = yFrom; y <= yTo; ++y) n += lit(glyph, x, y);
    }
    return n;
}

int litCount(const unsigned char* glyph, int width) {
    return litCount(glyph, width, 0, width - 1, 0, kHeight - 1);
}

// The glyph of unassigned cells: a 3x3 dot, columns 6-8, rows 5-7.
std::array<unsigned char, kDoubleByteGlyphBytes> placeholderBitmap() {
    std::array<unsigned char, kDoubleByteGlyphBytes> bitmap{};
    for (int column = 6; column <= 8; ++column) bitmap[2 * column + 1] = 0xE0;
    return bitmap;
}

const unsigned char* cellGlyph(int jis) {
    return doubleByteGlyphTable[((jis >> 8) - 0x21) * 94 + ((jis & 0xFF) - 0x21)];
}

bool isBlank(const unsigned char* glyph, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        if (glyph[i] != 0) return false;
    }
    return true;
}

bool isPlaceholder(const unsigned char* glyph) {
    const auto dot = placeholderBitmap();
    return std::equal(dot.begin(), dot.end(), glyph);
}

std::string cellName(int jis) {
    char name[8];
    std::snprintf(name, sizeof name, "0x%04X", jis);
    return name;
}

// Shift_JIS bytes of a JIS X 0208 cell (row and cell byte 0x21-0x7E).
std::array<char, 2> shiftJisOf(int jis) {
    const int first = jis >> 8;
    const int second = jis & 0xFF;
    const int lead = ((first + 1) >> 1) + (first <= 0x5E ? 0x70 : 0xB0);
    int trail;
    if (first & 1) {
        trail = second + (second <= 0x5F ? 0x1F : 0x20);
    } else {
        trail = second + 0x7E;
    }
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

// A cell is assigned when glibc converts its Shift_JIS code from CP932 to
// exactly one character.
class AssignedCells {
  public:
    AssignedCells() {
        iconv_t cd = iconv_open("UTF-32LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (int first = 0x21; first <= 0x7E; ++first) {
            for (int second = 0x21; second <= 0x7E; ++second) {
                const int jis = (first << 8) | second;
                auto in = shiftJisOf(jis);
                char* inPtr = in.data();
                std::size_t inLeft = in.size();
                char out[8];
                char* outPtr = out;
                std::size_t outLeft = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
                const bool converted =
                    done != static_cast<std::size_t>(-1) && inLeft == 0 && outPtr - out == 4;
                (converted ? assigned : unassigned).push_back(jis);
            }
        }
        iconv_close(cd);
        available = true;
    }

    bool available = false;
    std::vector<int> assigned;
    std::vector<int> unassigned;
};

const AssignedCells& cells() {
    static const AssignedCells instance;
    return instance;
}

TEST(GlyphTablesCoverage, Cp932AssignsTheExpectedCells) {
    ASSERT_TRUE(cells().available) << "glibc has no CP932 converter";
    EXPECT_EQ(cells().assigned.size(), 7336u);
    EXPECT_EQ(cells().unassigned.size(), 1500u);
}

TEST(GlyphTablesCoverage, EveryAssignedCellIsDrawn) {
    ASSERT_TRUE(cells().available);
    std::vector<std::string> notDrawn;
    for (int jis : cells().assigned) {
        if (jis == 0x2121 || jis == 0x2126) continue;
        const unsigned char* glyph = cellGlyph(jis);
        if (isBlank(glyph, kDoubleByteGlyphBytes) || isPlaceholder(glyph)) {
            notDrawn.push_back(cellName(jis));
        }
    }
    EXPECT_TRUE(notDrawn.empty()) << notDrawn.size() << " assigned cells not drawn, first "
                                  << notDrawn.front();
}

TEST(GlyphTablesCoverage, EveryUnassignedCellIsThePlaceholder) {
    ASSERT_TRUE(cells().available);
    std::vector<std::string> wrong;
    for (int jis : cells().unassigned) {
        if (!isPlaceholder(cellGlyph(jis))) wrong.push_back(cellName(jis));
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " unassigned cells not the placeholder, first "
                               << wrong.front();
}

TEST(GlyphTablesCoverage, IdeographicSpaceIsBlankAndMiddleDotIsThePlaceholder) {
    EXPECT_TRUE(isBlank(cellGlyph(0x2121), kDoubleByteGlyphBytes));
    EXPECT_TRUE(isPlaceholder(cellGlyph(0x2126)));
    // The placeholder itself, pixel by pixel: lit exactly in columns 6-8, rows 5-7.
    const unsigned char* dot = cellGlyph(0x2126);
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < kHeight; ++y) {
            EXPECT_EQ(lit(dot, x, y), x >= 6 && x <= 8 && y >= 5 && y <= 7) << x << "," << y;
        }
    }
}

TEST(GlyphTablesCoverage, SingleByteControlsAndDeleteAreBlankPrintablesDrawn) {
    for (int c = 0; c < 0x80; ++c) {
        const bool shouldBeBlank = c <= 0x20 || c == 0x7F;
        EXPECT_EQ(isBlank(singleByteGlyphTable[c], kSingleByteGlyphBytes), shouldBeBlank)
            << "entry 0x" << std::hex << c;
    }
}

// --- Shape facts of the single-byte table -----------------------------------

struct RowBand {
    int first;
    int last;
};

// Rows in which a glyph has lit pixels, as [first, last].
RowBand litRows(const unsigned char* glyph, int width) {
    RowBand band{kHeight, -1};
    for (int y = 0; y < kHeight; ++y) {
        if (litCount(glyph, width, 0, width - 1, y, y) > 0) {
            if (band.first == kHeight) band.first = y;
            band.last = y;
        }
    }
    return band;
}

int widestRow(const unsigned char* glyph, int width) {
    int widest = 0;
    for (int y = 0; y < kHeight; ++y) {
        widest = std::max(widest, litCount(glyph, width, 0, width - 1, y, y));
    }
    return widest;
}

TEST(GlyphTablesShape, LitRowBandsOfSingleByteGlyphs) {
    struct Case {
        unsigned char code;
        int firstRowAtLeast;
        int lastRowAtMost;
    };
    const Case cases[] = {
        {'~', 0, 7},    // tilde: upper half only
        {'_', 12, 15},  // underscore: bottom rows only
        {'-', 5, 10},   // hyphen: middle rows only
        {'^', 0, 7},    // circumflex: upper half only
        {'.', 10, 15},  // full stop: lower rows only
    };
    for (const Case& c : cases) {
        const RowBand band = litRows(singleByteGlyphTable[c.code], 8);
        EXPECT_GE(band.first, c.firstRowAtLeast) << "'" << c.code << "'";
        EXPECT_LE(band.last, c.lastRowAtMost) << "'" << c.code << "'";
        EXPECT_LE(band.first, band.last) << "'" << c.code << "' has no lit pixel";
    }
}

TEST(GlyphTablesShape, YenSignHasCrossbarsABackslashLacks) {
    // A backslash lights at most two pixels a row; the yen sign's bars span
    // the glyph, and it is mirror-symmetric where a backslash is not.
    const unsigned char* yen = singleByteGlyphTable[0x5C];
    EXPECT_GE(widestRow(yen, 8), 5);
    EXPECT_GT(litCount(yen, 8, 0, 2, 0, 3), 0) << "no left arm at the top";
    EXPECT_GT(litCount(yen, 8, 4, 7, 0, 3), 0) << "no right arm at the top";
}

TEST(GlyphTablesShape, LetterAIsSymmetricWithItsApexAtTheTop) {
    const unsigned char* a = singleByteGlyphTable['A'];
    int left = 8, right = -1;
    for (int x = 0; x < 8; ++x) {
        if (litCount(a, 8, x, x, 0, kHeight - 1) > 0) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_LT(left, right);
    int mirrored = 0, total = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = left; x <= right; ++x) {
            if (!lit(a, x, y)) continue;
            ++total;
            mirrored += lit(a, left + right - x, y);
        }
    }
    EXPECT_GE(mirrored * 10, total * 9) << "'A' is not close to mirror-symmetric";
    const RowBand band = litRows(a, 8);
    const int apexWidth = litCount(a, 8, 0, 7, band.first, band.first);
    const int baseWidth = litCount(a, 8, 0, 7, band.last, band.last);
    EXPECT_LE(apexWidth, 2) << "the top of 'A' should be its apex";
    EXPECT_GE(baseWidth, 2) << "'A' should stand on two legs";
    EXPECT_LT(band.first, 4);
}

TEST(GlyphTablesShape, LetterLHasItsStemOnTheLeft) {
    // Catches columns stored right to left.
    const unsigned char* l = singleByteGlyphTable['L'];
    EXPECT_GT(litCount(l, 8, 0, 3, 0, kHeight - 1), 2 * litCount(l, 8, 4, 7, 0, kHeight - 1));
}

// --- Shape facts of the two-byte table --------------------------------------

TEST(GlyphTablesShape, KanjiOneIsAHorizontalBarAcrossTheMiddle) {
    const unsigned char* one = cellGlyph(0x306C);  // 一
    const RowBand band = litRows(one, 16);
    EXPECT_LE(band.last - band.first, 2) << "rows " << band.first << "-" << band.last;
    EXPECT_GE(band.first, 5);
    EXPECT_LE(band.last, 10);
    EXPECT_GE(widestRow(one, 16), 12);
}

TEST(GlyphTablesShape, FullwidthVerticalLineIsAColumnNotARow) {
    const unsigned char* bar = cellGlyph(0x2143);  // ｜
    int columns = 0;
    for (int x = 0; x < 16; ++x) columns += litCount(bar, 16, x, x, 0, kHeight - 1) > 0;
    EXPECT_LE(columns, 2);
    const RowBand band = litRows(bar, 16);
    EXPECT_GE(band.last - band.first, 11);
}

TEST(GlyphTablesShape, WideGlyphsLightBothHalves) {
    for (int jis : {0x2422 /* あ */, 0x3021 /* 亜 */, 0x2D21 /* ① */, 0x7921 /* 纊 */}) {
        const unsigned char* glyph = cellGlyph(jis);
        EXPECT_GT(litCount(glyph, 16, 0, 7, 0, kHeight - 1), 4) << cellName(jis);
        EXPECT_GT(litCount(glyph, 16, 8, 15, 0, kHeight - 1), 4) << cellName(jis);
    }
}

TEST(GlyphTablesShape, SmallKanaSitsLowerThanItsFullSizeNeighbour) {
    // 0x2421 is the small ぁ, 0x2422 the full-size あ: a glyph index off by one
    // swaps them.
    const RowBand small = litRows(cellGlyph(0x2421), 16);
    const RowBand full = litRows(cellGlyph(0x2422), 16);
    EXPECT_GT(small.first, full.first + 2);
    EXPECT_LT(litCount(cellGlyph(0x2421), 16), litCount(cellGlyph(0x2422), 16));
}

}  // namespace
