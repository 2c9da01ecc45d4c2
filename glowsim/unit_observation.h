// What the simulated unit shows of itself besides its device nodes.
//
//   log()          the kernel log, its lines as the module wrote them, followed
//                  by each board's protocol events; bounded in size, with a
//                  line saying how many lines were dropped where the oldest
//                  went to make room
//   board(point)   the last image board 1 or 2 received, with its counters
//
// board() is called under the unit's one mutex, like DeviceBackend. log() is
// called without it: the log has a lock of its own, so that reading it out
// never holds up the unit.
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
