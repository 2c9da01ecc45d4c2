// The request handling in-process, with the display command replaced by a
// recording starter: what is started, and how its outcome is reported.
#include "form/form_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Everything one handled request left behind, for the assertions.
struct Reply {
    int status = -1;
    std::string text;
    // Counts calls to the body reader, so a test can prove the body was never read.
    int bodyReads = 0;
    // One entry per display start: the output point, then the text.
    std::vector<std::vector<std::string>> starts;
};

// Runs handleRequest in-process, serving `body` from memory, collecting the reply in a memory
// stream and answering every display start with `outcome`.
Reply handle(const char* contentLength, const std::string& body, DisplayOutcome outcome) {
    Reply result;
    std::size_t offset = 0;
    char* data = nullptr;
    std::size_t size = 0;
    FormRequest request;
    request.contentLength = contentLength;
    // Hands out the body from `offset` on; once it is used up, each call returns 0, the end of
    // input.
    auto readSome = [&](char* buffer, std::size_t want) -> ssize_t {
        ++result.bodyReads;
        const std::size_t n = std::min(want, body.size() - offset);
        body.copy(buffer, n, offset);
        offset += n;
        return static_cast<ssize_t>(n);
    };
    // open_memstream grows a malloc'd buffer, and data and size are valid only after a flush or
    // close.
    request.reply = open_memstream(&data, &size);
    auto recordStart = [&](const char* point, const char* text) {
        result.starts.push_back({point, text});
        return outcome;
    };
    request.readBody = bodyReaderFor(readSome);
    request.startDisplay = displayStarterFor(recordStart);
    result.status = handleRequest(request);
    // Closing first makes data and size final before the reply is copied; freeing it is the
    // caller's task.
    std::fclose(request.reply);
    result.text.assign(data, size);
    std::free(data);
    return result;
}

TEST(HandleRequest, AbsentContentLengthReadsAndStartsNothing) {
    // The body is present but must go unread, because the length is absent.
    const Reply reply = handle(nullptr, "PORT=2&INPUT=x", DisplayOutcome::Succeeded);
    EXPECT_EQ(reply.status, 1);
    EXPECT_EQ(reply.text, "no contents.\n");
    EXPECT_EQ(reply.bodyReads, 0);
    EXPECT_TRUE(reply.starts.empty());
}

TEST(HandleRequest, OnlySuccessIsReportedOk) {
    const struct {
        DisplayOutcome outcome;
        const char* line;
    } cases[] = {
        {DisplayOutcome::Succeeded, "led output : OK<BR>"},
        {DisplayOutcome::Failed, "led output : NG<BR>"},
        {DisplayOutcome::Killed, "led output : NG<BR>"},
        {DisplayOutcome::NotStarted, "led output : NG<BR>"},
    };
    for (const auto& c : cases) {
        // "14" is the byte count of "PORT=2&INPUT=x", so the whole body is read.
        const Reply reply = handle("14", "PORT=2&INPUT=x", c.outcome);
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(
            reply.text,
            std::string("Content-type: text/html; charset=EUC-JP\n\n<HTML><HEAD></HEAD><BODY>\n"
                        "get string : PORT=2&amp;INPUT=x<BR>"
                        "change code EUC : PORT=2&amp;INPUT=x<BR>"
                        "command : glowsign 2 \"x\"<BR>") +
                c.line + "</BODY></HTML>\n");
        ASSERT_EQ(reply.starts.size(), 1u);
        // The byte after "PORT=" is '2', and the text runs from after "INPUT=" to the body's end,
        // giving "x".
        EXPECT_EQ(reply.starts[0], (std::vector<std::string>{"2", "x"}));
    }
}

}  // namespace
