// An indicator board on a pseudo-terminal: the board model answering any
// program that opens the terminal's slave side as its serial port, the
// display command among them, with no hardware and no driver.
//
//   PtyBoard::open(options, behaviourName, error)   makes the pseudo-terminal;
//       nullptr and the reason in error when it cannot
//   devicePath()   the slave side, e.g. "/dev/pts/3"
//   start()        runs the board on a thread of its own, on the wall clock
//   stop()         stops and joins it (the destructor does too)
//   mutex()        serialises the observation calls below with the board
//   board(1), log()   the board's last image and counters, its protocol events
//   lineUps(), unheardBytes()   how often the board's line came up; bytes it
//       could not hear because the line was not at its settings
//
// A pseudo-terminal has no modem lines and no line rate of its own, so the
// board reads the slave's settings instead (the master sees the slave's
// termios) and takes the configuration of the port for the raising of DTR on
// the unit. Its line comes up when the slave runs raw at the board's rate,
// 57,600 bit/s, 8 data bits, no parity, 1 stop bit, no flow control, and only
// after the port has been set afresh: the slave's receive side flushed (the
// packet-mode TIOCPKT_FLUSHREAD status), as a program setting the line with
// TCSAFLUSH does after every open. Announcing only then means the ready byte
// reaches the port after that flush, never before it. The slave's last close
// (the master reads EIO) takes the line down, as the release of the port does
// on the unit. Bytes sent while the line is not up are not heard; the board's
// replies are written when the model schedules them, each batch in one write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "glowsim/unit_observation.h"
#include "sim/indicator_board.h"

namespace glowsim {

class PtyBoard final : public UnitObservation {
  public:
    static std::unique_ptr<PtyBoard> open(const sim::IndicatorBoardOptions& options,
                                          const std::string& behaviourName, std::string& error);
    ~PtyBoard() override;
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    void start();
    void stop();

    std::mutex& mutex() { return mutex_; }
    // Board 1 is this board; any other point is a board that never took an image.
    BoardSnapshot board(int point) override;
    std::string log() override;
    int lineUps() const { return lineUps_; }
    int unheardBytes() const { return unheardBytes_; }

  private:
    PtyBoard(int master, int stopRead, int stopWrite, std::string devicePath,
             const sim::IndicatorBoardOptions& options, std::string behaviourName);

    void run();
    std::int64_t nowMicros() const;
    // Takes everything the master has to read: the slave's bytes and status.
    void readMaster(std::int64_t now);
    bool slaveAtBoardSettings() const;
    void lineDown(std::int64_t now);
    void sendDueReplies(std::int64_t now);
    // Milliseconds until the pump must look again; -1 for "only when woken".
    int pollTimeoutMillis(std::int64_t now) const;

    int master_;
    int stopRead_;
    int stopWrite_;
    std::string devicePath_;
    std::string behaviourName_;
    std::mutex mutex_;
    sim::IndicatorBoard board_;
    std::thread thread_;
    std::int64_t startNs_;
    bool slaveClosed_ = false;
    bool awaitingSettings_ = false;
    bool lineUp_ = false;
    int lineUps_ = 0;
    int unheardBytes_ = 0;
    std::uint64_t lastReceivedNs_ = 0;
    int imagesSeen_ = 0;
};

}  // namespace glowsim
