/*
 * Checks the escaping routines by writing into an open_memstream buffer and comparing bytes. The
 * four markup characters become entities, while apostrophes, backslashes, EUC-JP bytes and the
 * escape byte pass unchanged.
 */
#include "form/html_escape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string escaped(const char* text) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    writeEscaped(out, text);
    // The memstream's data and size are final only after fclose, so the result is read afterwards.
    std::fclose(out);
    std::string result(data, size);
    std::free(data);
    return result;
}

TEST(WriteEscaped, EscapesTheFourMarkupBytesOnly) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"a&b", "a&amp;b"},
        {"&amp;", "&amp;amp;"},
        {"it's \\ fine", "it's \\ fine"},
        {"\xa4\xb3\xa4\xf3 \x1b$B", "\xa4\xb3\xa4\xf3 \x1b$B"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escaped(c.input), c.expected) << c.input;
    }
}

// The display command's lines reach the page as counted bytes; a zero byte
// among them does not end them.
TEST(WriteEscapedBytes, CountsBytesAndPassesAZeroByte) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    const char bytes[] = {'a', '\0', '<', 'b', '"'};
    // Writes only 4 of the 5 bytes: the count, not the zero byte, ends the write, and the trailing
    // quotation mark is left out.
    writeEscapedBytes(out, bytes, 4);
    std::fclose(out);
    EXPECT_EQ(std::string(data, size), std::string("a\0&lt;b", 7));
    std::free(data);
}

}  // namespace
