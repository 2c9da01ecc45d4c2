/*
 * Runs the board subcommand: it parses the options, claims the unit directory, opens one simulated
 * board on a pseudo-terminal and serves the unit socket with it until signalled. The board
 * supplies the observations, while NoDeviceNodes stands in for the unit's device nodes, so only
 * the queries get real answers. Bad arguments return 2 and a failed start returns 1, each before
 * the board is started. The board is started just before serving and stopped once serving returns.
 */
#include "glowsim/board_command.h"

#include <cstdio>

#include "glowsim/device_backend.h"
#include "glowsim/pty_board.h"
#include "glowsim/unit_claim.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_directory.h"
#include "glowsim/unit_options.h"
#include "glowsim/unit_serving.h"
#include "sim/timed_device.h"

namespace glowsim {
namespace {

// A unit without device nodes: the board is reached through its terminal,
// and the socket serves only the observation queries.
class NoDeviceNodes final : public DeviceBackend {
  public:
    static constexpr int kTargetEnoent = 2;

    // Every file operation fails with the negated error number 2, so an open of a device node
    // through this unit's socket is refused.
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
        // Without a following argument, --behaviour or --boards-dir falls through to the usage
        // branch instead of reading past the end.
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--pty") {
            pty = true;
        } else if (option == "--behaviour" && hasValue) {
            // The behaviour lands in the first board slot, which later supplies both the
            // simulation options and the printed name.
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

    blockStopSignals();
    const std::string directory = unitDirectory();
    StartClaim claim;
    if (!claimUnitDirectoryOrSay(directory, claim)) return 1;
    std::string error;
    const std::string behaviour(behaviourName(options.boards[0]));
    std::unique_ptr<PtyBoard> board =
        PtyBoard::open(sim::optionsFor(options.boards[0]), behaviour, error);
    if (!board) {
        std::fprintf(stderr, "glowsim: %s\n", error.c_str());
        return 1;
    }
    NoDeviceNodes noNodes;
    UnitClock clock;
    board->start();
    const int status = serveUntilSignalled(
        {noNodes, *board, board->mutex(), clock}, options, directory,
        [&](const std::string& error) {
            // The claim is released before anything is printed, on failure and on success alike.
            // On success the path goes out alone as the first line, so a caller can read it.
            claim.release();
            if (!error.empty()) {
                std::fprintf(stderr, "glowsim: %s\n", error.c_str());
                return;
            }
            std::printf("%s\n", board->devicePath().c_str());
            std::printf(
                "glowsim: board (%s) on %s; make it a device node with\n"
                "  ln -s %s /dev/auxuart1\n"
                "glowsim show 1 and glowsim log tell what it took; stop it with glowsim stop\n",
                behaviour.c_str(), board->devicePath().c_str(), board->devicePath().c_str());
            // Flushed at once because stdout may be a pipe, and the command keeps serving long
            // after this.
            std::fflush(stdout);
        });
    board->stop();
    if (status == 0) std::printf("glowsim: board stopped\n");
    return status;
}

}  // namespace glowsim
