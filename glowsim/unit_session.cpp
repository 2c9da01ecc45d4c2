#include "glowsim/unit_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "glowsim/target_errno.h"

namespace glowsim {

namespace {

// A negative driver result as the caller's -errno; counts pass unchanged.
std::int64_t toHostResult(long result) {
    return result < 0 ? -static_cast<std::int64_t>(hostErrno(-result)) : result;
}

constexpr long kTargetEinval = 22;

}  // namespace

UnitSession::UnitSession(DeviceBackend& backend, UnitObservation& observation,
                         std::mutex& unitMutex, const UnitClock& clock)
    : backend_(backend), observation_(observation), unitMutex_(unitMutex), clock_(clock) {}

UnitSession::~UnitSession() { releaseFile(); }

std::size_t UnitSession::wanted() const {
    if (stage_ == Stage::Over || !pending().empty()) return 0;
    if (headerBytes_ < sizeof request_) return sizeof request_ - headerBytes_;
    if (stage_ != Stage::OpenFile || request_.op != UnitOp::Write) return 0;
    return static_cast<std::size_t>(request_.count) - payload_.size();
}

std::span<const unsigned char> UnitSession::pending() const {
    return std::span<const unsigned char>(output_).subspan(outputSent_);
}

void UnitSession::sent(std::size_t count) {
    outputSent_ += std::min(count, output_.size() - outputSent_);
    if (outputSent_ == output_.size()) {
        output_.clear();
        outputSent_ = 0;
    }
}

bool UnitSession::idle() const {
    return stage_ == Stage::OpenFile && headerBytes_ == 0 && pending().empty();
}

void UnitSession::receive(std::span<const unsigned char> bytes) {
    while (stage_ != Stage::Over && take(bytes)) {
        if (stage_ == Stage::FirstRequest)
            serveFirst();
        else
            serveOnOpenFile();
        finishRequest();
    }
}

bool UnitSession::take(std::span<const unsigned char>& bytes) {
    if (headerBytes_ < sizeof request_) {
        const std::size_t piece = std::min(bytes.size(), sizeof request_ - headerBytes_);
        if (piece > 0)
            std::memcpy(reinterpret_cast<unsigned char*>(&request_) + headerBytes_, bytes.data(),
                        piece);
        headerBytes_ += piece;
        bytes = bytes.subspan(piece);
        if (headerBytes_ < sizeof request_) return false;
        // Only a Write on an open file carries a payload.
        if (stage_ != Stage::OpenFile || request_.op != UnitOp::Write) return true;
        if (request_.count > kMaxTransferBytes) {
            refuse();
            return false;
        }
    }
    if (stage_ != Stage::OpenFile || request_.op != UnitOp::Write) return true;
    const std::size_t piece =
        std::min(bytes.size(), static_cast<std::size_t>(request_.count) - payload_.size());
    payload_.insert(payload_.end(), bytes.begin(), bytes.begin() + static_cast<long>(piece));
    bytes = bytes.subspan(piece);
    return payload_.size() == request_.count;
}

void UnitSession::finishRequest() {
    headerBytes_ = 0;
    payload_.clear();
}

void UnitSession::reply(const ReplyHeader& header, const void* payload) {
    const auto* head = reinterpret_cast<const unsigned char*>(&header);
    output_.insert(output_.end(), head, head + sizeof header);
    const auto* body = static_cast<const unsigned char*>(payload);
    if (header.payloadLength > 0) output_.insert(output_.end(), body, body + header.payloadLength);
}

// A request the session cannot take without losing its place in the stream:
// EINVAL, then the end of the session.
void UnitSession::refuse() {
    ReplyHeader header{};
    header.result = -EINVAL;
    reply(header);
    releaseFile();
    stage_ = Stage::Over;
}

void UnitSession::releaseFile() {
    if (file_ < 0) return;
    std::lock_guard<std::mutex> unit(unitMutex_);
    backend_.advanceTo(clock_.nowNs());
    backend_.release(file_);
    file_ = -1;
}

void UnitSession::serveFirst() {
    if (request_.op != UnitOp::Open) {
        answerQuery();
        stage_ = Stage::Over;
        return;
    }
    int file;
    {
        std::lock_guard<std::mutex> unit(unitMutex_);
        backend_.advanceTo(clock_.nowNs());
        // Minors the unit has no node for still reach the driver, which
        // answers them itself.
        const int minor = request_.count > 255 ? 255 : static_cast<int>(request_.count);
        file = backend_.openMinor(minor);
    }
    ReplyHeader header{};
    header.result = toHostResult(file);
    reply(header);
    if (file >= 0) {
        file_ = file;
        stage_ = Stage::OpenFile;
    } else {
        stage_ = Stage::Over;
    }
}

void UnitSession::serveOnOpenFile() {
    ReplyHeader header{};
    if (request_.op == UnitOp::Release) {
        // Answered only once the driver has released the file, so that an
        // open right after a close finds the channel free.
        releaseFile();
        reply(header);
        stage_ = Stage::Over;
        return;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(request_.count, kMaxTransferBytes));
    // One read buffer per serving thread, kept between requests: a Read may
    // ask for the most bytes a transfer carries however few are waiting, and
    // only the bytes the driver delivered are ever sent.
    thread_local std::vector<unsigned char> readBuffer;
    if (request_.op == UnitOp::Read && readBuffer.size() < count) readBuffer.resize(count);
    std::vector<unsigned char>& userMemory = request_.op == UnitOp::Read ? readBuffer : payload_;

    // The caller's buffer as the driver sees it; never null for a good one,
    // even when it is empty.
    static unsigned char emptyBuffer;
    const bool callerMemoryOk = (request_.flags & kCallerMemoryAccessible) != 0;
    unsigned char* callerBuffer = !callerMemoryOk ? nullptr
                                  : count > 0     ? userMemory.data()
                                                  : &emptyBuffer;

    long result = -kTargetEinval;  // an operation the device does not have
    UserWord word;
    {
        std::lock_guard<std::mutex> unit(unitMutex_);
        backend_.advanceTo(clock_.nowNs());
        switch (request_.op) {
            case UnitOp::Read:
                result = backend_.read(file_, callerBuffer, count);
                break;
            case UnitOp::Write:
                result = backend_.write(file_, callerBuffer, count);
                break;
            case UnitOp::Ioctl:
                word.accessible = callerMemoryOk;
                word.value = request_.value;
                result = backend_.ioctl(file_, static_cast<unsigned long>(request_.request), word);
                break;
            default:
                break;
        }
    }
    header.result = toHostResult(result);
    if (request_.op == UnitOp::Ioctl && word.stored) {
        header.flags = kWordStored;
        header.value = word.value;
    }
    // Never more than the caller asked for, whatever the backend claims.
    const bool delivered = request_.op == UnitOp::Read && result > 0;
    if (delivered)
        header.payloadLength = std::min<std::uint64_t>(static_cast<std::uint64_t>(result), count);
    reply(header, delivered ? readBuffer.data() : nullptr);
}

void UnitSession::answerQuery() {
    ReplyHeader header{};
    if (request_.op == UnitOp::Log) {
        // Without the unit's mutex: the log keeps its own lock, and copying
        // it out must not hold up transfers.
        const std::string text = observation_.log();
        header.payloadLength = text.size();
        reply(header, text.data());
    } else if (request_.op == UnitOp::Board && (request_.count == 1 || request_.count == 2)) {
        BoardSnapshot snapshot;
        {
            std::lock_guard<std::mutex> unit(unitMutex_);
            snapshot = observation_.board(static_cast<int>(request_.count));
        }
        header.value = static_cast<std::int32_t>(snapshot.imagesReceived);
        header.extra = snapshot.lastReceivedNs;
        header.payloadLength = snapshot.image.size();
        reply(header, snapshot.image.data());
    } else {
        header.result = -EINVAL;
        reply(header);
    }
}

}  // namespace glowsim
