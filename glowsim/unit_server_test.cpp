// The unit's server against clients that misbehave: too many at once, half a
// request, an oversized write, a unit out of descriptors. Each test brings its
// state about by construction (connections held open, bytes held back) and
// bounds every wait; none asserts on speed.

#include "glowsim/unit_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "glowsim/testing/loopback_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/wire_protocol.h"
#include "testing/scratch_directory.h"

namespace glowsim {
namespace {

// Every wait on the server is bounded by this; it is a limit, not a speed.
constexpr int kPatienceSeconds = 30;

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval patience{kPatienceSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

enum class Answer { Reply, Closed, NoAnswer };

// Reads one reply header (and drops its payload).
Answer awaitReply(int fd, ReplyHeader& reply) {
    std::size_t have = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&reply);
    while (have < sizeof reply) {
        const ssize_t got = recv(fd, bytes + have, sizeof reply - have, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return Answer::Closed;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Answer::NoAnswer;
        have += static_cast<std::size_t>(got);
    }
    std::vector<unsigned char> payload(reply.payloadLength);
    return receiveAll(fd, payload.data(), payload.size()) ? Answer::Reply : Answer::Closed;
}

RequestHeader requestOf(UnitOp op, std::uint64_t count = 0) {
    RequestHeader request{};
    request.op = op;
    request.count = count;
    request.flags = kCallerMemoryAccessible;
    return request;
}

// One complete exchange on a new connection; the reply's result, or the
// reason there was none.
struct Outcome {
    Answer answer;
    std::int64_t result = 0;
};
Outcome askOnce(const std::string& path, const RequestHeader& request) {
    const int fd = connectTo(path);
    if (fd < 0) return {Answer::Closed};
    ReplyHeader reply{};
    Outcome outcome{Answer::Closed};
    if (sendAll(fd, &request, sizeof request)) {
        outcome.answer = awaitReply(fd, reply);
        outcome.result = reply.result;
    }
    close(fd);
    return outcome;
}

// Asks until the server serves the request, while it refuses cleanly; the
// first outcome that is neither.
Outcome askUntilServed(const std::string& path, const RequestHeader& request) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPatienceSeconds);
    for (;;) {
        const Outcome outcome = askOnce(path, request);
        const bool refused = outcome.answer == Answer::Closed ||
                             (outcome.answer == Answer::Reply && outcome.result == -EAGAIN);
        if (!refused || std::chrono::steady_clock::now() > deadline) return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class UnitServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = scratch_.path().string();
        ASSERT_FALSE(directory_.empty());
        socketPath_ = directory_ + "/unit.sock";
    }
    void TearDown() override {
        if (server_) server_->stop();
        for (int fd : held_) close(fd);
    }
    void serve(UnitServerLimits limits) {
        server_ = std::make_unique<UnitServer>(backend_, backend_, unitMutex_, clock_, limits);
        std::string error;
        ASSERT_TRUE(server_->listenOn(socketPath_, error)) << error;
        server_->start();
    }
    int hold(int fd) {
        held_.push_back(fd);
        return fd;
    }
    // A connection that holds minor `minor` open.
    int openFile(int minor) {
        const int fd = hold(connectTo(socketPath_));
        const RequestHeader open = requestOf(UnitOp::Open, static_cast<std::uint64_t>(minor));
        ReplyHeader reply{};
        if (!sendAll(fd, &open, sizeof open) || awaitReply(fd, reply) != Answer::Reply ||
            reply.result < 0)
            return -1;
        return fd;
    }

    LoopbackBackend backend_;
    std::mutex unitMutex_;
    UnitClock clock_;
    std::unique_ptr<UnitServer> server_;
    std::vector<int> held_;
    ScratchDirectory scratch_{"glowsim-server"};
    std::string directory_;
    std::string socketPath_;
};

TEST_F(UnitServerTest, ClientsOverTheLimitAreRefusedAndServedOnceThereIsRoom) {
    serve({.maxClients = 3, .requestTime = std::chrono::hours(1)});
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(hold(connectTo(socketPath_)));
    // The server accepts in the order clients connected, so every later
    // client finds the three there and is over the limit.
    for (int extra = 0; extra < 5; ++extra) {
        const Outcome outcome = askOnce(socketPath_, requestOf(UnitOp::Log));
        EXPECT_NE(outcome.answer, Answer::NoAnswer) << "a refused client was left hanging";
        if (outcome.answer == Answer::Reply) {
            EXPECT_EQ(outcome.result, -EAGAIN);
        }
    }
    ::shutdown(idle[0], SHUT_RDWR);
    const Outcome served = askUntilServed(socketPath_, requestOf(UnitOp::Log));
    EXPECT_EQ(served.answer, Answer::Reply);
    EXPECT_EQ(served.result, 0);
}

TEST_F(UnitServerTest, HalfARequestIsClosedAfterTheTimeLimitAndReleasesItsFile) {
    serve({.maxClients = 8, .requestTime = std::chrono::milliseconds(200)});
    const int silent = hold(connectTo(socketPath_));
    const int halfHeader = hold(connectTo(socketPath_));
    const RequestHeader log = requestOf(UnitOp::Log);
    ASSERT_TRUE(sendAll(halfHeader, &log, sizeof log / 2));
    const int halfWrite = openFile(0);
    ASSERT_GE(halfWrite, 0);
    const RequestHeader write = requestOf(UnitOp::Write, 100);
    ASSERT_TRUE(sendAll(halfWrite, &write, sizeof write));
    ASSERT_TRUE(sendAll(halfWrite, "fifty bytes of a hundred", 24));

    ReplyHeader reply{};
    EXPECT_EQ(awaitReply(silent, reply), Answer::Closed);
    EXPECT_EQ(awaitReply(halfHeader, reply), Answer::Closed);
    EXPECT_EQ(awaitReply(halfWrite, reply), Answer::Closed);
    // The closed connection's file was released: minor 0 opens again.
    EXPECT_GE(openFile(0), 0);
}

TEST_F(UnitServerTest, AnOpenFileMayWaitBetweenRequestsForAsLongAsItLikes) {
    serve({.maxClients = 8, .requestTime = std::chrono::milliseconds(50)});
    const int file = openFile(1);
    ASSERT_GE(file, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const RequestHeader write = requestOf(UnitOp::Write, 2);
    ASSERT_TRUE(sendAll(file, &write, sizeof write));
    ASSERT_TRUE(sendAll(file, "ok", 2));
    ReplyHeader reply{};
    ASSERT_EQ(awaitReply(file, reply), Answer::Reply);
    EXPECT_EQ(reply.result, 2);
}

TEST_F(UnitServerTest, AnOversizedWriteIsRefusedWithoutReadingItsPayloadAsRequests) {
    serve({});
    const int file = openFile(0);
    ASSERT_GE(file, 0);
    // What follows the header would be a request of its own if the stream
    // lost its place. Both go in one send: the server may refuse and close
    // as soon as it has read the header, and a second send would then race it.
    const RequestHeader oversizedThenSmuggled[] = {
        requestOf(UnitOp::Write, kMaxTransferBytes + 1),
        requestOf(UnitOp::Ioctl),
    };
    ASSERT_TRUE(sendAll(file, oversizedThenSmuggled, sizeof oversizedThenSmuggled));

    ReplyHeader reply{};
    ASSERT_EQ(awaitReply(file, reply), Answer::Reply);
    EXPECT_EQ(reply.result, -EINVAL);
    EXPECT_EQ(awaitReply(file, reply), Answer::Closed);
    EXPECT_GE(openFile(0), 0);
}

TEST_F(UnitServerTest, AnUnknownFirstRequestIsRefusedAndTheConnectionEnds) {
    serve({});
    const Outcome outcome = askOnce(socketPath_, requestOf(static_cast<UnitOp>(99)));
    EXPECT_EQ(outcome.answer, Answer::Reply);
    EXPECT_EQ(outcome.result, -EINVAL);
}

// The real glowsim, started in the foreground in a private directory, with at
// most `descriptors` open files when that is given.
class RunningGlowsim {
  public:
    explicit RunningGlowsim(rlim_t descriptors = 0, std::vector<std::string> options = {}) {
        if (scratch_.path().empty()) return;
        directory_ = scratch_.path().string();
        const std::string unitDirectory = directory_ + "/unit";
        socketPath_ = unitDirectory + "/unit.sock";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("GLOWSIM_DIR", unitDirectory.c_str(), 1);
            if (descriptors > 0) {
                rlimit few{descriptors, descriptors};
                setrlimit(RLIMIT_NOFILE, &few);
            }
            std::vector<std::string> words{"glowsim", "start", "--foreground"};
            words.insert(words.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(GLOWSIM_PATH, argv.data());
            _exit(127);
        }
    }
    ~RunningGlowsim() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    const std::string& socketPath() const { return socketPath_; }

  private:
    ScratchDirectory scratch_{"glowsim-unit"};
    pid_t pid_ = -1;
    std::string directory_;
    std::string socketPath_;
};

// The unit's log, or "" when no unit answers.
std::string unitLog(const std::string& socketPath) {
    const int fd = connectTo(socketPath);
    const RequestHeader request = requestOf(UnitOp::Log);
    ReplyHeader reply{};
    std::string text;
    if (fd >= 0 && sendAll(fd, &request, sizeof request) && receiveAll(fd, &reply, sizeof reply)) {
        text.resize(reply.payloadLength);
        if (!receiveAll(fd, text.data(), text.size())) text.clear();
    }
    if (fd >= 0) close(fd);
    return text;
}

// Clients beyond the unit's descriptors cannot be accepted for a while, and
// the unit goes on serving once they leave.
TEST(GlowsimUnitTest, OutOfDescriptorsTheUnitRefusesClientsAndGoesOn) {
    RunningGlowsim unit(32);
    ASSERT_EQ(askUntilServed(unit.socketPath(), requestOf(UnitOp::Log)).answer, Answer::Reply);

    std::vector<int> crowd;
    for (int i = 0; i < 64; ++i) crowd.push_back(connectTo(unit.socketPath()));
    const Outcome crowded = askOnce(unit.socketPath(), requestOf(UnitOp::Log));
    EXPECT_NE(crowded.answer, Answer::NoAnswer) << "a client was left hanging";
    for (int fd : crowd)
        if (fd >= 0) close(fd);
    const Outcome served = askUntilServed(unit.socketPath(), requestOf(UnitOp::Log));
    EXPECT_EQ(served.answer, Answer::Reply);
    EXPECT_EQ(served.result, 0);
    EXPECT_TRUE(unit.running());
}

// Every request the driver does not know writes a kernel log line; a flood of
// them must not grow the unit's log beyond its bound, the default or the one
// asked for.
struct LogBound {
    std::vector<std::string> options;
    std::size_t kernelBytes;  // each board's events keep half of it
};
class GlowsimLogTest : public ::testing::TestWithParam<LogBound> {};

TEST_P(GlowsimLogTest, AFloodOfBadRequestsKeepsTheLogBoundedWithTheNewestLines) {
    const LogBound bound = GetParam();
    RunningGlowsim unit(0, bound.options);
    ASSERT_EQ(askUntilServed(unit.socketPath(), requestOf(UnitOp::Log)).answer, Answer::Reply);
    const int file = connectTo(unit.socketPath());
    RequestHeader open = requestOf(UnitOp::Open, 0);
    ReplyHeader reply{};
    ASSERT_TRUE(sendAll(file, &open, sizeof open));
    ASSERT_EQ(awaitReply(file, reply), Answer::Reply);
    ASSERT_EQ(reply.result, 0);

    // In batches, reading the replies between them, as the server answers
    // one request before it reads the next.
    constexpr int kBatches = 200;
    constexpr int kBatch = 100;
    const RequestHeader unknown = [] {
        RequestHeader request = requestOf(UnitOp::Ioctl);
        request.request = 0x5401;  // a terminal's request; the device has none
        return request;
    }();
    const std::vector<RequestHeader> batch(kBatch, unknown);
    for (int b = 0; b < kBatches; ++b) {
        ASSERT_TRUE(sendAll(file, batch.data(), batch.size() * sizeof unknown));
        for (int i = 0; i < kBatch; ++i) ASSERT_EQ(awaitReply(file, reply), Answer::Reply);
    }
    // Read while the file is still open, so that its release adds no line.
    const std::string log = unitLog(unit.socketPath());
    close(file);
    const std::string line = "<6>ioctl error\n";
    // The board sections' headings and "[N lines dropped]" lines come on top.
    const std::size_t most = 2 * bound.kernelBytes + 1024;
    ASSERT_GT(kBatches * kBatch * line.size(), most) << "the flood is smaller than the log may be";
    EXPECT_LE(log.size(), most);
    EXPECT_GT(log.size(), bound.kernelBytes - line.size()) << "the kernel lines are not kept";
    EXPECT_NE(log.find(" lines dropped]\n"), std::string::npos) << log.substr(0, 200);
    const std::size_t boards = log.find("--- board 1");
    ASSERT_NE(boards, std::string::npos);
    EXPECT_EQ(log.substr(boards - line.size(), line.size()), line) << "the newest line went";
}

INSTANTIATE_TEST_SUITE_P(Bounds, GlowsimLogTest,
                         ::testing::Values(LogBound{{}, 128u << 10},
                                           LogBound{{"--log-kib", "1"}, 1u << 10}),
                         [](const auto& info) {
                             return info.param.options.empty() ? std::string("Default")
                                                               : "Kib" + info.param.options[1];
                         });

}  // namespace
}  // namespace glowsim
