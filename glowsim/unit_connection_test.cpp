// The listener check every client makes before it sends a byte. Another
// user's listener cannot be made without privilege, so the check is shown
// against this user's own socket and a uid it does not run as.
#include "glowsim/unit_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace glowsim {
namespace {

TEST(UnitConnection, AListenerRunningAsAnotherUserIsRefused) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::string refusal;
    EXPECT_TRUE(listenerIsUser(ends[0], getuid(), refusal)) << refusal;
    const uid_t stranger = getuid() + 1;
    EXPECT_FALSE(listenerIsUser(ends[0], stranger, refusal));
    EXPECT_EQ(refusal, "the process serving it runs as uid " + std::to_string(getuid()) +
                           ", not as you (uid " + std::to_string(stranger) + ")");
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
}  // namespace glowsim
