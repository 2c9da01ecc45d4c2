#include "glowsim/unit_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace glowsim {

std::string unitDirectory() {
    if (const char* chosen = std::getenv("GLOWSIM_DIR"); chosen != nullptr && *chosen != '\0')
        return chosen;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0')
        return std::string(runtime) + "/glowsim";
    return "/tmp/glowsim-" + std::to_string(::getuid());
}

bool ensureUnitDirectory(const std::string& directory) {
    if (::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat info {};
        return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

std::string socketPath(const std::string& directory) { return directory + "/unit.sock"; }
std::string pidPath(const std::string& directory) { return directory + "/unit.pid"; }
std::string outputPath(const std::string& directory) { return directory + "/unit.out"; }

}  // namespace glowsim
