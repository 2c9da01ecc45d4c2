// What the simulated unit shows of itself besides its device nodes.
//
//   log()          the kernel log, its lines as the module wrote them, followed
//                  by each board's protocol events
//   board(point)   the last image board 1 or 2 received, with its counters
//
// Like DeviceBackend, calls are serialised by the unit's one mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glowsim {

struct BoardSnapshot {
    std::vector<unsigned char> image;  // the last image received, empty before the first
    std::uint64_t imagesReceived = 0;  // frames taken and acknowledged
    std::uint64_t lastReceivedNs = 0;  // simulated time of the last one
    std::string behaviour;             // the behaviour the board was started with
};

class UnitObservation {
  public:
    virtual ~UnitObservation() = default;

    virtual std::string log() = 0;
    virtual BoardSnapshot board(int point) = 0;
};

}  // namespace glowsim
