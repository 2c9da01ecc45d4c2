// The unchanged glowsign binary on a serial line of today's Linux: a
// pseudo-terminal with the board model behind it (PtyBoard), driven through
// the transfer's scenarios with the exact lines, the exit status and the image
// the board took.
//
// glowsign runs through with_device_node.sh, in a private user and mount
// namespace whose /dev holds only the symlink /dev/auxuartN to the
// pseudo-terminal's slave side. Nothing is written to the machine's /dev, and
// no interposer is preloaded: the program meets a terminal device exactly as
// it would behind a USB-serial adapter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/font_image.h"
#include "display/image_buffer.h"
#include "glowsim/pty_board.h"
#include "sim/indicator_board.h"
#include "testing/run_program.h"
#include "testing/stdout_capture.h"

namespace {

using glowsim::BoardSnapshot;
using glowsim::PtyBoard;
using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// Runs glowsign POINT TEXT with /dev/auxuartN being the board's terminal.
ProgramRun runOnPty(const PtyBoard& board, int point, const std::string& text) {
    return runProgram(WITH_DEVICE_NODE, {"/dev/auxuart" + std::to_string(point), board.devicePath(),
                                         GLOWSIGN_PATH, std::to_string(point), text});
}

// with_device_node.sh's status when there are no user namespaces.
constexpr int kNoNamespaces = 125;

bool namespacesAvailable() {
    return runProgram(WITH_DEVICE_NODE, {"/dev/null", "/dev/null", "/bin/true"}).exitStatus !=
           kNoNamespaces;
}

// Two-byte characters and more than one 128-byte piece: "Hello" and three
// kanji in EUC-JP, 5 * 16 + 3 * 32 = 176 image bytes.
const std::string kText = "Hello\xC5\xEC\xB5\xFE\xA4\xCE";

struct Rendered {
    Lines lines;
    Bytes image;
};

// The lines and the image convFontImage gives for kText in a fresh process,
// as glowsign's: rendered once, before anything else here renders, since its
// lines show the text buffer's bytes past the text.
const Rendered& rendered() {
    static const Rendered once = [] {
        Rendered result;
        StdoutCapture capture;
        const int length = convFontImage(kText.c_str(), imageBuffer);
        result.image.assign(imageBuffer, imageBuffer + length);
        result.lines = capture.lines();
        return result;
    }();
    return once;
}

std::string readLine(unsigned ch, int len = 1) {
    char line[64];
    std::snprintf(line, sizeof line, "read1byte(OK:ch=%X:len=%d)\n", ch, len);
    return line;
}

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::string kRetryError = "retry=3 error\n";
const std::string kTimeOut = "* error(FF)\n";
const Lines kAccepted = {readLine(0x2A),      "-- x -- send\n", readLine(0x06), "ACK read\n",
                         "-- data -- send\n", readLine(0x06),   "Finish\n"};
const Lines kRequestNaked = {readLine(0x2A), "-- x -- send\n", readLine(0x15), "reOpen(3)\n"};
const Lines kFrameNaked = {readLine(0x2A),      "-- x -- send\n", readLine(0x06), "ACK read\n",
                           "-- data -- send\n", readLine(0x15),   "reOpen(4)\n"};
const Lines kFrameAckWithStray = {readLine(0x2A), "-- x -- send\n",    readLine(0x06),
                                  "ACK read\n",   "-- data -- send\n", readLine(0x41, 2),
                                  "reOpen(4)\n"};

struct PtyCase {
    const char* name;
    sim::BoardBehaviour behaviour;
    int point;
    Lines linesAfterSend;  // after "send font image !"
    int exitStatus;
    int imagesReceived;  // frames the board took whole, each the rendered image
};

void PrintTo(const PtyCase& c, std::ostream* os) { *os << c.name; }

const PtyCase kCases[] = {
    {"WellBehaved", sim::BoardBehaviour::WellBehaved, 1, kAccepted, 0, 1},
    {"WellBehavedOnPointTwo", sim::BoardBehaviour::WellBehaved, 2, kAccepted, 0, 1},
    {"Silent", sim::BoardBehaviour::Silent, 1, {kTimeOut, kTimeOut, kTimeOut, kRetryError}, 1, 0},
    {"Nak", sim::BoardBehaviour::NakRequest, 1,
     join({kRequestNaked, kRequestNaked, kRequestNaked, {kRetryError}}), 1, 0},
    {"NakFrame", sim::BoardBehaviour::NakFrame, 1,
     join({kFrameNaked, kFrameNaked, kFrameNaked, {kRetryError}}), 1, 0},
    // ACK and the stray byte come in one read: the last byte, 0x41, counts.
    {"StrayByte", sim::BoardBehaviour::StrayAfterAck, 1,
     join({kFrameAckWithStray, kFrameAckWithStray, kFrameAckWithStray, {kRetryError}}), 1, 3},
    // The reopen after the recovery byte comes up afresh: a new ready byte.
    {"WrongFirstByte", sim::BoardBehaviour::WrongFirstByteThenReady, 1,
     join({{readLine(0x41), "* error(41)\n", readLine(0x2A), "reOpen(1)\n"}, kAccepted}), 0, 1},
};

class GlowsignOnPty : public testing::TestWithParam<PtyCase> {
  protected:
    void SetUp() override {
        if (!namespacesAvailable())
            GTEST_SKIP() << "needs unprivileged user and mount namespaces (unshare -rm)";
    }
};

TEST_P(GlowsignOnPty, LinesExitStatusAndImage) {
    const PtyCase& c = GetParam();
    ASSERT_EQ(rendered().image.size(), 176u);

    std::string error;
    std::unique_ptr<PtyBoard> board = PtyBoard::open(sim::optionsFor(c.behaviour), c.name, error);
    ASSERT_NE(board, nullptr) << error;
    board->start();
    const ProgramRun run = runOnPty(*board, c.point, kText);
    board->stop();

    EXPECT_EQ(linesOf(run.out),
              join({rendered().lines, {"send font image !\n"}, c.linesAfterSend}));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.err, "");
    const BoardSnapshot taken = board->board(1);
    EXPECT_EQ(taken.imagesReceived, static_cast<std::uint64_t>(c.imagesReceived));
    if (c.imagesReceived > 0) {
        EXPECT_EQ(taken.image, rendered().image);
    }
    EXPECT_EQ(board->unheardBytes(), 0) << "every byte glowsign sent reached the board's line";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GlowsignOnPty, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GlowsignOnPtyLine, SlaveRunsRawAt57600With8N1AndNoFlowControl) {
    if (!namespacesAvailable()) GTEST_SKIP() << "needs unshare -rm";
    std::string error;
    std::unique_ptr<PtyBoard> board =
        PtyBoard::open(sim::optionsFor(sim::BoardBehaviour::WellBehaved), "well-behaved", error);
    ASSERT_NE(board, nullptr) << error;
    board->start();
    const ProgramRun run = runOnPty(*board, 1, "A");
    board->stop();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    // The settings stay with the terminal after glowsign's close.
    const int slave = ::open(board->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios line{};
    ASSERT_EQ(::tcgetattr(slave, &line), 0);
    ::close(slave);
    EXPECT_EQ(::cfgetispeed(&line), B57600);
    EXPECT_EQ(::cfgetospeed(&line), B57600);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u)
        << "no parity, 1 stop bit, no RTS/CTS";
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u) << "no wait for carrier";
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no XON/XOFF";
    EXPECT_EQ(line.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | INPCK | PARMRK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
}

}  // namespace
