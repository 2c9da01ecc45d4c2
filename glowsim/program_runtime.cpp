/*
 * Finds the file a command name would run and lists the NEEDED entries of its ELF dynamic
 * sections, so a caller can pick out an AddressSanitizer runtime. neededLibraries reads only
 * through ElfFile's exact-length pread calls, walking each SHT_DYNAMIC section header and the
 * string table it links to. Callers chain the three calls in order: resolve, read, pick.
 */
#include "glowsim/program_runtime.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace glowsim {

// The ELF reader is our own: the NEEDED names are all it needs, read from the
// section headers with every offset checked against the file, in a few lines
// rather than a library dependency for glowsim.

namespace {

// Owns a read-only descriptor; a failed open or a short read makes readAt return false, so parsing
// stops rather than use half a structure.
class ElfFile {
  public:
    explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ElfFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    // Reads exactly length bytes at offset; false past the file's end.
    bool readAt(std::uint64_t offset, void* data, std::size_t length) const {
        if (fd_ < 0) return false;
        return ::pread(fd_, data, length, static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(length);
    }

  private:
    int fd_;
};

}  // namespace

std::string resolveProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = folders.find(':');
        const std::string_view entry = folders.substr(0, colon);
        // An empty entry means the current directory: PATH "a::b" tries a/name, then ./name, then
        // b/name.
        std::string folder(entry.empty() ? std::string_view(".") : entry);
        std::string candidate = std::move(folder);
        candidate.append("/").append(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return "";
        folders.remove_prefix(colon + 1);
    }
}

// Clears needed first, so nothing from an earlier call survives, even when it then fails.
bool neededLibraries(const std::string& path, std::vector<std::string>& needed) {
    needed.clear();
    const ElfFile file(path);
    ElfW(Ehdr) header{};
    // The class must match this build's pointer width, so a 32-bit ELF read by a 64-bit build is
    // rejected.
    if (!file.readAt(0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_shentsize != sizeof(ElfW(Shdr)))
        return false;
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        ElfW(Shdr) section{};
        if (!file.readAt(header.e_shoff + std::uint64_t{index} * sizeof section, &section,
                         sizeof section))
            return false;
        if (section.sh_type != SHT_DYNAMIC) continue;
        ElfW(Shdr) strings{};
        if (section.sh_link >= header.e_shnum ||
            !file.readAt(header.e_shoff + std::uint64_t{section.sh_link} * sizeof strings, &strings,
                         sizeof strings))
            return false;
        // Only whole entries inside sh_size are read: 0x1f0 bytes of 16-byte entries give 31.
        for (std::uint64_t at = 0; at + sizeof(ElfW(Dyn)) <= section.sh_size;
             at += sizeof(ElfW(Dyn))) {
            ElfW(Dyn) entry{};
            if (!file.readAt(section.sh_offset + at, &entry, sizeof entry)) return false;
            if (entry.d_tag == DT_NULL) break;
            // A name offset outside the string table is skipped, not treated as an error.
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
            std::string name;
            char c;
            // Stops at the NUL, the table's end or a failed read, and keeps whatever was read.
            for (std::uint64_t i = entry.d_un.d_val;
                 i < strings.sh_size && file.readAt(strings.sh_offset + i, &c, 1) && c != '\0'; ++i)
                name += c;
            needed.push_back(name);
        }
    }
    return true;
}

std::string sanitizerRuntime(const std::vector<std::string>& needed) {
    for (const std::string& name : needed) {
        // rfind(prefix, 0) == 0 is a starts-with test; the first match in NEEDED order wins.
        if (name.rfind("libasan.so", 0) == 0 || name.rfind("libclang_rt.asan", 0) == 0) return name;
    }
    return "";
}

}  // namespace glowsim
