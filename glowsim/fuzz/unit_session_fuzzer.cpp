// libFuzzer target over the unit server's request handling: three clients'
// sessions on one loopback device, fed byte streams in any order and pieces.
// Whatever they send, each gets well-framed replies or the end of its
// session, nothing is left open once they are gone, and a well-behaved
// client is served afterwards.
//
// Input layout: a script of steps, each one byte `step` and its operands.
//   client = step % 3, action = (step / 3) % 4
//   action 0, 1: one byte n, then up to n bytes the client sends
//   action 2:    the client takes every reply byte waiting for it
//   action 3:    the client hangs up (its next bytes start a new connection)
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "glowsim/testing/loopback_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_session.h"
#include "glowsim/wire_protocol.h"

namespace glowsim {
namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "unit session fuzzer: %s\n", what);
        std::abort();
    }
}

struct FuzzClient {
    std::unique_ptr<UnitSession> session;
    std::vector<unsigned char> replies;  // received, not yet parsed
};

// Takes the session's waiting replies and checks that they are whole
// replies: a header and exactly the payload it announces.
void takeReplies(FuzzClient& client) {
    const std::span<const unsigned char> bytes = client.session->pending();
    client.replies.insert(client.replies.end(), bytes.begin(), bytes.end());
    client.session->sent(bytes.size());
    require(client.session->pending().empty(), "sent replies are still pending");
    while (client.replies.size() >= sizeof(ReplyHeader)) {
        ReplyHeader header;
        std::memcpy(&header, client.replies.data(), sizeof header);
        require(header.payloadLength <= kMaxTransferBytes, "reply payload beyond the limit");
        require(header.result >= -4095 && header.result <= std::int64_t{kMaxTransferBytes},
                "reply result is neither a count nor an error number");
        const std::size_t whole = sizeof header + header.payloadLength;
        require(client.replies.size() >= whole, "reply shorter than its header announces");
        client.replies.erase(client.replies.begin(),
                             client.replies.begin() + static_cast<long>(whole));
    }
    require(client.replies.empty(), "a reply was cut short");
}

void checkState(const UnitSession& session) {
    const std::size_t wanted = session.wanted();
    require(wanted <= kMaxTransferBytes, "a session wants more than one request");
    if (session.over()) require(wanted == 0, "a finished session still takes bytes");
    if (!session.pending().empty()) require(wanted == 0, "a session reads past its reply");
}

// One whole exchange of a client that follows the protocol.
ReplyHeader exchange(UnitSession& session, RequestHeader request,
                     std::span<const unsigned char> payload = {}) {
    const auto* head = reinterpret_cast<const unsigned char*>(&request);
    session.receive(std::span<const unsigned char>(head, sizeof request));
    session.receive(payload);
    const std::span<const unsigned char> bytes = session.pending();
    require(bytes.size() >= sizeof(ReplyHeader), "a well-formed request got no reply");
    ReplyHeader reply;
    std::memcpy(&reply, bytes.data(), sizeof reply);
    session.sent(bytes.size());
    return reply;
}

void checkAWellBehavedClientIsServed(LoopbackBackend& backend, std::mutex& unitMutex,
                                     const UnitClock& clock) {
    for (std::uint64_t minor : {0, 1}) {
        UnitSession session(backend, backend, unitMutex, clock);
        RequestHeader request{};
        request.op = UnitOp::Open;
        request.count = minor;
        require(exchange(session, request).result == static_cast<std::int64_t>(minor),
                "a free point does not open");
        request.op = UnitOp::Write;
        request.count = 3;
        request.flags = kCallerMemoryAccessible;
        const unsigned char text[] = {'a', 'b', 'c'};
        require(exchange(session, request, text).result == 3, "a write is not taken");
        request.op = UnitOp::Release;
        require(exchange(session, request).result == 0, "a release is not answered");
        require(session.over(), "a released session goes on");
    }
}

}  // namespace
}  // namespace glowsim

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glowsim;
    LoopbackBackend backend;
    std::mutex unitMutex;
    UnitClock clock;
    std::array<FuzzClient, 3> clients;
    std::span<const std::uint8_t> script(data, size);

    while (!script.empty()) {
        const std::uint8_t step = script[0];
        script = script.subspan(1);
        FuzzClient& client = clients[step % clients.size()];
        switch ((step / clients.size()) % 4) {
            case 0:
            case 1: {
                std::size_t length = 0;
                if (!script.empty()) {
                    length = std::min<std::size_t>(script[0], script.size() - 1);
                    script = script.subspan(1);
                }
                if (!client.session) {
                    client.session =
                        std::make_unique<UnitSession>(backend, backend, unitMutex, clock);
                    client.replies.clear();
                }
                client.session->receive(script.first(length));
                script = script.subspan(length);
                checkState(*client.session);
                break;
            }
            case 2:
                if (client.session) takeReplies(client);
                break;
            default:
                client.session.reset();
                break;
        }
    }
    for (FuzzClient& client : clients) {
        if (client.session) takeReplies(client);
        client.session.reset();
    }
    require(!backend.isOpen(0) && !backend.isOpen(1), "a point is left open after its client");
    checkAWellBehavedClientIsServed(backend, unitMutex, clock);
    return 0;
}
