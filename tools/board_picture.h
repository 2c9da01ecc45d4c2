// Pictures of a font image as the indicator board lights it.
//
//   boardBlockArt(image, length, bandColumns, art)
//       terminal art in UTF-8: one character cell per LED column, two LED rows
//       per line drawn with half blocks, so a band of the strip is 8 lines of
//       exactly bandColumns cells (the last band as wide as what is left).
//       A strip longer than bandColumns is wrapped into several bands, one
//       blank line between bands. An empty image gives an empty string.
//   writeBoardPng(image, length, bandColumns, path)
//       an RGB PNG of the board: each LED a round dot on a dark board, lit
//       dots bright, unlit dots dim; the strip wrapped into bands as above.
//       Its size is given by boardPngWidth / boardPngHeight.
//
// The image is the board's column strip: 2 bytes a column, the first byte rows
// 8-15 (bit 0 = row 8), the second rows 0-7 (bit 0 = row 0, the top); length
// must be even and non-negative, bandColumns at least 1. Every call returns
// kPictureOk or the first failure met; on failure art or the file is not
// complete.
#pragma once

#include <string>

enum BoardPictureResult {
    kPictureOk = 0,
    kPictureBadArguments = -1,
    kPictureFileError = -2,
};

inline constexpr int kBoardRows = 16;
// PNG geometry: each LED sits in a square cell of this many pixels, the board
// has a border of one cell and the bands are one cell apart.
inline constexpr int kLedCellPixels = 8;

int boardBlockArt(const unsigned char* image, int length, int bandColumns, std::string& art);
int writeBoardPng(const unsigned char* image, int length, int bandColumns, const char* path);

// Pixel size of the PNG that writeBoardPng writes for an image of columns
// LED columns.
int boardPngWidth(int columns, int bandColumns);
int boardPngHeight(int columns, int bandColumns);

// Whether the LED at row (0 = top) of column is lit in the image.
bool ledLit(const unsigned char* image, int column, int row);
