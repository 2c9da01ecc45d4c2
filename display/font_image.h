// Font image composition: text in, the board's column-strip image out.
//
//   convFontImage(text, image)     copies the first 512 bytes of text into the
//                                  static text buffer, converts it to JIS text,
//                                  renders it into image and prints its progress
//                                  lines; returns the image length (>= 0)
//   makeFontImage(jisText, image)  renders JIS text; returns the image length
//
// image must have room for kImageBufferSize bytes: no text of up to
// kMaxTextBytes bytes renders to more.
#pragma once

inline constexpr int kMaxTextBytes = 512;
inline constexpr int kTextBufferSize = 2049;
inline constexpr int kImageBufferSize = 8192;

int convFontImage(const char* text, unsigned char* image);
int makeFontImage(const unsigned char* jisText, unsigned char* image);
