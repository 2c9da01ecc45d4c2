// Claiming a unit directory for a server about to start there (`glowsim
// start`, `glowsim board`). Whether a unit runs and the new server's bind are
// two steps; two starters between them would both find none, and the second
// bind would take the socket from the first unit. So a starter holds an
// exclusive lock (flock on the directory's lock file) from its check until
// its server is bound, or has failed to bind.
//
//   claimUnitDirectory(d, claim, error)
//       makes d ready (prepareUnitDirectory), takes the start lock, waiting
//       up to kStartLockPatience for another starter, and makes sure no unit
//       of this user's runs at d's socket (a busy one counts as running) and
//       nobody else's listens there. True with the lock held in claim; false
//       with the reason in error (and no lock held)
//   claimUnitDirectoryOrSay(d, claim)
//       the same, saying why on standard error ("glowsim: REASON") when the
//       claim fails, as `start` and `board` do before they serve
//   StartClaim::release()   gives up this process's hold; the lock is free
//       once every descriptor of it is closed (a forked unit closes its copy)
//   StartClaim::descriptor()  the lock file's descriptor, -1 when none
#pragma once

#include <chrono>
#include <string>

namespace glowsim {

inline constexpr std::chrono::seconds kStartLockPatience{5};

class StartClaim {
  public:
    StartClaim() = default;
    ~StartClaim() { release(); }
    StartClaim(const StartClaim&) = delete;
    StartClaim& operator=(const StartClaim&) = delete;

    void release();
    int descriptor() const { return fd_; }

  private:
    friend bool claimUnitDirectory(const std::string&, StartClaim&, std::string&);
    int fd_ = -1;
};

bool claimUnitDirectory(const std::string& directory, StartClaim& claim, std::string& error);
bool claimUnitDirectoryOrSay(const std::string& directory, StartClaim& claim);
std::string lockPath(const std::string& directory);

}  // namespace glowsim
