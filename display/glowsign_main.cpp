// glowsign OUT_POINT TEXT: puts TEXT on the indicator board at output point 1 or 2.
#include <csignal>

#include "display/run_sequence.h"

int main(int argc, char** argv) {
    // The progress lines are only a report: when whoever reads them has gone
    // (a closed pipe, a web server that closed the handler's error output),
    // the write fails and the run goes on, so the exit status stays the
    // board's.
    std::signal(SIGPIPE, SIG_IGN);
    return runGlowsign(argc, argv);
}
