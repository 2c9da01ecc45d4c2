// The run after rendering: opening the output point's port, the transfer and
// the exit status, through the auxuart module on the simulated unit to the
// board model.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "display/font_image.h"
#include "display/run_sequence.h"
#include "sim/indicator_board.h"
#include "testing/link_rig.h"
#include "testing/stdout_capture.h"

namespace {

using devicetest::FaultInjectingDevice;
using devicetest::LinkRig;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// The strings are locals so data() gives the writable char* that argv needs, and the trailing
// nullptr stands as argv[argc]; argc 3 passes the argument check.
int runWith(const std::string& point, const std::string& text) {
    std::string program = "glowsign";
    std::string pointArgument = point;
    std::string textArgument = text;
    char* argv[] = {program.data(), pointArgument.data(), textArgument.data(), nullptr};
    return runGlowsign(3, argv);
}

// The lines and the image convFontImage gives for text.
Lines renderLines(const std::string& text, Bytes* image = nullptr) {
    // A local scratch buffer keeps this render away from the process-wide imageBuffer that
    // runGlowsign fills.
    unsigned char scratch[kImageBufferSize];
    StdoutCapture capture;
    const int length = convFontImage(text.c_str(), scratch);
    // Only the first length bytes are kept, the image the board should receive.
    if (image != nullptr) image->assign(scratch, scratch + length);
    return capture.lines();
}

Lines join(const Lines& first, const Lines& second) {
    Lines all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

const std::string kCouldNotOpen = "LED_Indicator: Could not open serial port.\n";
// The transfer's line for a reply wait that got nothing; a silent board gives it three times
// before the retry line.
const std::string kTimeOut = "* error(FF)\n";

// Board options for the model, faults set on the device before the run, the lines expected after
// the render lines, and the exit status.
struct RunCase {
    const char* name;
    sim::IndicatorBoardOptions board;
    std::function<void(FaultInjectingDevice&)> faults;
    Lines linesAfterRender;
    int exitStatus;
};

// Makes gtest name a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::vector<RunCase> runCases() {
    using sim::BoardBehaviour;
    using sim::optionsFor;
    const auto none = [](FaultInjectingDevice&) {};
    // BoardAcknowledges is the full exchange ending in Finish. When the port never opens, "send
    // font image !" is absent: openPort's line comes first, then runGlowsign's. In the last case
    // the first reply 0x41 is wrong, the later 0x2A leads the transfer to reopen, and that reopen
    // fails.
    return {
        {"BoardAcknowledges",
         {},
         none,
         {"send font image !\n", "read1byte(OK:ch=2A:len=1)\n", "-- x -- send\n",
          "read1byte(OK:ch=6:len=1)\n", "ACK read\n", "-- data -- send\n",
          "read1byte(OK:ch=6:len=1)\n", "Finish\n"},
         0},
        {"NodeCannotBeOpened",
         {},
         [](FaultInjectingDevice& device) { device.failOpens(1); },
         {"-- Can not open serial port.\n", kCouldNotOpen},
         1},
        {"SpeedCannotBeSet",
         {},
         [](FaultInjectingDevice& device) { device.failSetSpeed(1); },
         {"ioctl speed get error\n", kCouldNotOpen},
         1},
        {"BoardNeverAnswers",
         optionsFor(BoardBehaviour::Silent),
         none,
         {"send font image !\n", kTimeOut, kTimeOut, kTimeOut, "retry=3 error\n"},
         1},
        {"ReopenFailsAfterRecoveryAnswer",
         optionsFor(BoardBehaviour::WrongFirstByteThenReady),
         [](FaultInjectingDevice& device) { device.failOpens(2, devicetest::kForever); },
         {"send font image !\n", "read1byte(OK:ch=41:len=1)\n", "* error(41)\n",
          "read1byte(OK:ch=2A:len=1)\n", "-- Can not open serial port.\n", "reOpen(1)\n",
          kCouldNotOpen},
         1},
    };
}

class RunSequence : public testing::TestWithParam<RunCase> {};

TEST_P(RunSequence, LinesAndExitStatusAfterRendering) {
    const RunCase& c = GetParam();
    // Rendered first under its own capture, so the run's whole output can be expected as these
    // lines followed by the case's.
    const Lines rendered = renderLines("A");
    sim::IndicatorBoard indicator(c.board);
    LinkRig rig;
    // The board answers on point 1's line; faults are set after the rig exists so they apply to
    // this rig's device.
    rig.unit.attachBoard(1, indicator);
    c.faults(rig.device);
    StdoutCapture capture;
    const int status = runWith("1", "A");
    EXPECT_EQ(capture.lines(), join(rendered, c.linesAfterRender));
    EXPECT_EQ(status, c.exitStatus);
    EXPECT_EQ(rig.device.openHandles(), 0) << "the port is closed before the run ends";
}

INSTANTIATE_TEST_SUITE_P(Paths, RunSequence, testing::ValuesIn(runCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunSequenceImage, BoardReceivesExactlyTheRenderedImage) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t length;
    };
    // Each single-byte character renders as 16 bytes (8 columns of 2 bytes), so "A" gives 16 and
    // 512 characters give 512 x 16 = 8192; 600 characters are clipped to the same 8192.
    const Case cases[] = {
        {"empty text", "", 0},
        {"one character", "A", 16},
        {"512 characters, the largest image", std::string(512, 'W'), 8192},
        {"longer text clipped to 512 bytes", std::string(600, 'W'), 8192},
    };
    for (const Case& c : cases) {
        Bytes expected;
        renderLines(c.text, &expected);
        ASSERT_EQ(expected.size(), c.length) << c.name;
        // A fresh board and rig for each case, so imagesReceived counts only this run's images.
        sim::IndicatorBoard indicator;
        LinkRig rig;
        rig.unit.attachBoard(1, indicator);
        StdoutCapture capture;
        EXPECT_EQ(runWith("1", c.text), 0) << c.name;
        const Lines lines = capture.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Finish\n") << c.name;
        EXPECT_EQ(indicator.imagesReceived(), 1) << c.name;
        EXPECT_EQ(indicator.lastImage(), expected) << c.name;
    }
}

TEST(RunSequenceImage, FirstCharacterOfThePointPicksTheNode) {
    struct Case {
        std::string point;
        const char* node;
        int chosen;  // the output point whose line carries the image
    };
    // "2abc" picks point 2, "/dev/auxuart2"; "1x" and "12" pick point 1.
    const Case cases[] = {
        {"2abc", "/dev/auxuart2", 2},
        {"1x", "/dev/auxuart1", 1},
        {"12", "/dev/auxuart1", 1},
    };
    Bytes expected;
    renderLines("B", &expected);
    for (const Case& c : cases) {
        // Boards on both points, so picking the wrong node would deliver the image to the other
        // board instead of failing outright.
        sim::IndicatorBoard boards[2];
        LinkRig rig;
        rig.unit.attachBoard(1, boards[0]);
        rig.unit.attachBoard(2, boards[1]);
        StdoutCapture capture;
        EXPECT_EQ(runWith(c.point, "B"), 0) << c.point;
        // Drains the run's output without checking it; only where the image went matters here.
        capture.text();
        // Maps 1 to 2 and 2 to 1.
        const int other = 3 - c.chosen;
        EXPECT_EQ(rig.device.openPaths(), Lines{c.node}) << c.point;
        EXPECT_EQ(boards[c.chosen - 1].lastImage(), expected) << c.point;
        EXPECT_EQ(boards[other - 1].imagesReceived(), 0) << c.point;
        // Not just no image: not one byte may travel on the other point's line.
        EXPECT_TRUE(rig.unit.lineBytes(other).empty()) << c.point;
    }
}

TEST(RunSequenceImage, SecondRunOnAHeldPointFailsAtOnce) {
    sim::IndicatorBoard indicator;
    LinkRig rig;
    rig.unit.attachBoard(1, indicator);
    // With point 1 already open, openPort's open fails the same way as a missing node.
    ASSERT_GE(rig.unit.open("/dev/auxuart1", O_RDWR), 0);  // another run holds point 1
    const Lines rendered = renderLines("A");
    StdoutCapture capture;
    EXPECT_EQ(runWith("1", "A"), 1);
    EXPECT_EQ(capture.lines(), join(rendered, {"-- Can not open serial port.\n", kCouldNotOpen}));
    // openPort never sleeps, and the run ends before the transfer's first reply wait.
    EXPECT_TRUE(rig.device.sleeps().empty()) << "no waiting for a port held elsewhere";
}

}  // namespace
