#include "glowsim/pty_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace glowsim {
namespace {

// The board's line settings (the display command's speed code 10).
constexpr speed_t kBoardRate = B57600;
// How often the pump looks at the slave's settings while the port is being set.
constexpr int kSettingsLookMillis = 1;
// How often it looks whether a closed slave side has been opened again: a
// closed slave makes the master report a hang-up without pause.
constexpr int kReopenLookMillis = 5;

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::unique_ptr<PtyBoard> PtyBoard::open(const sim::IndicatorBoardOptions& options,
                                         const std::string& behaviourName, std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    int packetMode = 1;
    const char* slave = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ioctl(master, TIOCPKT, &packetMode) != 0 || (slave = ::ptsname(master)) == nullptr) {
        error = std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return nullptr;
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<PtyBoard>(
        new PtyBoard(master, stop[0], stop[1], slave, options, behaviourName));
}

PtyBoard::PtyBoard(int master, int stopRead, int stopWrite, std::string devicePath,
                   const sim::IndicatorBoardOptions& options, std::string behaviourName)
    : master_(master),
      stopRead_(stopRead),
      stopWrite_(stopWrite),
      devicePath_(std::move(devicePath)),
      behaviourName_(std::move(behaviourName)),
      board_(options),
      startNs_(steadyNs()) {}

PtyBoard::~PtyBoard() {
    stop();
    ::close(master_);
    ::close(stopRead_);
    ::close(stopWrite_);
}

void PtyBoard::start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void PtyBoard::stop() {
    if (!thread_.joinable()) return;
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopWrite_, &wake, 1);
    thread_.join();
}

std::int64_t PtyBoard::nowMicros() const { return (steadyNs() - startNs_) / 1000; }

void PtyBoard::run() {
    for (;;) {
        int timeout;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timeout = pollTimeoutMillis(nowMicros());
        }
        pollfd watched[2] = {{stopRead_, POLLIN, 0}, {master_, POLLIN, 0}};
        // While the slave is closed the master only reports a hang-up: look
        // for a reopen on a timer instead.
        const nfds_t count = slaveClosed_ ? 1 : 2;
        if (::poll(watched, count, timeout) < 0 && errno != EINTR) return;
        if (watched[0].revents != 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        const std::int64_t now = nowMicros();
        readMaster(now);
        if (awaitingSettings_ && slaveAtBoardSettings()) {
            awaitingSettings_ = false;
            lineUp_ = true;
            ++lineUps_;
            board_.lineUp(now);
        }
        sendDueReplies(now);
    }
}

int PtyBoard::pollTimeoutMillis(std::int64_t now) const {
    if (slaveClosed_) return kReopenLookMillis;
    if (awaitingSettings_) return kSettingsLookMillis;
    if (!lineUp_) return -1;
    const std::optional<sim::ScheduledByte> next = board_.nextOutgoing();
    if (!next) return -1;
    const std::int64_t wait = next->atMicros - now;
    return wait <= 0 ? 0 : static_cast<int>((wait + 999) / 1000);
}

void PtyBoard::readMaster(std::int64_t now) {
    unsigned char packet[4096];
    for (;;) {
        const ssize_t got = ::read(master_, packet, sizeof packet);
        if (got < 0) {
            if (errno == EINTR) continue;
            // EIO: no process has the slave open (any more).
            if (errno == EIO) {
                if (!slaveClosed_) lineDown(now);
                slaveClosed_ = true;
                awaitingSettings_ = false;
            } else {
                slaveClosed_ = false;
            }
            return;
        }
        slaveClosed_ = false;
        if (got == 0) return;
        if (packet[0] == TIOCPKT_DATA) {
            for (ssize_t i = 1; i < got; ++i) {
                if (lineUp_)
                    board_.receive(packet[i], now);
                else
                    ++unheardBytes_;
            }
            if (board_.imagesReceived() != imagesSeen_) {
                imagesSeen_ = board_.imagesReceived();
                lastReceivedNs_ = static_cast<std::uint64_t>(now) * 1000;
            }
        } else if ((packet[0] & TIOCPKT_FLUSHREAD) != 0) {
            // The port is being set afresh: the board starts over once the
            // slave runs at its settings.
            lineDown(now);
            awaitingSettings_ = true;
        }
    }
}

bool PtyBoard::slaveAtBoardSettings() const {
    termios line{};
    // On a master, TCGETS reads the slave's settings.
    if (::tcgetattr(master_, &line) != 0) return false;
    const bool rate = (line.c_cflag & CBAUD) == kBoardRate && (line.c_cflag & CIBAUD) == 0;
    const bool framing = (line.c_cflag & (CSIZE | PARENB | CSTOPB)) == CS8;
    const bool noFlowControl =
        (line.c_cflag & CRTSCTS) == 0 && (line.c_iflag & (IXON | IXOFF)) == 0;
    // Raw: nothing echoed back to the board, no byte changed on either way.
    const bool raw = (line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
                     (line.c_oflag & OPOST) == 0 &&
                     (line.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | PARMRK)) == 0;
    return rate && framing && noFlowControl && raw;
}

void PtyBoard::lineDown(std::int64_t now) {
    if (!lineUp_) return;
    lineUp_ = false;
    board_.lineDown(now);
}

void PtyBoard::sendDueReplies(std::int64_t now) {
    if (!lineUp_) return;
    std::vector<unsigned char> due;
    while (const std::optional<std::uint8_t> byte = board_.takeOutgoing(now)) due.push_back(*byte);
    std::size_t sent = 0;
    while (sent < due.size()) {
        const ssize_t put = ::write(master_, due.data() + sent, due.size() - sent);
        if (put < 0 && errno == EINTR) continue;
        // A slave that reads nothing leaves the rest unsent, as a line into a
        // full receiver drops it.
        if (put <= 0) break;
        sent += static_cast<std::size_t>(put);
    }
}

BoardSnapshot PtyBoard::board(int point) {
    BoardSnapshot snapshot;
    snapshot.behaviour = behaviourName_;
    if (point != 1) return snapshot;
    snapshot.image.assign(board_.lastImage().begin(), board_.lastImage().end());
    snapshot.imagesReceived = static_cast<std::uint64_t>(board_.imagesReceived());
    snapshot.lastReceivedNs = lastReceivedNs_;
    return snapshot;
}

std::string PtyBoard::log() {
    std::string text = "--- board on " + devicePath_ + " (" + behaviourName_ + ")\n";
    for (const std::string& event : board_.events()) text += "  " + event + "\n";
    return text;
}

}  // namespace glowsim
