// The board on a pseudo-terminal as a program on the slave side sees it: it
// hears the line only at its own settings, announces itself after the port
// has been set, and takes its line down when the port is closed.
#include "glowsim/pty_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace glowsim {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);

class PtyBoardLine : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        board_ = PtyBoard::open({}, "well-behaved", error);
        ASSERT_NE(board_, nullptr) << error;
        board_->start();
        slave_ = ::open(board_->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(slave_, 0);
    }
    void TearDown() override {
        if (slave_ >= 0) ::close(slave_);
        board_.reset();
    }

    // Sets the slave raw, 8N1, at rate, dropping what came in before, as the
    // display command does after each open.
    void setLine(speed_t rate) {
        termios line{};
        ASSERT_EQ(::tcgetattr(slave_, &line), 0);
        ::cfmakeraw(&line);
        ASSERT_EQ(::cfsetspeed(&line, rate), 0);
        ASSERT_EQ(::tcsetattr(slave_, TCSAFLUSH, &line), 0);
    }

    // The next byte the board sends, or -1 when none comes in time.
    int nextByte() {
        pollfd readable{slave_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(kPatience / std::chrono::milliseconds(1))) != 1)
            return -1;
        unsigned char byte = 0;
        return ::read(slave_, &byte, 1) == 1 ? byte : -1;
    }

    // Waits, bounded, until the board's state satisfies condition.
    bool eventually(const std::function<bool(PtyBoard&)>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(board_->mutex());
                if (condition(*board_)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::unique_ptr<PtyBoard> board_;
    int slave_ = -1;
};

TEST_F(PtyBoardLine, HearsTheLineOnlyAtItsOwnRate) {
    setLine(B9600);
    ASSERT_EQ(::write(slave_, "\x78", 1), 1);
    ASSERT_TRUE(eventually([](PtyBoard& b) { return b.unheardBytes() == 1; }))
        << "a request at 9,600 bit/s is not heard";
    {
        std::lock_guard<std::mutex> lock(board_->mutex());
        EXPECT_EQ(board_->lineUps(), 0);
    }
    setLine(B57600);
    EXPECT_EQ(nextByte(), 0x2A) << "the ready byte once the port runs at 57,600 bit/s";
    std::lock_guard<std::mutex> lock(board_->mutex());
    EXPECT_EQ(board_->lineUps(), 1);
}

TEST_F(PtyBoardLine, AnswersTheRequestAndTakesAFrame) {
    setLine(B57600);
    ASSERT_EQ(nextByte(), 0x2A);
    ASSERT_EQ(::write(slave_, "\x78", 1), 1);
    ASSERT_EQ(nextByte(), 0x06);
    ASSERT_EQ(::write(slave_, "\x05\x00\x02\x81\x42", 5), 5);
    ASSERT_EQ(nextByte(), 0x06);
    std::lock_guard<std::mutex> lock(board_->mutex());
    const BoardSnapshot taken = board_->board(1);
    EXPECT_EQ(taken.imagesReceived, 1u);
    EXPECT_EQ(taken.image, (std::vector<unsigned char>{0x81, 0x42})) << "raw: 0x81 not stripped";
    EXPECT_EQ(board_->board(2).imagesReceived, 0u);
}

TEST_F(PtyBoardLine, CloseTakesTheLineDownAndTheNextPortStartsAfresh) {
    setLine(B57600);
    ASSERT_EQ(nextByte(), 0x2A);
    ASSERT_EQ(::write(slave_, "\x78", 1), 1);
    ASSERT_EQ(nextByte(), 0x06);
    ::close(slave_);
    slave_ = -1;
    ASSERT_TRUE(
        eventually([](PtyBoard& b) { return b.log().find("  line down\n") != std::string::npos; }));
    slave_ = ::open(board_->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave_, 0);
    setLine(B57600);
    EXPECT_EQ(nextByte(), 0x2A) << "a fresh ready byte, not the frame the old port owed";
    std::lock_guard<std::mutex> lock(board_->mutex());
    EXPECT_EQ(board_->lineUps(), 2);
}

}  // namespace
}  // namespace glowsim
