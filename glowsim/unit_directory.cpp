/*
 * Picks where a unit keeps its files, then creates, writes and reads them so that a symlink
 * planted in the directory is never followed. unitDirectory() chooses the path from the
 * environment. prepareUnitDirectory() makes the directory and leaves the ownership and mode checks
 * to checkUnitDirectory(). The pid and output helpers take their paths from pidPath() and
 * outputPath(), so the unit and its clients name the same files.
 */
#include "glowsim/unit_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glowsim/unit_connection.h"

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

namespace glowsim {

std::string unitDirectory() {
    // An empty GLOWSIM_DIR counts as unset and falls through to the next choice.
    if (const char* chosen = std::getenv("GLOWSIM_DIR"); chosen != nullptr && *chosen != '\0')
        return chosen;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0')
        return std::string(runtime) + "/glowsim";
    // The uid keeps users apart in the shared /tmp; uid 1000, for example, gives
    // /tmp/glowsim-1000.
    return "/tmp/glowsim-" + std::to_string(::getuid());
}

bool prepareUnitDirectory(const std::string& directory, std::string& error) {
    // EEXIST is not an error here: whatever already stands at the path (directory, file or
    // symlink) goes on to the check, which decides.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("cannot make the unit directory " + directory);
        return false;
    }
    return checkUnitDirectory(directory, error);
}

bool writePidFile(const std::string& directory, std::string& error) {
    // A pid file left by a unit that died is removed first; unlink removes a
    // symlink itself, never its target. O_EXCL then makes a fresh file.
    const std::string path = pidPath(directory);
    ::unlink(path.c_str());
    // O_EXCL makes this fail if anything, a symlink included, reappears at the path between the
    // unlink and this open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError("cannot create the pid file " + path);
        return false;
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) error = systemError("cannot write the pid file " + path);
    return written;
}

int openOutputFile(const std::string& directory, std::string& error) {
    const std::string path = outputPath(directory);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError("cannot open the output file " + path);
        return -1;
    }
    struct stat info {};
    // fstat on the open descriptor checks the file actually opened, so a FIFO, a device or another
    // user's file at that name is refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        error = "refusing the output file " + path + ": not a regular file of yours";
        return -1;
    }
    return fd;
}

bool readPidFile(const std::string& directory, pid_t& pid) {
    const int fd = ::open(pidPath(directory).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Refuses text with no leading digits and any value up to 1, so 0, negative pids and init are
    // never returned; "42\n" gives 42.
    if (end == text || value <= 1) return false;
    pid = static_cast<pid_t>(value);
    return true;
}

std::string socketPath(const std::string& directory) { return directory + "/unit.sock"; }
std::string pidPath(const std::string& directory) { return directory + "/unit.pid"; }
std::string outputPath(const std::string& directory) { return directory + "/unit.out"; }

}  // namespace glowsim
