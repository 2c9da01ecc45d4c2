#include "display/image_buffer.h"

// Gives the one image buffer its storage, kImageBufferSize bytes.
unsigned char imageBuffer[kImageBufferSize];
