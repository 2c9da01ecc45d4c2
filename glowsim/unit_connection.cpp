/*
 * Decides whether a unit socket may be spoken to. connectToUnit derives the socket's directory and
 * treats a missing one as no unit. It requires checkUnitDirectory to pass before connecting. After
 * connecting, it reads the listener's credentials with SO_PEERCRED and closes the connection
 * unless the uid is the caller's. Only a Connected result hands a descriptor back, and
 * boundExchanges then limits how long each send or receive on it may block.
 */
#include "glowsim/unit_connection.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace glowsim {

bool checkUnitDirectory(const std::string& directory, std::string& error) {
    // lstat, so that a symlink planted in place of the directory is refused
    // rather than followed to wherever it points.
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        error = "cannot examine the unit directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    const std::string refusal = "refusing the unit directory " + directory + ": ";
    if (!S_ISDIR(info.st_mode)) {
        error = refusal + "it is not a directory (or is a symlink)";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        error = refusal + "it belongs to uid " + std::to_string(info.st_uid) +
                ", not to you (uid " + std::to_string(::getuid()) + ")";
        return false;
    }
    // Any group or other bit fails, even a lone execute bit, so a mode of 0710 is refused and
    // reported as 0710.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = refusal + "others can reach it (mode " + mode +
                "); make it 0700 or choose another with GLOWSIM_DIR";
        return false;
    }
    return true;
}

bool listenerIsUser(int fd, uid_t uid, std::string& refusal) {
    ucred listener{};
    socklen_t length = sizeof listener;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &listener, &length) != 0) {
        refusal = std::string("cannot tell who serves the unit: ") + std::strerror(errno);
        return false;
    }
    if (listener.uid != uid) {
        refusal = "the process serving it runs as uid " + std::to_string(listener.uid) +
                  ", not as you (uid " + std::to_string(uid) + ")";
        return false;
    }
    return true;
}

UnitReach connectToUnit(const std::string& socket, int flags, int& fd, std::string& refusal) {
    fd = -1;
    const std::size_t slash = socket.rfind('/');
    // For example, a/b.sock gives a, /b.sock gives /, and b.sock gives the current directory.
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : socket.substr(0, slash));
    struct stat info {};
    // Only a directory that does not exist means Absent; any other lstat failure goes on to
    // checkUnitDirectory, which reports it as Untrusted.
    if (::lstat(directory.c_str(), &info) != 0 && errno == ENOENT) return UnitReach::Absent;
    if (!checkUnitDirectory(directory, refusal)) return UnitReach::Untrusted;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminating NUL; a longer one cannot be
    // reached and counts as Absent.
    if (socket.size() >= sizeof address.sun_path) return UnitReach::Absent;
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | flags, 0);
    if (connection < 0) return UnitReach::Absent;
    // Any connect failure, whether the socket file is missing or nobody accepts, means Absent.
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(connection);
        return UnitReach::Absent;
    }
    // Credentials are checked before anything is written, so a listener running as another user
    // never receives a request.
    if (!listenerIsUser(connection, ::getuid(), refusal)) {
        ::close(connection);
        // Prefixed here because listenerIsUser's reason does not name the socket.
        refusal = "refusing the unit at " + socket + ": " + refusal;
        return UnitReach::Untrusted;
    }
    fd = connection;
    return UnitReach::Connected;
}

void boundExchanges(int fd, int seconds) {
    // One limit covers both directions, so a stalled peer costs at most this many seconds per send
    // and per receive.
    const timeval patience{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
}

}  // namespace glowsim
