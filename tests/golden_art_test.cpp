// Glyphs as glowpreview draws them, against expected block art in golden/.
// Set GLOW_UPDATE_GOLDEN=1 to rewrite the expected files from the current
// output (then review the diff before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace {

struct GoldenCase {
    const char* name;
    std::string text;  // as glowsign takes it: EUC-JP, Shift_JIS, ISO-2022-JP or ASCII
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(GoldenArt, Glyphs) {
    const GoldenCase cases[] = {
        {"letter_A", "A"},
        {"yen", "\\"},
        {"hiragana_a", "\xA4\xA2"},               // EUC-JP
        {"kanji_kan", "\x8A\xBF"},                // Shift_JIS, JIS 0x3441
        {"circled_one", "\x87\x40"},              // code page 932 row 13
        {"row89_kanji", "\xED\x40"},              // code page 932 row 89
        {"placeholder", "\x1B$B\x29\x21\x1B(B"},  // unassigned cell, ISO-2022-JP
        {"mixed_line", "A\xA4\xA2\\1"},           // EUC-JP with letters
    };
    const bool update = std::getenv("GLOW_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& c : cases) {
        const ProgramRun run = runProgram(GLOWPREVIEW_PATH, {"--width", "64", c.text});
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        const std::string path = std::string(GOLDEN_DIR) + "/" + c.name + ".txt";
        if (update) {
            std::ofstream(path, std::ios::binary) << run.out;
            continue;
        }
        EXPECT_EQ(run.out, readFile(path)) << c.name << " differs from " << path;
    }
}

TEST(Glowpreview, ProgressLinesStayOutOfTheRawImage) {
    const ProgramRun run = runProgram(GLOWPREVIEW_PATH, {"--raw", "A\xA4\xA2"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.size(), 48u);
    EXPECT_EQ(run.out.find("convFontImage"), std::string::npos);
    EXPECT_EQ(run.err.rfind("convFontImage in\n", 0), 0u) << run.err;
}

TEST(Glowpreview, RawImageIsCutLikeGlowsign) {
    const ProgramRun run = runProgram(GLOWPREVIEW_PATH, {"--raw", std::string(600, 'W')});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.size(), 8192u);
}

TEST(Glowpreview, BadCommandLines) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--png"}, {"--width", "0", "A"}, {"--width", "x", "A"}, {"A", "B"}, {"--bogus", "A"},
    };
    for (const auto& args : cases) {
        const ProgramRun run = runProgram(GLOWPREVIEW_PATH, args);
        EXPECT_EQ(run.exitStatus, 2) << args.size();
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
