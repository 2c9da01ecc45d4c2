// libFuzzer target over the whole request handling, with the display command
// replaced by a recorder, checking what the reply page promises.
//
// Input layout: one byte of settings, then the value of CONTENT_LENGTH up to
// the first newline, then the bytes on standard input.
//   settings bit 0: CONTENT_LENGTH absent
//   settings bits 1-2: how the display command ends (DisplayOutcome order)
//   settings bit 3: standard input hands out one byte per read
//   settings bit 4: every other read is interrupted (EINTR)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "form/clip_text.h"
#include "form/form_request.h"
#include "form/request_body.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "form request fuzzer: %s\n", what);
        std::abort();
    }
}

// Takes `literal` off the front of `rest`.
void expect(std::string_view& rest, std::string_view literal, const char* what) {
    require(rest.substr(0, literal.size()) == literal, what);
    rest.remove_prefix(literal.size());
}

// Takes request-derived text off the front of `rest`, up to `end`, checks
// that no markup byte in it is left unescaped, and returns it unescaped.
std::string takeEscaped(std::string_view& rest, char end) {
    const std::size_t stop = rest.find(end);
    require(stop != std::string_view::npos, "request text runs to the end of the reply");
    std::string_view escaped = rest.substr(0, stop);
    rest.remove_prefix(stop);
    std::string text;
    while (!escaped.empty()) {
        const char c = escaped.front();
        require(c != '<' && c != '>' && c != '"', "markup byte left unescaped");
        if (c != '&') {
            text += c;
            escaped.remove_prefix(1);
            continue;
        }
        static constexpr struct {
            std::string_view entity;
            char byte;
        } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
        bool known = false;
        for (const auto& e : kEntities) {
            if (escaped.substr(0, e.entity.size()) == e.entity) {
                text += e.byte;
                escaped.remove_prefix(e.entity.size());
                known = true;
                break;
            }
        }
        require(known, "ampersand left unescaped");
    }
    return text;
}

// True when `text` splits into whole characters the way the board counts them.
bool endsOnCharacterBoundary(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 2;
    }
    return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned settings = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t newline = rest.find('\n');
    const std::string contentLength(rest.substr(0, newline));
    const std::string_view input =
        newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    const auto outcome = static_cast<DisplayOutcome>((settings >> 1) & 3);

    std::string handedOut;  // every byte the handler read from its input
    bool interruptNext = (settings & 16) != 0;
    int starts = 0;
    std::string startedPoint;
    std::string startedText;

    char* replyData = nullptr;
    std::size_t replySize = 0;
    FormRequest request;
    request.contentLength = (settings & 1) ? nullptr : contentLength.c_str();
    auto readSome = [&](char* buffer, std::size_t want) -> ssize_t {
        if (interruptNext) {
            interruptNext = false;
            errno = EINTR;
            return -1;
        }
        interruptNext = (settings & 16) != 0;
        std::size_t n = std::min(want, input.size() - handedOut.size());
        if ((settings & 8) != 0 && n > 1) {
            n = 1;
        }
        input.copy(buffer, n, handedOut.size());
        handedOut.append(buffer, n);
        return static_cast<ssize_t>(n);
    };
    request.reply = open_memstream(&replyData, &replySize);
    auto recordStart = [&](const char* point, const char* text) {
        ++starts;
        startedPoint = point;
        startedText = text;
        return outcome;
    };
    request.readBody = bodyReaderFor(readSome);
    request.startDisplay = displayStarterFor(recordStart);
    const int status = handleRequest(request);
    std::fclose(request.reply);
    const std::string reply(replyData, replySize);
    std::free(replyData);

    require(handedOut.size() <= static_cast<std::size_t>(kRequestBodyMax), "read past the body");
    if (request.contentLength == nullptr) {
        require(status == 1 && reply == "no contents.\n", "no-contents reply");
        require(handedOut.empty() && starts == 0, "read or started without CONTENT_LENGTH");
        return 0;
    }
    require(status == 0, "exit status of a page");
    require(starts == 1, "display command started once");

    std::string_view page = reply;
    expect(page,
           "Content-type: text/html; charset=EUC-JP\n\n<HTML><HEAD></HEAD><BODY>\nget string : ",
           "head");
    const std::string got = takeEscaped(page, '<');
    require(got == std::string(handedOut.c_str()), "get string is the body up to its first zero");
    expect(page, "<BR>change code EUC : ", "decoded line");
    const std::string decoded = takeEscaped(page, '<');
    require(decoded.size() <= got.size(), "decoding lengthened the body");
    expect(page, "<BR>command : glowsign ", "command line");
    require(!page.empty() && (page[0] == '1' || page[0] == '2'), "output point digit");
    require(startedPoint == std::string(1, page[0]), "output point differs from the command");
    page.remove_prefix(1);
    expect(page, " \"", "opening quote");
    const std::string shown = takeEscaped(page, '"');
    require(shown == startedText, "command line differs from the display text");
    require(startedText.size() <= kDisplayTextMax, "display text over 512 bytes");
    require(endsOnCharacterBoundary(startedText), "display text ends in half a character");
    require(startedText == " " || decoded.find(startedText) != std::string::npos,
            "display text not taken from the decoded body");
    expect(page, "\"<BR>led output : ", "result line");
    expect(page, outcome == DisplayOutcome::Succeeded ? "OK" : "NG", "result");
    expect(page, "<BR></BODY></HTML>\n", "closing line");
    require(page.empty(), "bytes after the closing line");
    return 0;
}
