/*
 * Takes the start lock for a unit directory, then confirms that no unit already serves there.
 * claimUnitDirectory drops any earlier hold and prepares the directory. It opens or creates
 * unit.lock without following a symlink, then retries a non-blocking exclusive flock every 20 ms
 * until kStartLockPatience runs out. Only once the lock is held does it query the socket, so the
 * check and the later bind fall under one hold. StartClaim owns the descriptor and closes it on
 * release or destruction; only its friend claimUnitDirectory sets it.
 */
#include "glowsim/unit_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "glowsim/unit_client.h"
#include "glowsim/unit_directory.h"

namespace glowsim {

void StartClaim::release() {
    // Closing, never LOCK_UN: an unlock would also free the copy a forked
    // unit may still hold until it is bound.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool claimUnitDirectoryOrSay(const std::string& directory, StartClaim& claim) {
    std::string error;
    if (claimUnitDirectory(directory, claim, error)) return true;
    std::fprintf(stderr, "glowsim: %s\n", error.c_str());
    return false;
}

std::string lockPath(const std::string& directory) { return directory + "/unit.lock"; }

bool claimUnitDirectory(const std::string& directory, StartClaim& claim, std::string& error) {
    claim.release();
    if (!prepareUnitDirectory(directory, error)) return false;
    const std::string path = lockPath(directory);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Stored before locking, so every failure path below can close it through release.
    claim.fd_ = fd;
    const auto deadline = std::chrono::steady_clock::now() + kStartLockPatience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Any flock error other than a held lock or an interrupt ends the wait at once, as does
        // passing the deadline.
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() > deadline) {
            claim.release();
            error = "another glowsim is starting a unit at " + directory + "; try again";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string ignored;
    std::string refusal;
    // Only Absent keeps the lock. A busy unit counts as running, and a listener that is not this
    // user's yields the connection's refusal.
    switch (queryLog(socketPath(directory), ignored, &refusal)) {
        case UnitAnswer::Absent:
            return true;
        case UnitAnswer::Untrusted:
            error = refusal;
            break;
        case UnitAnswer::Answered:
        case UnitAnswer::Busy:
            error = "a unit is already running at " + socketPath(directory);
            break;
    }
    // Every refusal releases the lock, so a false return never leaves it held.
    claim.release();
    return false;
}

}  // namespace glowsim
