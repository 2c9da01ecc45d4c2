// The real glowsign binary on a machine without the device nodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/run_program.h"
#include "testing/stdout_capture.h"

namespace {

bool exists(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0;
}

TEST(GlowsignWithoutDevice, RendersThenReportsThePortAndFails) {
    struct Case {
        const char* point;
        const char* node;
    };
    for (Case c : {Case{"1", "/dev/auxuart1"}, Case{"2", "/dev/auxuart2"}}) {
        if (exists(c.node)) GTEST_SKIP() << c.node << " exists here";
        const ProgramRun run = runProgram(GLOWSIGN_PATH, {c.point, "AB"});
        // The render lines, with the text buffer's first 13 bytes before and
        // after the conversion (ASCII stays as it is), then the port's two.
        EXPECT_EQ(run.out,
                  "convFontImage in\n"
                  "input text = AB\n"
                  "input text len = 2\n"
                  "41 42 0 0 0 0 0 0 0 0 0 0 0\n"
                  "code convert end.\n"
                  "41 42 0 0 0 0 0 0 0 0 0 0 0\n"
                  "font image data set.\n"
                  "-- Can not open serial port.\n"
                  "LED_Indicator: Could not open serial port.\n")
            << c.point;
        EXPECT_EQ(run.err, "") << c.point;
        EXPECT_EQ(run.exitStatus, 1) << c.point;
    }
}

}  // namespace
