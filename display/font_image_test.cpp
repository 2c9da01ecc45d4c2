/*
 * Checks the font image path by building each expected image from the same glyph tables the
 * renderer reads, so most comparisons check which glyph each text byte selects rather than the
 * bitmaps themselves. Glyph names what one character should render, expectedImage joins the table
 * rows for a list of them, render feeds raw JIS text to makeFontImage, and convert runs
 * convFontImage with its printed lines captured. The cases cover mode switches, pairs without a
 * table cell, input conversion, the 512-byte cut and the bound on image size, and the GlyphTables
 * test checks table contents directly.
 */
#include "display/font_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/glyph_tables.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;

// What one character of the text renders, for building expected images.
struct Glyph {
    // single takes 16 bytes from singleByteGlyphTable at first; pair takes the 32-byte cell at row
    // first and cell second; loneBlank is 16 zero bytes; placeholder is the mark from
    // placeholderBitmap.
    enum Kind { single, pair, loneBlank, placeholder } kind;
    unsigned char first = 0;
    unsigned char second = 0;
};

Glyph S(unsigned char c) { return {Glyph::single, c}; }
Glyph D(unsigned char row, unsigned char cell) { return {Glyph::pair, row, cell}; }
const Glyph kLone{Glyph::loneBlank};
const Glyph kMark{Glyph::placeholder};

// The mark is built by hand rather than read from the table, so comparing with it also checks the
// table: for columns 6 to 8 the second byte of the column's 2 bytes is 0xE0, and every other byte
// of the 32 is 0.
Bytes placeholderBitmap() {
    Bytes glyph(32, 0);
    for (int column = 6; column <= 8; ++column) {
        glyph[2 * column + 1] = 0xE0;  // rows 5-7 of the upper half
    }
    return glyph;
}

Bytes expectedImage(const std::vector<Glyph>& glyphs) {
    Bytes image;
    for (const Glyph& g : glyphs) {
        switch (g.kind) {
            case Glyph::single:
                image.insert(image.end(), singleByteGlyphTable[g.first],
                             singleByteGlyphTable[g.first] + 16);
                break;
            case Glyph::pair: {
                // The cell index counts 94 cells per row from 0x21: D(0x24, 0x22) gives 3 * 94 + 1
                // = 283.
                const auto* glyph = doubleByteGlyphTable[(g.first - 0x21) * 94 + (g.second - 0x21)];
                image.insert(image.end(), glyph, glyph + 32);
                break;
            }
            case Glyph::loneBlank:
                image.insert(image.end(), 16, 0);
                break;
            case Glyph::placeholder: {
                const Bytes mark = placeholderBitmap();
                image.insert(image.end(), mark.begin(), mark.end());
                break;
            }
        }
    }
    return image;
}

// Appends the terminator makeFontImage stops at, gives it a full-size buffer, then trims the
// buffer to the returned length so the comparison covers exactly the bytes written.
Bytes render(Bytes jisText) {
    jisText.push_back(0);
    Bytes image(kImageBufferSize);
    const int length = makeFontImage(jisText.data(), image.data());
    EXPECT_GE(length, 0);
    image.resize(static_cast<std::size_t>(length));
    return image;
}

struct RenderCase {
    const char* name;
    Bytes jisText;
    std::vector<Glyph> glyphs;
};

TEST(MakeFontImage, ModeSwitchesAndGlyphs) {
    const RenderCase cases[] = {
        {"Empty", {}, {}},
        {"Letter", {'A'}, {S('A')}},
        {"SpaceAndLineFeed", {' ', '\n'}, {S(' '), S('\n')}},
        {"EscDollarB", {ESC, '$', 'B', 0x24, 0x22, 0x30, 0x21}, {D(0x24, 0x22), D(0x30, 0x21)}},
        {"EscDollarAtThenEscParenJ",
         {ESC, '$', '@', 0x30, 0x21, ESC, '(', 'J', 0x41},
         {D(0x30, 0x21), S(0x41)}},
        {"EscParenBEndsRun",
         {ESC, '$', 'B', 0x24, 0x22, ESC, '(', 'B', 0x24, 0x22},
         {D(0x24, 0x22), S(0x24), S(0x22)}},
        {"ShiftOutEndsRun", {ESC, '$', 'B', SO, '1', SI, '2'}, {S('1'), S('2')}},
        {"ShiftInInSingleByteMode", {SI, 'A'}, {S('A')}},
        {"EscParenIIsNoKatakanaSet", {ESC, '(', 'I', '1'}, {S('1')}},
        {"UnknownEscapeRendersItsByte", {ESC, 'A', 'B'}, {S(ESC), S('A'), S('B')}},
        {"EscapeCutByTerminator", {'A', ESC, '$'}, {S('A'), S(ESC), S('$')}},
        {"HighBytesInSingleByteModeAreBlank", {0x80, 0xA4, 0xFF}, {S(0), S(0), S(0)}},
        {"EscapeInsideRunIsRecognised",
         {ESC, '$', 'B', ESC, '$', 'B', 0x24, 0x22},
         {D(0x24, 0x22)}},
        {"IdeographicSpace", {ESC, '$', 'B', 0x21, 0x21}, {D(0x21, 0x21)}},
        {"LastTableCell", {ESC, '$', 'B', 0x7E, 0x7E}, {D(0x7E, 0x7E)}},
    };
    for (const RenderCase& c : cases) {
        EXPECT_EQ(render(c.jisText), expectedImage(c.glyphs)) << c.name;
    }
}

// Pairs whose bytes are not both 0x21-0x7E have no table cell. Before the end
// or a switch the first byte alone renders a blank 8-column glyph; any other
// such pair renders the placeholder mark and both bytes are used.
TEST(MakeFontImage, BrokenPairs) {
    // In LoneEscBeforeSwitch the first ESC pairs with a second ESC, which ends the pair early, so
    // only one byte is used and the following ESC ( B is still matched. In
    // EscapeThatStartsNoSequence, ESC A matches no switch and A does not end a pair, so both bytes
    // render the mark.
    const RenderCase cases[] = {
        {"LoneLeadBeforeEndOfRun",
         {'a', ESC, '$', 'B', 0xA4, ESC, '(', 'B', 'b'},
         {S('a'), kLone, S('b')}},
        {"OddByteAtEnd", {ESC, '$', 'B', 0x24, 0x22, 0x24}, {D(0x24, 0x22), kLone}},
        {"ByteBeforeShiftOut", {ESC, '$', 'B', 0x24, SO, '1'}, {kLone, S('1')}},
        {"ByteBeforeShiftIn", {ESC, '$', 'B', 0x24, SI, '1'}, {kLone, S('1')}},
        {"EscapeOffPairBoundary", {ESC, '$', 'B', 0x24, ESC, '(', 'B', 'A'}, {kLone, S('A')}},
        {"HighSecondByte", {ESC, '$', 'B', 0x24, 0xA2, 0x41, 0x41}, {kMark, D(0x41, 0x41)}},
        {"FirstByteBelowTable", {ESC, '$', 'B', 0x01, 0x42, 0x24, 0x22}, {kMark, D(0x24, 0x22)}},
        {"FirstByteAboveTable", {ESC, '$', 'B', 0x7F, 0x21, 0x24, 0x22}, {kMark, D(0x24, 0x22)}},
        {"SpaceIsNoCellByte", {ESC, '$', 'B', 0x20, 0x7E, 0x7E, 0x20}, {kMark, kMark}},
        {"EscapeThatStartsNoSequence",
         {ESC, '$', 'B', ESC, 'A', 0x24, 0x22},
         {kMark, D(0x24, 0x22)}},
        {"LoneEscBeforeSwitch", {ESC, '$', 'B', ESC, ESC, '(', 'B', 'A'}, {kLone, S('A')}},
    };
    for (const RenderCase& c : cases) {
        EXPECT_EQ(render(c.jisText), expectedImage(c.glyphs)) << c.name;
    }
}

// Runs convFontImage with its progress lines captured.
struct Rendered {
    Bytes image;
    std::string lines;
};

// The buffer is exactly kImageBufferSize, and the length is checked against it before trimming, so
// an overlong image shows up as a failure.
Rendered convert(const std::string& text) {
    Bytes image(kImageBufferSize);
    testing::internal::CaptureStdout();
    const int length = convFontImage(text.c_str(), image.data());
    Rendered rendered;
    rendered.lines = testing::internal::GetCapturedStdout();
    EXPECT_GE(length, 0);
    EXPECT_LE(length, kImageBufferSize);
    image.resize(static_cast<std::size_t>(length));
    rendered.image = image;
    return rendered;
}

TEST(ConvFontImage, EucTextIsConvertedAndRendered) {
    // The EUC pair 0xA4 0xA2 becomes the JIS pair 0x24 0x22, its bytes with bit 7 cleared, while x
    // and y stay single-byte glyphs, so the conversion must place switches around the pair.
    const Rendered r = convert("x\xA4\xA2y");
    EXPECT_EQ(r.image, expectedImage({S('x'), D(0x24, 0x22), S('y')}));
}

TEST(ConvFontImage, SjisTextIsConvertedAndRendered) {
    // The test expects these bytes to be taken as Shift_JIS and mapped to the JIS pairs 0x30 0x21
    // and 0x24 0x22.
    const Rendered r = convert("\x88\x9F\x82\xA0");
    EXPECT_EQ(r.image, expectedImage({D(0x30, 0x21), D(0x24, 0x22)}));
}

// 512 kept letters at 16 bytes each give 8,192 bytes, the whole image buffer, while the progress
// line still reports 600, the length before the cut.
TEST(ConvFontImage, LongTextIsCutAt512Bytes) {
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += static_cast<char>('A' + i % 26);
    }
    const Rendered r = convert(text);
    std::vector<Glyph> first512;
    for (int i = 0; i < 512; ++i) {
        first512.push_back(S(static_cast<unsigned char>(text[i])));
    }
    EXPECT_EQ(r.image.size(), 8192u);
    EXPECT_EQ(r.image, expectedImage(first512));
    EXPECT_NE(r.lines.find("input text len = 600\n"), std::string::npos) << r.lines;
}

// The cut at 512 keeps 0xA4 without its partner; the conversion keeps that lone byte, and in
// two-byte mode it meets the terminator, so it renders a blank 8-column glyph.
TEST(ConvFontImage, CutInsideACharacterLeavesABlankColumnBlock) {
    const std::string text = std::string(511, 'A') + "\xA4\xA2";
    const Rendered r = convert(text);
    std::vector<Glyph> glyphs(511, S('A'));
    glyphs.push_back(kLone);
    EXPECT_EQ(r.image, expectedImage(glyphs));
}

// Conversion works on the static text buffer, so the caller's string must come back unchanged.
TEST(ConvFontImage, CallersTextIsNotModified) {
    const std::string original = "a\xA4\xA2\x8E\xB1 b\xA4";
    std::string text = original;
    convert(text);
    EXPECT_EQ(text, original);
}

// Whatever the bytes, no text can render to more than 16 bytes for each of
// its first 512 bytes, so 8,192 bytes always suffice. The image buffer here is
// exactly that size on the heap, so the sanitizer build also catches a write
// past it.
TEST(ConvFontImage, AdversarialTextsStayWithinTheImageBuffer) {
    std::vector<std::string> texts;
    texts.push_back(std::string(512, '\x8E'));
    texts.push_back(std::string(512, '\x8F'));
    texts.push_back(std::string(512, '\x1B'));
    texts.push_back(std::string(512, '\x0E'));
    std::string alternating;
    std::string halfEscapes;
    std::string letterAndLead;
    for (int i = 0; i < 256; ++i) {
        alternating += (i % 2 == 0) ? "\xA4\x82" : "\x82\xA4";
        halfEscapes += (i % 2 == 0) ? "\xA4\x1B" : "\x9B\x0E";
        letterAndLead += "A\xA4";
    }
    texts.push_back(alternating);
    texts.push_back(halfEscapes);
    texts.push_back(letterAndLead);
    // The cut keeps the pair and 510 escapes, none of which completes a switch.
    texts.push_back("\xA4\xA2" + std::string(600, '\x1B'));

    // The fixed seed makes the texts the same on every run. Even iterations draw from an alphabet
    // of switch bytes, high bytes and table edges, and odd ones draw from any byte 1 to 255,
    // because a 0 would end the C string early.
    std::mt19937 random(20240611);
    const std::string alphabet =
        "\x1B$B(J@I\x0E\x0F!~A \x80\x8E\x8F\x9B\x9F\xA0\xA1\xA4\xDF\xE0\xEF\xFE\xFF";
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 700);
        const bool fromAlphabet = i % 2 == 0;
        for (int j = 0; j < length; ++j) {
            unsigned char c = fromAlphabet ? alphabet[random() % alphabet.size()]
                                           : static_cast<unsigned char>(1 + random() % 255);
            text += static_cast<char>(c);
        }
        texts.push_back(text);
    }

    for (const std::string& text : texts) {
        std::vector<unsigned char> image(kImageBufferSize);
        testing::internal::CaptureStdout();
        const int length = convFontImage(text.c_str(), image.data());
        testing::internal::GetCapturedStdout();
        // The bound is 16 bytes per kept byte: a text cut to 512 bytes may render at most 8,192
        // bytes.
        const int kept = std::min<int>(static_cast<int>(text.size()), kMaxTextBytes);
        EXPECT_GE(length, 0);
        EXPECT_LE(length, 16 * kept) << "text of " << text.size() << " bytes";
    }
}

// These hold only for the built-in tables, not for any table of the right shape.
TEST(GlyphTables, BlankAndPlaceholderCells) {
    const Bytes blank16(16, 0);
    for (int c : {0x00, 0x0A, 0x1B, 0x20, 0x7F}) {
        EXPECT_EQ(Bytes(singleByteGlyphTable[c], singleByteGlyphTable[c] + 16), blank16) << c;
    }
    // The cell at 0x21 0x21 is all zeros. The cells at 0x21 0x26 and 0x29 0x21 hold no character
    // and render the mark, which is where the renderer's placeholder is taken from.
    EXPECT_EQ(render({ESC, '$', 'B', 0x21, 0x21}), Bytes(32, 0));
    EXPECT_EQ(render({ESC, '$', 'B', 0x21, 0x26}), placeholderBitmap());
    EXPECT_EQ(render({ESC, '$', 'B', 0x29, 0x21}), placeholderBitmap());
    EXPECT_NE(render({'A'}), blank16);
}

}  // namespace
