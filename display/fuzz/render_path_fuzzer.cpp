// libFuzzer target over the display command's render path: code detection,
// conversion to JIS text and the font image, as convFontImage runs them on
// the text of a command line.
//
// Input: the text's bytes; a NUL ends the text, as it ends a command-line
// argument. Checks, beside what ASan and UBSan see (the image goes into a heap
// block of exactly kImageBufferSize bytes, so a write past it or a read
// outside a glyph table is caught):
//   - the image is at most 8,192 bytes and a whole number of 16-byte halves
//     of a glyph (8 columns of 2 bytes);
//   - the converted text holds no NUL before its end, so no character of the
//     text is lost to the conversion, and it fits the 3n + 4 bytes of growth;
//   - the image is the rendering of that converted text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/code_convert.h"
#include "display/font_image.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "render path fuzzer: %s\n", what);
        std::abort();
    }
}

// convFontImage prints its progress lines; nobody reads them here.
bool silenceStandardOutput() { return std::freopen("/dev/null", "w", stdout) != nullptr; }

constexpr unsigned char kUnwritten = 0xFF;

// Converts the first 512 bytes of text as convFontImage does, into a buffer
// whose bytes behind the text are marked unwritten; returns the converted
// text's length after checking that its terminator is the last byte written.
std::size_t convertAndCheck(const char* text, std::size_t length, unsigned char* buffer) {
    const std::size_t kept = length < kMaxTextBytes ? length : kMaxTextBytes;
    std::memset(buffer, kUnwritten, kTextBufferSize);
    std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
    convToJis(buffer);
    // The converters write the terminator last; every byte before it is
    // text. (A kept text with bytes of 0xFF ends in its own terminator.)
    std::size_t end = kTextBufferSize - 1;
    while (end > 0 && buffer[end] == kUnwritten) --end;
    require(buffer[end] == '\0', "converted text has no terminator where its writing ended");
    require(std::strlen(reinterpret_cast<const char*>(buffer)) == end,
            "a NUL inside the converted text cuts it short");
    require(end <= 3 * kept + 4, "converted text grew by more than 3n + 4 bytes");
    return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = silenceStandardOutput();
    require(silenced, "cannot send standard output to /dev/null");

    const auto* bytes = reinterpret_cast<const char*>(data);
    const std::size_t length = strnlen(bytes, size);
    const auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), bytes, length);
    text[length] = '\0';

    const auto image = std::make_unique<unsigned char[]>(kImageBufferSize);
    const int imageLength = convFontImage(text.get(), image.get());
    require(imageLength >= 0 && imageLength <= kImageBufferSize, "image length out of bounds");
    require(imageLength % 16 == 0, "image length is not whole 8-column glyph halves");

    static unsigned char converted[kTextBufferSize];
    convertAndCheck(text.get(), length, converted);
    const auto again = std::make_unique<unsigned char[]>(kImageBufferSize);
    require(makeFontImage(converted, again.get()) == imageLength &&
                std::memcmp(again.get(), image.get(), static_cast<std::size_t>(imageLength)) == 0,
            "the image is not the rendering of the converted text");
    return 0;
}
