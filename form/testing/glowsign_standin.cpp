// Stand-in for the display command in tests, installed as `glowsign` in a
// folder of its own that tests put on PATH.
//
// It appends one record of its arguments to the file named by
// GLOWSIGN_STANDIN_LOG, in a single write so that concurrent runs never mix:
//   "<count>\n" then, for each argument after the program name,
//   "<length>:<bytes>\n" with the bytes exactly as received.
// It prints a progress line with the text to standard output, as the real
// command does (GLOWSIGN_STANDIN_LINES times, once when unset), and then ends as
// GLOWSIGN_STANDIN_STATUS says: a number is the exit status, "kill" ends it by SIGKILL; unset means
// exit status 0.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string record = std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i) {
        record += std::to_string(std::strlen(argv[i])) + ":" + argv[i] + "\n";
    }
    if (const char* logPath = std::getenv("GLOWSIGN_STANDIN_LOG")) {
        const int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0 ||
            write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
            std::fprintf(stderr, "glowsign stand-in: cannot write %s\n", logPath);
            return 3;
        }
        close(fd);
    }

    const char* lines = std::getenv("GLOWSIGN_STANDIN_LINES");
    for (int i = lines != nullptr ? std::atoi(lines) : 1; i > 0; --i) {
        std::printf("stand-in got \"%s\"\n", argc > 2 ? argv[2] : "");
    }

    const char* end = std::getenv("GLOWSIGN_STANDIN_STATUS");
    if (end != nullptr && std::strcmp(end, "kill") == 0) {
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
    return end != nullptr ? std::atoi(end) : 0;
}
