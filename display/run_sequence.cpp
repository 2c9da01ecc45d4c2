// The display command's run: check the arguments, render the text, then hand
// the image to the board.
#include "run_sequence.h"

#include <cstdio>

#include "font_image.h"
#include "image_buffer.h"

namespace {

void printUsage() {
    std::printf("Usage:   glowsign out_point=(1or2) display_string\n");
    std::printf("example: glowsign 1 \"ABCDEFG\"\n");
}

}  // namespace

int runGlowsign(int argc, char** argv) {
    if (argc != 3) {
        printUsage();
        return 1;
    }
    // Only the first character names the output point; the rest is ignored.
    const int point = argv[1][0] - '0';
    if (point != 1 && point != 2) {
        printUsage();
        return 1;
    }

    // Rendering cannot fail and comes before the port is opened, so its
    // progress lines appear whatever happens to the port.
    const int imageLength = convFontImage(argv[2], imageBuffer);

    // The link steps follow here: open the output point's port and send the
    // image. Until they are in, a run cannot reach the board and fails.
    (void)imageLength;
    return 1;
}
