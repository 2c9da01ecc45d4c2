// Rendering cost against the floor of copying the same glyphs.
//
//   BM_CopyGlyphs      memcpy of the 8,192 image bytes of the text, glyph by
//                      glyph, straight out of the tables
//   BM_ConvFontImage   convFontImage on the same 512-byte EUC-JP/ASCII text,
//                      progress lines included; stdout is swapped for a
//                      stream that discards its bytes during the loop, so the
//                      formatting is measured but no system call is
//   BM_ConvertAndRender  the same without the progress lines: conversion and
//                      makeFontImage on a copy of the text
//
// The counter x_copy of the two render benchmarks is their CPU time per text
// over the copy's (timed on its own, best of seven rounds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "display/code_convert.h"
#include "display/font_image.h"
#include "display/glyph_tables.h"

namespace {

// "Display 表示 OK " in EUC-JP, repeated to exactly 512 bytes; every byte
// renders 16 image bytes, so the image is the full 8,192 bytes.
std::string mixedText() {
    const std::string unit = "Display \xC9\xBD\xBC\xA8 OK \xA4\xB3\xA4\xEC ";
    std::string text;
    while (text.size() + unit.size() <= kMaxTextBytes) {
        text += unit;
    }
    while (text.size() < kMaxTextBytes) {
        text += 'x';
    }
    return text;
}

struct GlyphRef {
    const unsigned char* bytes;
    std::size_t size;
};

std::vector<GlyphRef> glyphsOf(const std::string& text) {
    std::vector<GlyphRef> glyphs;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            glyphs.push_back({singleByteGlyphTable[c], kSingleByteGlyphBytes});
            i += 1;
        } else {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            glyphs.push_back(
                {doubleByteGlyphTable[((c & 0x7F) - 0x21) * kJisRowCount + ((d & 0x7F) - 0x21)],
                 kDoubleByteGlyphBytes});
            i += 2;
        }
    }
    return glyphs;
}

std::size_t copyGlyphs(const std::vector<GlyphRef>& glyphs, unsigned char* image) {
    std::size_t length = 0;
    for (const GlyphRef& glyph : glyphs) {
        std::memcpy(image + length, glyph.bytes, glyph.size);
        length += glyph.size;
    }
    benchmark::DoNotOptimize(image);
    benchmark::ClobberMemory();
    return length;
}

// Thread CPU time in nanoseconds: other processes on a loaded machine do not
// count against either side of the ratio.
double cpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The copy's time per text, best of a few timed rounds, for the ratios.
double copyNanosecondsPerText() {
    static const double best = [] {
        const std::vector<GlyphRef> glyphs = glyphsOf(mixedText());
        std::vector<unsigned char> image(kImageBufferSize);
        constexpr int kCopies = 20000;
        double fastest = 1e300;
        for (int round = 0; round < 7; ++round) {
            const double start = cpuNanoseconds();
            for (int i = 0; i < kCopies; ++i) {
                copyGlyphs(glyphs, image.data());
            }
            fastest = std::min(fastest, (cpuNanoseconds() - start) / kCopies);
        }
        return fastest;
    }();
    return best;
}

// Adds the counter x_copy: CPU time per text over the copy's.
void reportRatio(benchmark::State& state, double start) {
    const double spent = cpuNanoseconds() - start;
    state.counters["x_copy"] =
        spent / static_cast<double>(state.iterations()) / copyNanosecondsPerText();
}

void BM_CopyGlyphs(benchmark::State& state) {
    const std::vector<GlyphRef> glyphs = glyphsOf(mixedText());
    std::vector<unsigned char> image(kImageBufferSize);
    std::size_t length = 0;
    for (auto _ : state) {
        length = copyGlyphs(glyphs, image.data());
    }
    if (length != kImageBufferSize) {
        state.SkipWithError("the text does not fill the image");
    }
}

ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

// Points stdout at a stream that drops everything, for the life of the object.
class SilencedStdout {
  public:
    SilencedStdout() {
        std::fflush(stdout);
        saved_ = stdout;
        sink_ =
            fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, discard, nullptr, nullptr});
        if (sink_ != nullptr) {
            std::setvbuf(sink_, nullptr, _IOFBF, 1 << 16);
            stdout = sink_;
        }
    }
    ~SilencedStdout() {
        if (sink_ != nullptr) {
            stdout = saved_;
            std::fclose(sink_);
        }
    }
    bool ok() const { return sink_ != nullptr; }

  private:
    FILE* saved_ = nullptr;
    FILE* sink_ = nullptr;
};

void BM_ConvFontImage(benchmark::State& state) {
    const std::string text = mixedText();
    std::vector<unsigned char> image(kImageBufferSize);
    int length = 0;
    {
        SilencedStdout silenced;
        if (!silenced.ok()) {
            state.SkipWithError("no discarding stream");
            return;
        }
        copyNanosecondsPerText();
        const double start = cpuNanoseconds();
        for (auto _ : state) {
            length = convFontImage(text.c_str(), image.data());
            benchmark::DoNotOptimize(image.data());
        }
        reportRatio(state, start);
    }
    if (length != kImageBufferSize) {
        state.SkipWithError("unexpected image length");
    }
}

void BM_ConvertAndRender(benchmark::State& state) {
    const std::string text = mixedText();
    std::vector<unsigned char> textBuffer(kTextBufferSize);
    std::vector<unsigned char> image(kImageBufferSize);
    int length = 0;
    copyNanosecondsPerText();
    const double start = cpuNanoseconds();
    for (auto _ : state) {
        std::memcpy(textBuffer.data(), text.c_str(), text.size() + 1);
        convToJis(textBuffer.data());
        length = makeFontImage(textBuffer.data(), image.data());
        benchmark::DoNotOptimize(image.data());
    }
    reportRatio(state, start);
    if (length != kImageBufferSize) {
        state.SkipWithError("unexpected image length");
    }
}

}  // namespace

BENCHMARK(BM_CopyGlyphs);
BENCHMARK(BM_ConvFontImage);
BENCHMARK(BM_ConvertAndRender);
BENCHMARK_MAIN();
