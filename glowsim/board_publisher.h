// Puts the boards' last images where the web server serves them: for point n,
// DIR/boardN.png (the image as round LED dots, a long strip wrapped; a dark
// band while the board shows nothing) and DIR/boardN.json (behaviour, images
// received, last length, time). A thread looks at both boards a few times a
// second and rewrites a board's files when it has taken a new image; each file
// is replaced by a rename, so a reader never sees half of one.
//
//   BoardPublisher(observation, unitMutex, options)   publishes into
//       options.boardsDirectory until destroyed; does nothing when it is empty
//   boardStatusJson(point, behaviour, snapshot, wallTime)   the status text
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "glowsim/unit_observation.h"
#include "glowsim/unit_options.h"

namespace glowsim {

std::string boardStatusJson(int point, std::string_view behaviour, const BoardSnapshot& snapshot,
                            const std::string& wallTime);

class BoardPublisher {
  public:
    BoardPublisher(UnitObservation& observation, std::mutex& unitMutex, const UnitOptions& options);
    ~BoardPublisher();
    BoardPublisher(const BoardPublisher&) = delete;
    BoardPublisher& operator=(const BoardPublisher&) = delete;

  private:
    void run();
    bool publish(int point, const BoardSnapshot& snapshot);

    UnitObservation& observation_;
    std::mutex& unitMutex_;
    UnitOptions options_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace glowsim
