#include "glowsim/board_command.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "glowsim/board_publisher.h"
#include "glowsim/device_backend.h"
#include "glowsim/pty_board.h"
#include "glowsim/unit_client.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_directory.h"
#include "glowsim/unit_options.h"
#include "glowsim/unit_server.h"
#include "sim/timed_device.h"

namespace glowsim {
namespace {

// A unit without device nodes: the board is reached through its terminal,
// and the socket serves only the observation queries.
class NoDeviceNodes final : public DeviceBackend {
  public:
    static constexpr int kTargetEnoent = 2;

    int openMinor(int) override { return -kTargetEnoent; }
    void release(int) override {}
    long read(int, unsigned char*, std::size_t) override { return -kTargetEnoent; }
    long write(int, const unsigned char*, std::size_t) override { return -kTargetEnoent; }
    long ioctl(int, unsigned long, UserWord&) override { return -kTargetEnoent; }
    void advanceTo(std::uint64_t) override {}
    std::uint64_t nextEventNs() const override { return sim::kNoEvent; }
};

void printBoardUsage() {
    std::fprintf(stderr, "usage: glowsim board --pty [--behaviour B] [--boards-dir DIR]\n");
}

}  // namespace

int boardCommand(const std::vector<std::string>& arguments) {
    bool pty = false;
    UnitOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--pty") {
            pty = true;
        } else if (option == "--behaviour" && hasValue) {
            if (!parseBehaviour(arguments[++i], options.boards[0])) {
                std::fprintf(stderr, "glowsim: unknown board behaviour %s\n", arguments[i].c_str());
                printBoardUsage();
                return 2;
            }
        } else if (option == "--boards-dir" && hasValue) {
            options.boardsDirectory = arguments[++i];
        } else {
            printBoardUsage();
            return 2;
        }
    }
    // A pseudo-terminal is the only kind of line there is for now.
    if (!pty) {
        printBoardUsage();
        return 2;
    }

    // Every thread started below inherits this mask; the signals are taken
    // only by the sigwait at the end.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string directory = unitDirectory();
    std::string ignored;
    if (queryLog(socketPath(directory), ignored) != UnitAnswer::Absent) {
        std::fprintf(stderr, "glowsim: a unit is already running at %s\n",
                     socketPath(directory).c_str());
        return 1;
    }
    std::string error;
    if (!prepareUnitDirectory(directory, error)) {
        std::fprintf(stderr, "glowsim: %s\n", error.c_str());
        return 1;
    }
    const std::string behaviour(behaviourName(options.boards[0]));
    std::unique_ptr<PtyBoard> board =
        PtyBoard::open(sim::optionsFor(options.boards[0]), behaviour, error);
    if (!board) {
        std::fprintf(stderr, "glowsim: %s\n", error.c_str());
        return 1;
    }
    NoDeviceNodes noNodes;
    UnitClock clock;
    {
        UnitServer server(noNodes, *board, board->mutex(), clock);
        if (!server.listenOn(socketPath(directory), error)) {
            std::fprintf(stderr, "glowsim: %s\n", error.c_str());
            return 1;
        }
        server.start();
        board->start();
        BoardPublisher publisher(*board, board->mutex(), options);
        if (!writePidFile(directory, error)) {
            std::fprintf(stderr, "glowsim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", board->devicePath().c_str());
        std::printf(
            "glowsim: board (%s) on %s; make it a device node with\n"
            "  ln -s %s /dev/auxuart1\n"
            "glowsim show 1 and glowsim log tell what it took; stop it with glowsim stop\n",
            behaviour.c_str(), board->devicePath().c_str(), board->devicePath().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
        board->stop();
    }
    ::unlink(pidPath(directory).c_str());
    std::printf("glowsim: board stopped\n");
    return 0;
}

}  // namespace glowsim
