// The glowsign binary as its callers see it: arguments, lines, exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"

namespace {

// The two lines printUsage writes to standard output, byte for byte; every rejected argument list
// must print exactly these and nothing else.
const std::string kUsage =
    "Usage:   glowsign out_point=(1or2) display_string\n"
    "example: glowsign 1 \"ABCDEFG\"\n";

// Runs the built binary at GLOWSIGN_PATH with args as argv[1] onward and hands back its standard
// output, standard error and exit status.
ProgramRun glowsign(const std::vector<std::string>& args) {
    return runProgram(GLOWSIGN_PATH, args);
}

TEST(Glowsign, BadArgumentsPrintUsageAndRenderNothing) {
    // Argument counts other than two fail the argc != 3 check (the program name counts). The rest
    // fail the point check: "" has the terminating NUL as first character, giving '\0' - '0' =
    // -48, and " 1" gives ' ' - '0' = -16, neither of them 1 or 2.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"1"}, {"1", "A", "B"}, {"0", "A"}, {"3", "A"}, {"a", "A"}, {"", "A"}, {" 1", "A"},
    };
    for (const auto& args : cases) {
        const ProgramRun run = glowsign(args);
        // Labels a failure with the first argument, or "(none)" when the list is empty.
        const std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(run.exitStatus, 1) << shown << " / " << args.size() << " args";
        EXPECT_EQ(run.out, kUsage) << shown << " / " << args.size() << " args";
        EXPECT_EQ(run.err, "") << shown;
    }
}

// Past the argument check; which node each one opens is shown in-process
// against the device stand-in (run_sequence_transfer_test.cpp).
TEST(Glowsign, OnlyTheFirstCharacterOfThePointCounts) {
    // "1x" and "12" give '1' - '0' = 1 and "2abc" gives 2, so each passes the check and the run
    // starts rendering; what follows depends on the machine's device nodes and is not compared.
    for (const std::string point : {"1", "2", "1x", "12", "2abc"}) {
        const ProgramRun run = glowsign({point, "A"});
        // rfind from position 0 can only match at the very start, so a result of 0 means the
        // output begins with the render's first line.
        EXPECT_EQ(run.out.rfind("convFontImage in\n", 0), 0u) << point << ":\n" << run.out;
        EXPECT_EQ(run.err, "") << point;
    }
}

// One text argument and the lines it must put at the head of standard output: the echoed text, its
// length, then the first 13 bytes of the text buffer before and after conversion.
struct RenderLinesCase {
    const char* name;
    std::string text;
    std::string lines;
};

// The render's lines open every run that gets past the arguments, byte for
// byte, on standard output; the port's and the transfer's lines follow them.
TEST(Glowsign, RenderLines) {
    // 600 bytes cycling a to z; the length line reports all 600 while both byte lines show only
    // the first 13, a to m (61 to 6d).
    const std::string letters600 = [] {
        std::string s;
        for (int i = 0; i < 600; ++i) {
            s += static_cast<char>('a' + i % 26);
        }
        return s;
    }();
    // Bytes of 0x80 and above appear as ffffffa4 and the like in the first byte line. In the last
    // case 8 input bytes become more than 13 after conversion, so the converted line is full and
    // cut at the 13th byte.
    const RenderLinesCase cases[] = {
        {"Empty", "",
         "convFontImage in\n"
         "input text = \n"
         "input text len = 0\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "code convert end.\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "font image data set.\n"},
        {"Letter", "A",
         "convFontImage in\n"
         "input text = A\n"
         "input text len = 1\n"
         "41 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "code convert end.\n"
         "41 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "font image data set.\n"},
        {"EucHiragana", "\xA4\xA2",
         "convFontImage in\n"
         "input text = \xA4\xA2\n"
         "input text len = 2\n"
         "ffffffa4 ffffffa2 0 0 0 0 0 0 0 0 0 0 0\n"
         "code convert end.\n"
         "1b 24 42 24 22 1b 28 42 0 0 0 0 0\n"
         "font image data set.\n"},
        {"LongText", letters600,
         "convFontImage in\n"
         "input text = " +
             letters600 +
             "\n"
             "input text len = 600\n"
             "61 62 63 64 65 66 67 68 69 6a 6b 6c 6d\n"
             "code convert end.\n"
             "61 62 63 64 65 66 67 68 69 6a 6b 6c 6d\n"
             "font image data set.\n"},
        {"SjisGrowsPastThirteenBytes", "\x82\xA0\x82\xA2\x82\xA4\x82\xA6",
         "convFontImage in\n"
         "input text = \x82\xA0\x82\xA2\x82\xA4\x82\xA6\n"
         "input text len = 8\n"
         "ffffff82 ffffffa0 ffffff82 ffffffa2 ffffff82 ffffffa4 ffffff82 ffffffa6 0 0 0 0 0\n"
         "code convert end.\n"
         "1b 24 42 24 22 24 24 24 26 24 28 1b 28\n"
         "font image data set.\n"},
    };
    for (const RenderLinesCase& c : cases) {
        const ProgramRun run = glowsign({"1", c.text});
        // Only the prefix is compared, since the port's and the transfer's lines follow the render
        // lines.
        EXPECT_EQ(run.out.substr(0, c.lines.size()), c.lines) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.exitStatus, 1) << c.name;  // no board on this machine
    }
}

}  // namespace
