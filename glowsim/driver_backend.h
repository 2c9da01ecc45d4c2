// The simulated unit glowsim serves: the auxuart module's own code on the host
// platform layer (module loaded with the chosen board variant, GPIO set up,
// kernel log captured), the two simulated UARTs, and an indicator board on
// each UART's line, fed at the line speed the driver programs.
//
//   DriverBackend::load(options, error)   loads the module; null with the reason
//                                      when the load fails
//   unload()                           the module's unload sequence
//
// As a DeviceBackend it is the unit's device nodes (minor 0 and 1); as a
// UnitObservation it shows the kernel log, the boards' protocol events and
// their last images. Not thread-safe: the caller holds the unit's mutex
// around every call but log(), which also makes the driver's code
// single-threaded, as kernel code on a uniprocessor. Only one may exist in a
// process.
//
// The kernel log and each board's events are kept to a bounded size, the
// oldest lines going first (UnitOptions::logKib, and half of it per board): a
// unit that runs for days, or is sent a flood of bad requests, keeps the
// newest lines and says how many went.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "glowsim/bounded_log.h"
#include "glowsim/device_backend.h"
#include "glowsim/simulated_unit.h"
#include "glowsim/unit_observation.h"
#include "glowsim/unit_options.h"
#include "sim/board_line.h"
#include "sim/indicator_board.h"

namespace glowsim {

class DriverBackend final : public DeviceBackend, public UnitObservation {
  public:
    static std::unique_ptr<DriverBackend> load(const UnitOptions& options, std::string& error);
    ~DriverBackend() override;
    void unload();

    int openMinor(int minor) override;
    void release(int file) override;
    long read(int file, unsigned char* buffer, std::size_t count) override;
    long write(int file, const unsigned char* bytes, std::size_t count) override;
    long ioctl(int file, unsigned long request, UserWord& word) override;
    void advanceTo(std::uint64_t nanoseconds) override;
    std::uint64_t nextEventNs() const override;

    std::string log() override;
    BoardSnapshot board(int point) override;

  private:
    explicit DriverBackend(const UnitOptions& options);

    // Notes images the boards have taken since last asked, at the unit's
    // present time, and collects the log lines written since.
    void noteNewImages();
    // Moves new kernel log lines, rule breaks and board events into the
    // bounded logs.
    void collectLog();

    struct OutputPoint {
        OutputPoint(sim::Uart16550& uart, const sim::IndicatorBoardOptions& boardOptions)
            : board(boardOptions), line(uart, board) {}
        sim::IndicatorBoard board;
        sim::BoardLine line;
        int imagesSeen = 0;
        std::uint64_t lastImageNs = 0;
    };

    UnitOptions options_;
    SimulatedUnit unit_;
    std::array<std::unique_ptr<OutputPoint>, 2> points_;
    BoundedLog kernelLog_;
    std::array<BoundedLog, 2> boardLogs_;
    std::size_t violationsSeen_ = 0;
};

}  // namespace glowsim
