// The display command's run: check the arguments, render the text, then hand
// the image to the board.
#include "display/run_sequence.h"

#include <cstdio>

#include "display/font_image.h"
#include "display/image_buffer.h"
#include "display/serial_port.h"
#include "display/transfer.h"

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

    const int handle = openPort(point);
    if (handle < 0) {
        std::printf("LED_Indicator: Could not open serial port.\n");
        return 1;
    }
    std::printf("send font image !\n");
    // The transfer owns the port from here and closes it on every path; its
    // own last line tells how it ended, so nothing more is printed.
    return sendFontImage(handle, imageLength, point) == 0 ? 0 : 1;
}
