/*
 * Checks the block art and PNG writers against a hand-built three-column strip whose lit rows are
 * known. The art is compared exactly for one band and for two-column bands, and bad arguments must
 * leave art empty. The PNG is read back through libpng, and its size and the colour at each dot's
 * centre are checked. The BoardPng fixture makes a fresh temporary file for every test and unlinks
 * it afterwards.
 */
#include "tools/board_picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Three columns: top row only, bottom row only, rows 0-1 and 14-15 lit.
const Bytes kThreeColumns = {0x00, 0x01, 0x80, 0x00, 0xC0, 0x03};

// The first line holds rows 0–1: column 0 lights only row 0, column 1 neither, column 2 both. The
// last line holds rows 14–15: column 1 lights only row 15, column 2 both.
TEST(BoardBlockArt, DrawsTwoRowsPerLine) {
    std::string art;
    ASSERT_EQ(boardBlockArt(kThreeColumns.data(), 6, 80, art), kPictureOk);
    const std::string expected =
        "\u2580 \u2588\n"
        "   \n"
        "   \n"
        "   \n"
        "   \n"
        "   \n"
        "   \n"
        " \u2584\u2588\n";
    EXPECT_EQ(art, expected);
}

// With two columns a band, columns 0–1 form the first band and column 2 is alone after one blank
// line.
TEST(BoardBlockArt, WrapsIntoBands) {
    std::string art;
    ASSERT_EQ(boardBlockArt(kThreeColumns.data(), 6, 2, art), kPictureOk);
    const std::string expected =
        "\u2580 \n  \n  \n  \n  \n  \n  \n \u2584\n"
        "\n"
        "\u2588\n \n \n \n \n \n \n\u2588\n";
    EXPECT_EQ(art, expected);
}

// Each rejected call still clears art, so "stale" is gone after the first one. A null image with
// length 0 is accepted and yields empty art.
TEST(BoardBlockArt, RejectsBadArguments) {
    std::string art = "stale";
    EXPECT_EQ(boardBlockArt(kThreeColumns.data(), 5, 80, art), kPictureBadArguments);
    EXPECT_EQ(boardBlockArt(kThreeColumns.data(), -2, 80, art), kPictureBadArguments);
    EXPECT_EQ(boardBlockArt(kThreeColumns.data(), 6, 0, art), kPictureBadArguments);
    EXPECT_EQ(art, "");
    EXPECT_EQ(boardBlockArt(nullptr, 0, 80, art), kPictureOk);
    EXPECT_EQ(art, "");
}

struct PngPixels {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

// Reads any PNG converted to packed RGB. Returns false if either the header read or the pixel read
// fails.
bool readPng(const std::string& path, PngPixels& out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        return false;
    }
    // The format has to be set before PNG_IMAGE_SIZE, which then gives width * height * 3 bytes.
    png.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.rgb.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return false;
    }
    return true;
}

class BoardPng : public testing::Test {
  protected:
    void SetUp() override {
        // mkstemp replaces the trailing XXXXXX in place, through the writable buffer that data()
        // gives. Only the file's name is kept; writeBoardPng later overwrites the file.
        std::string name = testing::TempDir() + "board_picture_testXXXXXX";
        const int fd = mkstemp(name.data());
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { unlink(path_.c_str()); }
    std::string path_;
};

TEST_F(BoardPng, LitDotsWhereTheImageHasBits) {
    // Five columns wrapped two to a band: three bands.
    Bytes image = kThreeColumns;
    // Column 3's first byte sets bit 0, which is row 8. Column 4 has every row lit.
    image.insert(image.end(), {0x01, 0x00, 0xFF, 0xFF});  // row 8 lit; everything lit
    const int columns = 5;
    ASSERT_EQ(writeBoardPng(image.data(), static_cast<int>(image.size()), 2, path_.c_str()),
              kPictureOk);

    PngPixels png;
    ASSERT_TRUE(readPng(path_, png));
    EXPECT_EQ(png.width, boardPngWidth(columns, 2));
    EXPECT_EQ(png.height, boardPngHeight(columns, 2));
    // Width: the widest band is min(5, 2) = 2 columns plus 2 border cells, so 4 cells. Height: 3
    // bands of 17 cells plus 1.
    EXPECT_EQ(png.width, 4 * kLedCellPixels);
    EXPECT_EQ(png.height, (3 * 17 + 1) * kLedCellPixels);

    int lit = 0;
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < kBoardRows; ++row) {
            const int band = column / 2;
            // Offset kLedCellPixels / 2 is 0.5 pixels from the dot's centre, well inside the dot
            // whichever colour it has.
            const int x = (column % 2 + 1) * kLedCellPixels + kLedCellPixels / 2;
            const int y = (band * 17 + row + 1) * kLedCellPixels + kLedCellPixels / 2;
            const unsigned char red = png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3];
            const bool expectLit = ledLit(image.data(), column, row);
            lit += expectLit;
            // Lit red is 255 and unlit red is 56, so 128 separates them.
            EXPECT_EQ(red > 128, expectLit) << "column " << column << " row " << row;
        }
    }
    // Lit LEDs per column 0 to 4: 1, 1, 4, 1 and 16.
    EXPECT_EQ(lit, 1 + 1 + 4 + 1 + 16);
}

TEST_F(BoardPng, EmptyImageIsABlankBoard) {
    ASSERT_EQ(writeBoardPng(nullptr, 0, 80, path_.c_str()), kPictureOk);
    PngPixels png;
    ASSERT_TRUE(readPng(path_, png));
    // No columns give 0 + 2 cells across. One band gives 17 + 1 cells down.
    EXPECT_EQ(png.width, 2 * kLedCellPixels);
    EXPECT_EQ(png.height, 18 * kLedCellPixels);
}

TEST_F(BoardPng, UnwritablePathIsReported) {
    // The directory does not exist, so the file cannot be created.
    const std::string missingDir = path_ + ".missing/board.png";
    EXPECT_EQ(writeBoardPng(kThreeColumns.data(), 6, 80, missingDir.c_str()), kPictureFileError);
    // The odd length is refused before the path is touched.
    EXPECT_EQ(writeBoardPng(kThreeColumns.data(), 7, 80, path_.c_str()), kPictureBadArguments);
}

}  // namespace
