// Font image composition: text in, the board's column-strip image out.
//
//   convFontImage(text, image)     copies the first 512 bytes of text into the
//                                  static text buffer, converts it to JIS text,
//                                  renders it into image and prints its progress
//                                  lines; returns the image length (>= 0)
//   makeFontImage(jisText, image)  renders JIS text; returns the image length
//
// In two-byte mode a pair whose bytes are not both 0x21-0x7E has no table
// cell. When its second byte is the terminator, ESC, SO or SI, the first byte
// alone is used and renders a blank 8-column glyph (so the end or the switch
// that follows is still seen); otherwise both bytes are used and render the
// placeholder mark of unassigned cells. Either way every text byte adds at most
// 16 image bytes.
//
// image must have room for kImageBufferSize bytes: no text of up to
// kMaxTextBytes bytes renders to more.
#pragma once

inline constexpr int kMaxTextBytes = 512;
inline constexpr int kTextBufferSize = 2049;
inline constexpr int kImageBufferSize = 8192;

int convFontImage(const char* text, unsigned char* image);
int makeFontImage(const unsigned char* jisText, unsigned char* image);
