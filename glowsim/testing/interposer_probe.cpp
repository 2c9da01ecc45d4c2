// A small program for the interposer tests: runs the device operations named
// on its command line, in order, on a stack of open descriptors, and prints
// one line per operation with its result and, on failure, the errno name.
//
//   open:PATH  open64:PATH  openat:PATH  open2:PATH   open read-write (open2 is
//                                                     the fortified __open_2)
//   create:PATH         open read-write, creating and truncating
//   write:TEXT          write TEXT to the top descriptor
//   read:N              read up to N bytes; prints them
//   readnull:N          read N bytes into a null buffer
//   waiting             bytes-waiting request; prints the stored int
//   speed:N             set-speed request with N
//   ioctlnull           bytes-waiting request with a null argument
//   request:NUMBER      any other request number, with an int argument
//   rewind              seek to 0
//   hold                wait until standard input ends, keeping every
//                       descriptor open (each line is printed as it happens)
//   close               close the top descriptor and pop it

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/auxuart_abi.h"

extern "C" int __open_2(const char* path, int flags);

namespace {

constexpr unsigned long kSetSpeed = XUART_SET_SPEED;
constexpr unsigned long kBytesWaiting = XUART_RX_WAITING;

void printResult(const std::string& name, long result, const std::string& detail = "") {
    if (result < 0)
        std::printf("%s -1 %s\n", name.c_str(), strerrorname_np(errno));
    else if (detail.empty())
        std::printf("%s %ld\n", name.c_str(), result);
    else
        std::printf("%s %ld %s\n", name.c_str(), result, detail.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a test may wait for a line
    std::vector<int> open;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const auto colon = step.find(':');
        const std::string name = step.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
        const int top = open.empty() ? -1 : open.back();

        if (name == "open" || name == "open64" || name == "openat" || name == "open2" ||
            name == "create") {
            int fd = -1;
            if (name == "open")
                fd = ::open(value.c_str(), O_RDWR);
            else if (name == "open64")
                fd = ::open64(value.c_str(), O_RDWR);
            else if (name == "openat")
                fd = ::openat(AT_FDCWD, value.c_str(), O_RDWR);
            else if (name == "open2")
                fd = __open_2(value.c_str(), O_RDWR);
            else
                fd = ::open(value.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                open.push_back(fd);
                std::printf("%s ok\n", name.c_str());
            } else {
                printResult(name, fd);
            }
        } else if (name == "write") {
            printResult(name, ::write(top, value.data(), value.size()));
        } else if (name == "read" || name == "readnull") {
            std::vector<char> buffer(std::strtoul(value.c_str(), nullptr, 0) + 1);
            const long got =
                ::read(top, name == "read" ? buffer.data() : nullptr, buffer.size() - 1);
            printResult(name, got, got > 0 ? std::string(buffer.data(), got) : "");
        } else if (name == "waiting") {
            int count = -5;
            const long result = ::ioctl(top, kBytesWaiting, &count);
            printResult(name, result, "n=" + std::to_string(count));
        } else if (name == "speed") {
            int code = std::atoi(value.c_str());
            printResult(name, ::ioctl(top, kSetSpeed, &code));
        } else if (name == "ioctlnull") {
            printResult(name, ::ioctl(top, kBytesWaiting, nullptr));
        } else if (name == "request") {
            int word = 0;
            printResult(name, ::ioctl(top, std::strtoul(value.c_str(), nullptr, 0), &word));
        } else if (name == "hold") {
            char ignored[256];
            while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
            }
        } else if (name == "rewind") {
            printResult(name, ::lseek(top, 0, SEEK_SET));
        } else if (name == "close") {
            printResult(name, ::close(top));
            if (!open.empty()) open.pop_back();
        } else {
            std::fprintf(stderr, "interposer_probe: unknown step %s\n", step.c_str());
            return 2;
        }
    }
    return 0;
}
