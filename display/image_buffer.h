// The display command's process-wide image buffer: convFontImage fills it,
// writeFrame sends from it.
#pragma once

#include "display/font_image.h"

extern unsigned char imageBuffer[kImageBufferSize];
