// One client connection of the unit's server, as protocol only (messages in
// wire_protocol.h): the server hands it the bytes that arrived and sends the
// bytes it queues, so that the server, tests and the fuzz target drive the
// same code, and no client can hold the server's only thread.
//
//   wanted()          how many bytes the session takes next: the rest of the
//                     request under way; 0 while a reply waits to be sent, and
//                     once the session is over
//   receive(bytes)    takes bytes the client sent, any amount, and serves every
//                     request they complete, queueing the replies
//   pending()         reply bytes not yet sent; sent(n) drops the first n
//   idle()            true only between requests on an open file, with nothing
//                     to send: the one state a client may keep for as long as
//                     it likes (as a process holds a device open); a server
//                     limits the time spent in every other state
//   over()            the protocol has ended (after Release, a query, a failed
//                     open or a refused request): close once pending() is empty
//
// A Write announcing more than kMaxTransferBytes is refused with EINVAL and
// ends the session, rather than leaving its payload to be read as requests.
// Unknown operations get EINVAL. A session that ends, however it ends,
// releases the file it opened.
//
// Every backend and observation call runs under unitMutex after advancing the
// backend to the clock, so the driver's code sees one caller at a time, as on
// a uniprocessor kernel, and the hardware is up to date when it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "glowsim/device_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_observation.h"
#include "glowsim/wire_protocol.h"

namespace glowsim {

class UnitSession {
  public:
    UnitSession(DeviceBackend& backend, UnitObservation& observation, std::mutex& unitMutex,
                const UnitClock& clock);
    ~UnitSession();
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    std::size_t wanted() const;
    void receive(std::span<const unsigned char> bytes);
    std::span<const unsigned char> pending() const;
    void sent(std::size_t count);
    bool idle() const;
    bool over() const { return stage_ == Stage::Over; }

  private:
    enum class Stage { FirstRequest, OpenFile, Over };

    // Takes what the request under way still needs from bytes; true once the
    // request (header and, for Write, its payload) is complete.
    bool take(std::span<const unsigned char>& bytes);
    void serveFirst();
    void serveOnOpenFile();
    void answerQuery();
    void reply(const ReplyHeader& header, const void* payload = nullptr);
    void refuse();
    void releaseFile();
    void finishRequest();

    DeviceBackend& backend_;
    UnitObservation& observation_;
    std::mutex& unitMutex_;
    const UnitClock& clock_;

    Stage stage_ = Stage::FirstRequest;
    int file_ = -1;
    RequestHeader request_{};
    std::size_t headerBytes_ = 0;         // of request_, received so far
    std::vector<unsigned char> payload_;  // a Write's bytes, received so far
    std::vector<unsigned char> output_;
    std::size_t outputSent_ = 0;
};

}  // namespace glowsim
