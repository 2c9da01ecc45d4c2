// Block art and PNG pictures of a font image.
#include "tools/board_picture.h"

#include <png.h>

#include <algorithm>
#include <vector>

namespace {

// Odd lengths are refused because each column takes two bytes. A null image passes only together
// with length 0.
bool validArguments(const unsigned char* image, int length, int bandColumns) {
    return length >= 0 && length % 2 == 0 && bandColumns >= 1 && (image != nullptr || length == 0);
}

// An empty strip still counts as one band, so the PNG shows a blank board. For example, 5 columns
// at 2 per band give (5 + 1) / 2 = 3 bands.
int bandCount(int columns, int bandColumns) {
    return columns == 0 ? 1 : (columns + bandColumns - 1) / bandColumns;
}

struct Rgb {
    unsigned char r, g, b;
};

constexpr Rgb kBoardColour{18, 18, 20};
constexpr Rgb kLitColour{255, 96, 16};
constexpr Rgb kUnlitColour{56, 30, 24};

}  // namespace

// There is no bounds check: callers keep column below length / 2 and row in 0..15. Row 3 reads bit
// 3 of the second byte; row 10 reads bit 2 of the first.
bool ledLit(const unsigned char* image, int column, int row) {
    const unsigned char lower = image[2 * column];      // rows 8-15
    const unsigned char upper = image[2 * column + 1];  // rows 0-7
    return row < 8 ? (upper >> row) & 1 : (lower >> (row - 8)) & 1;
}

int boardBlockArt(const unsigned char* image, int length, int bandColumns, std::string& art) {
    art.clear();
    if (!validArguments(image, length, bandColumns)) {
        return kPictureBadArguments;
    }
    // With length 0 the band loop never runs, so art stays the empty string cleared above.
    const int columns = length / 2;
    for (int bandStart = 0; bandStart < columns; bandStart += bandColumns) {
        if (bandStart > 0) {
            art += '\n';
        }
        // The last band may be narrower. Its lines are then shorter, not padded.
        const int bandEnd = std::min(columns, bandStart + bandColumns);
        // Rows are taken in pairs (0,1), (2,3) … (14,15), so each band is 8 lines.
        for (int row = 0; row < kBoardRows; row += 2) {
            for (int column = bandStart; column < bandEnd; ++column) {
                const bool top = ledLit(image, column, row);
                const bool bottom = ledLit(image, column, row + 1);
                // A full block means both rows are lit, an upper half block only the top row, a
                // lower half block only the bottom row, and a space neither.
                art += top ? (bottom ? "\u2588" : "\u2580") : (bottom ? "\u2584" : " ");
            }
            art += '\n';
        }
    }
    return kPictureOk;
}

// The widest band plus one border cell on each side. For example, 5 columns at 2 per band give (2
// + 2) * 8 = 32 pixels, and no columns give 2 cells.
int boardPngWidth(int columns, int bandColumns) {
    const int widest = std::min(columns, bandColumns);
    return (widest + 2) * kLedCellPixels;
}

// Each band takes 17 cells (one cell of border or gap above it plus 16 rows), with one more border
// cell at the bottom. For example, 3 bands give (3 * 17 + 1) * 8 = 416 pixels.
int boardPngHeight(int columns, int bandColumns) {
    const int bands = bandCount(columns, bandColumns);
    return (bands * (kBoardRows + 1) + 1) * kLedCellPixels;
}

int writeBoardPng(const unsigned char* image, int length, int bandColumns, const char* path) {
    if (!validArguments(image, length, bandColumns) || path == nullptr) {
        return kPictureBadArguments;
    }
    const int columns = length / 2;
    const int width = boardPngWidth(columns, bandColumns);
    const int height = boardPngHeight(columns, bandColumns);
    // Packed RGB, 3 bytes a pixel and rows width * 3 bytes long. It is first filled with the board
    // colour, which stays wherever no dot is drawn.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = kBoardColour.r;
        pixels[i + 1] = kBoardColour.g;
        pixels[i + 2] = kBoardColour.b;
    }

    // A round dot centred in its cell; the cell's middle pixel is always
    // part of it, whatever the colour.
    const double centre = (kLedCellPixels - 1) / 2.0;
    // For an 8-pixel cell the centre is at 3.5 and the radius is 3.2. Pixels farther out keep the
    // board colour, so neighbouring dots never touch.
    const double radius = kLedCellPixels * 0.4;
    for (int column = 0; column < columns; ++column) {
        const int band = column / bandColumns;
        // The +1 skips the left border cell. Within a band, columns restart at the left edge.
        const int cellX = (column % bandColumns + 1) * kLedCellPixels;
        for (int row = 0; row < kBoardRows; ++row) {
            // Band b starts 17 * b cells down; the +1 skips that band's top border or gap cell.
            const int cellY = (band * (kBoardRows + 1) + row + 1) * kLedCellPixels;
            const Rgb colour = ledLit(image, column, row) ? kLitColour : kUnlitColour;
            for (int dy = 0; dy < kLedCellPixels; ++dy) {
                for (int dx = 0; dx < kLedCellPixels; ++dx) {
                    const double ox = dx - centre;
                    const double oy = dy - centre;
                    if (ox * ox + oy * oy > radius * radius) {
                        continue;
                    }
                    const std::size_t at =
                        (static_cast<std::size_t>(cellY + dy) * width + cellX + dx) * 3;
                    pixels[at] = colour.r;
                    pixels[at + 1] = colour.g;
                    pixels[at + 2] = colour.b;
                }
            }
        }
    }

    // The simplified libpng API needs the struct zeroed with version set before the write. A row
    // stride of 0 means rows are packed, matching pixels.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    // Any libpng failure, including a path that cannot be created, is reported as
    // kPictureFileError.
    if (png_image_write_to_file(&png, path, 0, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return kPictureFileError;
    }
    return kPictureOk;
}
