/*
 * Tests the body length rules and readBody against a scripted reader. ScriptedInput hands out
 * bytes in fixed-size pieces, optionally interrupted or failing, and its offset shows exactly how
 * far readBody read.
 */
#include "form/request_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "0x20" gives 0 because base-10 parsing stops at the x after reading a zero. Any value above 2048
// clamps to 2048, and any negative value clamps to 0, even one past the 32-bit range.
TEST(BodyLengthFromContentLength, DecimalRulesClampedToTheBody) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"0", 0},       {"17", 17},           {"  \t42", 42},
        {"+42", 42},    {"42abc", 42},        {"4 2", 4},
        {"", 0},        {"abc", 0},           {"+", 0},
        {"0x20", 0},    {"2048", 2048},       {"2049", 2048},
        {"5000", 2048}, {"2147483647", 2048}, {"99999999999999999999999", 2048},
        {"-1", 0},      {"-5000", 0},         {"-99999999999999999999999", 0},
        {" -0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bodyLengthFromContentLength(c.value), c.expected) << '"' << c.value << '"';
    }
}

// Serves `input` in pieces of at most `chunk` bytes, failing with EINTR before
// every piece when `interrupt` is set, and counts every byte handed out.
struct ScriptedInput {
    std::string input;
    std::size_t chunk;
    bool interrupt = false;
    std::size_t offset = 0;
    bool interruptedLast = false;
    int failWith = 0;  // errno of a failure once the input is used up; 0 for end of input

    ssize_t operator()(char* buffer, std::size_t size) {
        // With interrupt set, calls alternate: every piece of data comes only after one EINTR
        // failure.
        if (interrupt && !interruptedLast) {
            interruptedLast = true;
            errno = EINTR;
            return -1;
        }
        interruptedLast = false;
        // The failure comes only once all input is used up, so the bytes already handed out still
        // count.
        if (offset == input.size() && failWith != 0) {
            errno = failWith;
            return -1;
        }
        const std::size_t n = std::min({size, chunk, input.size() - offset});
        std::memcpy(buffer, input.data() + offset, n);
        offset += n;
        return static_cast<ssize_t>(n);
    }
};

TEST(ReadBody, ContinuesShortAndInterruptedReadsUpToTheLength) {
    const std::string input(3000, 'x');
    // A chunk of 4096 exceeds the requested size, so readBody's size argument is what limits each
    // piece.
    for (std::size_t chunk : {1u, 7u, 4096u}) {
        for (bool interrupt : {false, true}) {
            ScriptedInput source{input, chunk, interrupt};
            char body[kRequestBodyMax + 1];
            const int got = readBody(std::ref(source), body, 2048);
            EXPECT_EQ(got, 2048) << chunk << interrupt;
            // Stopping at 2048 of the 3000 available bytes shows that nothing past the length was
            // read.
            EXPECT_EQ(source.offset, 2048u) << "read past the announced length";
            EXPECT_EQ(std::strlen(body), 2048u);
        }
    }
}

TEST(ReadBody, FewerBytesThanAnnouncedIsWhatArrived) {
    for (int failWith : {0, EIO}) {
        // Nine bytes arrive in pieces of 4 with interruptions. Both a plain end of input and EIO
        // leave exactly those 9 bytes.
        ScriptedInput source{"PORT=2&IN", 4, true};
        source.failWith = failWith;
        char body[kRequestBodyMax + 1];
        EXPECT_EQ(readBody(std::ref(source), body, 100), 9);
        EXPECT_STREQ(body, "PORT=2&IN");
    }
}

TEST(ReadBody, ZeroLengthReadsNothing) {
    ScriptedInput source{"PORT=2", 16};
    // The stale content shows that even a zero-length read terminates the buffer at its first
    // byte.
    char body[kRequestBodyMax + 1] = "stale";
    EXPECT_EQ(readBody(std::ref(source), body, 0), 0);
    EXPECT_EQ(source.offset, 0u);
    EXPECT_STREQ(body, "");
}

}  // namespace
