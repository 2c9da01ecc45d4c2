/*
 * Publishes the two boards' pictures and status from a background thread. The thread copies each
 * board's snapshot under the unit's mutex and writes the files outside it. It rewrites a board
 * only when its imagesReceived differs from the count last published successfully. Stopping is a
 * flag under stopMutex_ plus a condition variable, so the destructor wakes the thread from its
 * wait and then joins it.
 */
#include "glowsim/board_publisher.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "tools/board_picture.h"

namespace glowsim {
namespace {

constexpr std::chrono::milliseconds kLookInterval{200};
// LED columns in one band of the picture: eight 16-column characters.
constexpr int kPictureBandColumns = 128;

// UTC in the form year-month-dayThh:mm:ssZ, 20 characters, well inside the 32-byte buffer.
std::string wallTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The content goes to path.new, and the stream is closed at the end of its scope before the
// rename, so readers see either the old file or the whole new one.
bool replaceFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string boardStatusJson(int point, std::string_view behaviour, const BoardSnapshot& snapshot,
                            const std::string& wallTime) {
    char text[256];
    // The %.*s takes the view's length, so behaviour need not be zero-terminated. The time is
    // nanoseconds divided by 1e9, so 1500000000 shows as 1.500.
    std::snprintf(text, sizeof text,
                  "{\"point\": %d, \"behaviour\": \"%.*s\", \"imagesReceived\": %llu, "
                  "\"lastLength\": %zu, \"lastUnitSeconds\": %.3f, \"updated\": \"%s\"}\n",
                  point, static_cast<int>(behaviour.size()), behaviour.data(),
                  static_cast<unsigned long long>(snapshot.imagesReceived), snapshot.image.size(),
                  static_cast<double>(snapshot.lastReceivedNs) / 1e9, wallTime.c_str());
    return text;
}

BoardPublisher::BoardPublisher(UnitObservation& observation, std::mutex& unitMutex,
                               const UnitOptions& options)
    : observation_(observation), unitMutex_(unitMutex), options_(options) {
    // Without a directory no thread runs, and the destructor finds thread_ not joinable and skips
    // the join.
    if (!options_.boardsDirectory.empty()) thread_ = std::thread([this] { run(); });
}

BoardPublisher::~BoardPublisher() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BoardPublisher::run() {
    // -1 so that both boards are published once at the start, blank or not.
    std::uint64_t published[2] = {~0ULL, ~0ULL};
    // stopMutex_ is held only to test stopping_ and to wait. It is released while publishing, so
    // the destructor can set the flag without waiting for file writes.
    std::unique_lock<std::mutex> stopLock(stopMutex_);
    while (!stopping_) {
        stopLock.unlock();
        for (int point = 1; point <= 2; ++point) {
            BoardSnapshot snapshot;
            {
                std::lock_guard<std::mutex> unit(unitMutex_);
                snapshot = observation_.board(point);
            }
            // A failed write (the folder not there yet) is tried again.
            if (snapshot.imagesReceived != published[point - 1] && publish(point, snapshot))
                published[point - 1] = snapshot.imagesReceived;
        }
        stopLock.lock();
        stopSignal_.wait_for(stopLock, kLookInterval, [this] { return stopping_; });
    }
}

bool BoardPublisher::publish(int point, const BoardSnapshot& snapshot) {
    const std::string base = options_.boardsDirectory + "/board" + std::to_string(point);
    // A board that has taken nothing yet, or took an empty image, lights no
    // LED: show one dark band rather than no picture or the previous one.
    static const std::vector<unsigned char> kDarkBand(kPictureBandColumns * 2, 0);
    const std::vector<unsigned char>& shown = snapshot.image.empty() ? kDarkBand : snapshot.image;
    const std::string temporary = base + ".png.new";
    if (writeBoardPng(shown.data(), static_cast<int>(shown.size()), kPictureBandColumns,
                      temporary.c_str()) != kPictureOk ||
        std::rename(temporary.c_str(), (base + ".png").c_str()) != 0)
        return false;
    return replaceFile(
        base + ".json",
        boardStatusJson(point, behaviourName(options_.boards[point - 1]), snapshot, wallTimeNow()));
}

}  // namespace glowsim
