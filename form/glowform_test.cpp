// The real glowform binary, run as the web server runs it: CONTENT_LENGTH in
// the environment, the body on standard input, the reply read from standard
// output, and the display command replaced by the recording stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

// Everything one run of glowform left behind: its exit status, both output streams, the argument
// records the display program logged, and how far glowform read its standard input.
struct GlowformRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
    std::vector<Args> displayRuns;  // one entry per start of the display command
    off_t stdinConsumed = -1;       // how far glowform read into its standard input
};

// How one run is set up. Tests give the first two members in order, as in {"14",
// "PORT=2&INPUT=x"}. A nullopt contentLength leaves CONTENT_LENGTH out of the environment
// altogether, and glowform answers that with "no contents." instead of a page.
struct GlowformSetup {
    std::optional<std::string> contentLength;
    std::string stdinBytes;
    // Passed on as GLOWSIGN_STANDIN_STATUS: a number becomes the recording program's exit status,
    // and "kill" makes it end by SIGKILL.
    std::string standinStatus = "0";
    // When false, PATH names only an empty folder, so glowform cannot find glowsign at all.
    bool displayOnPath = true;
    bool stderrClosed = false;  // run glowform without a descriptor 2
    int standinLines = 1;       // how often the stand-in prints its line
};

// Binary mode keeps every byte of the argument log, EUC-JP bytes included, exactly as the
// recording program wrote it.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits the log into one Args per start of glowsign. A record is a count line, then
// "<length>:<bytes>\n" for each argument. The length, not a separator, ends each argument, so
// arguments may hold colons or newlines. Example: "2\n1:2\n12:Hello World!\n" gives {"2", "Hello
// World!"}.
std::vector<Args> parseRecords(const std::string& log) {
    std::vector<Args> runs;
    std::size_t pos = 0;
    while (pos < log.size()) {
        const std::size_t countEnd = log.find('\n', pos);
        const int count = std::stoi(log.substr(pos, countEnd - pos));
        pos = countEnd + 1;
        Args args;
        for (int i = 0; i < count; ++i) {
            const std::size_t colon = log.find(':', pos);
            const std::size_t length = std::stoul(log.substr(pos, colon - pos));
            args.push_back(log.substr(colon + 1, length));
            // Skips the argument bytes and the newline that closes each argument.
            pos = colon + 1 + length + 1;
        }
        runs.push_back(args);
    }
    return runs;
}

// Each run gets a fresh scratch folder, so the argument log starts out absent and holds only this
// run's records.
GlowformRun runGlowform(const GlowformSetup& setup) {
    ScratchDirectory dir("glowform-test");
    EXPECT_FALSE(dir.path().empty());
    const fs::path logPath = dir.path() / "display-args";
    const fs::path emptyDir = dir.path() / "empty";
    fs::create_directory(emptyDir);

    RunOptions options;
    // Only the variables listed here reach glowform. A CONTENT_LENGTH or PATH from the test's own
    // environment can therefore never leak into a case.
    options.inheritEnv = false;
    options.env = {
        "PATH=" + (setup.displayOnPath ? std::string(GLOWSIGN_STANDIN_DIR) : emptyDir.string()),
        "GLOWSIGN_STANDIN_LOG=" + logPath.string(),
        "GLOWSIGN_STANDIN_STATUS=" + setup.standinStatus,
        "GLOWSIGN_STANDIN_LINES=" + std::to_string(setup.standinLines),
    };
    // Added only when the setup gives a value. An empty string still sets the variable, which
    // glowform treats differently from no variable at all.
    if (setup.contentLength) {
        options.env.push_back("CONTENT_LENGTH=" + *setup.contentLength);
    }
    options.stdinBytes = setup.stdinBytes;
    options.closeStderr = setup.stderrClosed;

    const ProgramRun program = runProgram(GLOWFORM_PATH, {}, options);
    EXPECT_GE(program.exitStatus, 0) << "glowform did not run or did not exit normally";
    GlowformRun run;
    run.exitStatus = program.exitStatus;
    run.stdinConsumed = program.stdinConsumed;
    run.out = program.out;
    run.err = program.err;
    // The log exists only if glowsign started at least once. Without it, displayRuns stays empty,
    // as the NotOnPath case expects with zero starts.
    if (fs::exists(logPath)) {
        run.displayRuns = parseRecords(readFile(logPath));
    }
    return run;
}

// The reply page; `displayLines` are the display command's lines, escaped,
// which join it between the command line and the result.
std::string page(const std::string& got, const std::string& decoded, const std::string& command,
                 bool ok, const std::string& displayLines) {
    // The exact bytes of the reply: the header, a blank line, then the three echoes, the display
    // lines and the verdict, which is "OK" or "NG".
    return "Content-type: text/html; charset=EUC-JP\n\n<HTML><HEAD></HEAD><BODY>\nget string : " +
           got + "<BR>change code EUC : " + decoded + "<BR>command : " + command + "<BR>" +
           displayLines + "led output : " + (ok ? "OK" : "NG") + "<BR></BODY></HTML>\n";
}

// The stand-in's line for `command` ("glowsign P \"TEXT\"", TEXT escaped) as
// the page shows it: its quotation marks escaped too.
std::string standinLine(const std::string& command) {
    // Cuts off the 12-byte prefix `glowsign P "` and the closing quotation mark, which assumes a
    // one-digit port. Example: `glowsign 2 "x"` has 14 bytes, so substr(12, 1) gives "x". The text
    // in the command is already escaped, which matches glowform escaping the raw line it receives.
    const std::string text = command.substr(12, command.size() - 13);
    return "stand-in got &quot;" + text + "&quot;\n";
}

// One row of the request table: the body sent, the three echoes expected on the page, the
// arguments glowsign must receive and the number of input bytes glowform must read.
struct RequestCase {
    const char* name;
    std::optional<std::string> contentLength;  // nullopt: the length of the body
    std::string body;
    std::string got;      // "get string" echo, escaped
    std::string decoded;  // "change code EUC" echo, escaped
    std::string command;  // "command" line, escaped
    Args args;            // what the display command received
    off_t consumed;       // bytes of standard input read
};

// Longer than the 512 bytes of text the clipping rows show glowsign receiving.
const std::string k600(600, 'a');
// A 13-byte "PORT=2&INPUT=" prefix followed by 4987 x's, for 5000 bytes in all: well over the
// 2048-byte body limit.
const std::string k5000 = "PORT=2&INPUT=" + std::string(5000 - 13, 'x');
// The first 2048 bytes of k5000 as the page echoes them: the escaped prefix and then 2035 x's.
const std::string k5000Used = "PORT=2&amp;INPUT=" + std::string(2048 - 13, 'x');  // escaped

// The rows show that decoding happens before fields are looked up (%50ORT counts as PORT). Only
// the first character after PORT= decides the port: 21 gives 2, while 12 gives 1. A lowercase or
// missing PORT gives 1. INPUT runs to the end of the body, and a missing INPUT gives a single
// blank. The consumed column equals the announced length, capped at 2048 or cut short by the end
// of input.
const RequestCase kRequestCases[] = {
    {"PlusAndEscapeDecoded",
     {},
     "PORT=2&INPUT=Hello+World%21",
     "PORT=2&amp;INPUT=Hello+World%21",
     "PORT=2&amp;INPUT=Hello World!",
     "glowsign 2 \"Hello World!\"",
     {"2", "Hello World!"},
     27},
    {"TextRunsToTheEnd",
     {},
     "INPUT=abc&PORT=2",
     "INPUT=abc&amp;PORT=2",
     "INPUT=abc&amp;PORT=2",
     "glowsign 2 \"abc&amp;PORT=2\"",
     {"2", "abc&PORT=2"},
     16},
    {"FirstPortCounts",
     {},
     "PORT=1&INPUT=PORT=2",
     "PORT=1&amp;INPUT=PORT=2",
     "PORT=1&amp;INPUT=PORT=2",
     "glowsign 1 \"PORT=2\"",
     {"1", "PORT=2"},
     19},
    {"Port21Is2",
     {},
     "PORT=21&INPUT=x",
     "PORT=21&amp;INPUT=x",
     "PORT=21&amp;INPUT=x",
     "glowsign 2 \"x\"",
     {"2", "x"},
     15},
    {"Port12Is1",
     {},
     "PORT=12&INPUT=x",
     "PORT=12&amp;INPUT=x",
     "PORT=12&amp;INPUT=x",
     "glowsign 1 \"x\"",
     {"1", "x"},
     15},
    {"LowerCasePortNotFound",
     {},
     "port=2&INPUT=x",
     "port=2&amp;INPUT=x",
     "port=2&amp;INPUT=x",
     "glowsign 1 \"x\"",
     {"1", "x"},
     14},
    {"EncodedPortName",
     {},
     "%50ORT=2&INPUT=x",
     "%50ORT=2&amp;INPUT=x",
     "PORT=2&amp;INPUT=x",
     "glowsign 2 \"x\"",
     {"2", "x"},
     16},
    {"EscapeRules",
     {},
     "INPUT=%41%4a%4A%zz%4g%2B%2541%",
     "INPUT=%41%4a%4A%zz%4g%2B%2541%",
     "INPUT=AJJ%zz%4g+%41%",
     "glowsign 1 \"AJJ%zz%4g+%41%\"",
     {"1", "AJJ%zz%4g+%41%"},
     30},
    {"EncodedZeroEndsText",
     {},
     "PORT=2&INPUT=ab%00cd",
     "PORT=2&amp;INPUT=ab%00cd",
     "PORT=2&amp;INPUT=ab",
     "glowsign 2 \"ab\"",
     {"2", "ab"},
     20},
    {"EncodedZeroHidesInput",
     {},
     "PORT=2%00&INPUT=ab",
     "PORT=2%00&amp;INPUT=ab",
     "PORT=2",
     "glowsign 2 \" \"",
     {"2", " "},
     18},
    {"RawZeroEndsBody",
     {},
     std::string("PORT=2&INPUT=ab\0cd", 18),
     "PORT=2&amp;INPUT=ab",
     "PORT=2&amp;INPUT=ab",
     "glowsign 2 \"ab\"",
     {"2", "ab"},
     18},
    {"EncodedAmpersandIsText",
     {},
     "INPUT=a%26b",
     "INPUT=a%26b",
     "INPUT=a&amp;b",
     "glowsign 1 \"a&amp;b\"",
     {"1", "a&b"},
     11},
    {"EncodedMarkupShownAsText",
     {},
     "PORT=1&INPUT=%3Cb%3E%22hi%22+%5C+'x'%3B",
     "PORT=1&amp;INPUT=%3Cb%3E%22hi%22+%5C+'x'%3B",
     "PORT=1&amp;INPUT=&lt;b&gt;&quot;hi&quot; \\ 'x';",
     "glowsign 1 \"&lt;b&gt;&quot;hi&quot; \\ 'x';\"",
     {"1", "<b>\"hi\" \\ 'x';"},
     39},
    {"RawMarkupShownAsText",
     {},
     "INPUT=<i>\"&amp;",
     "INPUT=&lt;i&gt;&quot;&amp;amp;",
     "INPUT=&lt;i&gt;&quot;&amp;amp;",
     "glowsign 1 \"&lt;i&gt;&quot;&amp;amp;\"",
     {"1", "<i>\"&amp;"},
     15},
    {"EucJpText",
     {},
     "PORT=2&INPUT=%A4%B3%A4%F3+LED",
     "PORT=2&amp;INPUT=%A4%B3%A4%F3+LED",
     "PORT=2&amp;INPUT=\xa4\xb3\xa4\xf3 LED",
     "glowsign 2 \"\xa4\xb3\xa4\xf3 LED\"",
     {"2", "\xa4\xb3\xa4\xf3 LED"},
     29},
    {"NoInputFieldGivesBlank", {}, "PORT=2", "PORT=2", "PORT=2", "glowsign 2 \" \"", {"2", " "}, 6},
    {"EmptyInputGivesEmptyText",
     {},
     "PORT=2&INPUT=",
     "PORT=2&amp;INPUT=",
     "PORT=2&amp;INPUT=",
     "glowsign 2 \"\"",
     {"2", ""},
     13},
    {"Text600ClippedTo512",
     {},
     "INPUT=" + k600,
     "INPUT=" + k600,
     "INPUT=" + k600,
     "glowsign 1 \"" + k600.substr(0, 512) + "\"",
     {"1", k600.substr(0, 512)},
     606},
    {"CharacterAcrossLimitDropped",
     {},
     "INPUT=" + std::string(511, 'a') + "%A4%B3",
     "INPUT=" + std::string(511, 'a') + "%A4%B3",
     "INPUT=" + std::string(511, 'a') + "\xa4\xb3",
     "glowsign 1 \"" + std::string(511, 'a') + "\"",
     {"1", std::string(511, 'a')},
     523},
    {"HalfCharacterAtEndDropped",
     {},
     "INPUT=abc%B0",
     "INPUT=abc%B0",
     "INPUT=abc\xb0",
     "glowsign 1 \"abc\"",
     {"1", "abc"},
     12},
    {"Body5000UsedAs2048",
     {},
     k5000,
     k5000Used,
     k5000Used,
     "glowsign 2 \"" + std::string(512, 'x') + "\"",
     {"2", std::string(512, 'x')},
     2048},
    {"HugeLengthReadsAtMost2048",
     "99999999999999999999",
     k5000,
     k5000Used,
     k5000Used,
     "glowsign 2 \"" + std::string(512, 'x') + "\"",
     {"2", std::string(512, 'x')},
     2048},
    {"ShorterLengthLeavesTheRestUnread",
     "10",
     "PORT=2&INPUT=abc",
     "PORT=2&amp;INP",
     "PORT=2&amp;INP",
     "glowsign 2 \" \"",
     {"2", " "},
     10},
    {"FewerBytesThanAnnounced",
     "100",
     "PORT=2&INPUT=ab",
     "PORT=2&amp;INPUT=ab",
     "PORT=2&amp;INPUT=ab",
     "glowsign 2 \"ab\"",
     {"2", "ab"},
     15},
    {"LengthWithBlanksAndSign",
     " \t+9xyz",
     "PORT=2&INPUT=ab",
     "PORT=2&amp;IN",
     "PORT=2&amp;IN",
     "glowsign 2 \" \"",
     {"2", " "},
     9},
    {"ZeroLength", "0", "PORT=2&INPUT=ab", "", "", "glowsign 1 \" \"", {"1", " "}, 0},
    {"EmptyLength", "", "PORT=2&INPUT=ab", "", "", "glowsign 1 \" \"", {"1", " "}, 0},
    {"BrokenLength", "abc", "PORT=2&INPUT=ab", "", "", "glowsign 1 \" \"", {"1", " "}, 0},
    {"NegativeLengthIsEmptyBody",
     "-5",
     "PORT=2&INPUT=ab",
     "",
     "",
     "glowsign 1 \" \"",
     {"1", " "},
     0},
    {"HugeNegativeLengthIsEmptyBody",
     "-99999999999999999999",
     "PORT=2&INPUT=ab",
     "",
     "",
     "glowsign 1 \" \"",
     {"1", " "},
     0},
};

// Unless a row overrides it, each row announces its body's exact size. Every row expects exit
// status 0, "OK" and exactly one start of glowsign.
TEST(Glowform, RequestTable) {
    for (const auto& c : kRequestCases) {
        SCOPED_TRACE(c.name);
        const GlowformRun run =
            runGlowform({c.contentLength.value_or(std::to_string(c.body.size())), c.body});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, page(c.got, c.decoded, c.command, true, standinLine(c.command)));
        // ASSERT rather than EXPECT, so that displayRuns[0] is never read from an empty vector.
        ASSERT_EQ(run.displayRuns.size(), 1u);
        EXPECT_EQ(run.displayRuns[0], c.args);
        EXPECT_EQ(run.stdinConsumed, c.consumed);
    }
}

// Only a missing CONTENT_LENGTH gives exit status 1 with the bare "no contents." line. In that
// case nothing is read from standard input and nothing is started. An empty or broken value still
// gets a full page, as the table shows.
TEST(Glowform, AbsentContentLengthAnswersNoContents) {
    const GlowformRun run = runGlowform({std::nullopt, "PORT=2&INPUT=ab"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "no contents.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.stdinConsumed, 0);
    EXPECT_TRUE(run.displayRuns.empty());
}

// Only a clean exit with status 0 gives "OK". A nonzero status, a kill by signal and a command not
// found on PATH all give "NG". When glowsign never starts, no display lines join the page.
TEST(Glowform, DisplayCommandOutcomeDecidesOkOrNg) {
    const struct {
        const char* name;
        std::string status;
        bool onPath;
        bool ok;
        std::size_t starts;
    } cases[] = {
        {"Succeeded", "0", true, true, 1},        {"ExitStatus1", "1", true, false, 1},
        {"ExitStatus255", "255", true, false, 1}, {"KilledBySignal", "kill", true, false, 1},
        {"NotOnPath", "0", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "14" is the exact length of "PORT=2&INPUT=x": 7 bytes for "PORT=2&", 6 for "INPUT=" and
        // 1 for "x".
        GlowformSetup setup{"14", "PORT=2&INPUT=x"};
        setup.standinStatus = c.status;
        setup.displayOnPath = c.onPath;
        const GlowformRun run = runGlowform(setup);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, page("PORT=2&amp;INPUT=x", "PORT=2&amp;INPUT=x", "glowsign 2 \"x\"",
                                c.ok, c.starts ? "stand-in got &quot;x&quot;\n" : ""));
        EXPECT_EQ(run.displayRuns.size(), c.starts);
    }
}

// The display command's lines say why a send failed, so the page shows them,
// escaped (they carry the text as posted), and the server's error log gets
// them unchanged.
TEST(Glowform, DisplayCommandLinesJoinThePageEscapedAndTheLogUnchanged) {
    const std::string body = "INPUT=%3Cscript%3Ex%3C/script%3E";
    GlowformSetup setup{std::to_string(body.size()), body};
    // A failing exit status, so the page says "NG" yet still carries the lines that explain the
    // failure.
    setup.standinStatus = "1";
    const GlowformRun run = runGlowform(setup);
    EXPECT_EQ(run.out,
              page("INPUT=%3Cscript%3Ex%3C/script%3E", "INPUT=&lt;script&gt;x&lt;/script&gt;",
                   "glowsign 1 \"&lt;script&gt;x&lt;/script&gt;\"", false,
                   "stand-in got &quot;&lt;script&gt;x&lt;/script&gt;&quot;\n"));
    // Standard error receives the raw line, with its markup unescaped.
    EXPECT_EQ(run.err, "stand-in got \"<script>x</script>\"\n");
}

// A display command with more to say than a pipe holds is read while it
// runs: nothing is lost and the handler does not wait for a child that waits
// for it. 200 lines of 528 bytes are more than the pipe's 64 KiB.
TEST(Glowform, LongDisplayOutputIsPassedOnWhole) {
    // "518" is 6 bytes of "INPUT=" plus 512 text bytes, so the text is exactly at the 512-byte
    // limit and is not clipped. Each output line is then 14 + 512 + 2 = 528 bytes, and 200 lines
    // make 105600 bytes.
    GlowformSetup setup{"518", "INPUT=" + std::string(512, 'y')};
    setup.standinLines = 200;
    const GlowformRun run = runGlowform(setup);
    std::string shown;
    std::string logged;
    // The same 200 lines twice over: escaped as the page shows them and raw as the error log
    // receives them.
    for (int i = 0; i < 200; ++i) {
        shown += "stand-in got &quot;" + std::string(512, 'y') + "&quot;\n";
        logged += "stand-in got \"" + std::string(512, 'y') + "\"\n";
    }
    EXPECT_EQ(run.out, page("INPUT=" + std::string(512, 'y'), "INPUT=" + std::string(512, 'y'),
                            "glowsign 1 \"" + std::string(512, 'y') + "\"", true, shown));
    EXPECT_EQ(run.err, logged);
}

// A web server may start the handler without a standard error. The display
// command still runs and its lines still reach the page.
TEST(Glowform, ClosedStandardErrorStillStartsTheDisplayCommand) {
    GlowformSetup setup{"14", "PORT=2&INPUT=x"};
    // With descriptor 2 closed, glowform's dup2 probe fails and no log copy is made. For that
    // reason only the page and the arguments are checked here.
    setup.stderrClosed = true;
    const GlowformRun run = runGlowform(setup);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, page("PORT=2&amp;INPUT=x", "PORT=2&amp;INPUT=x", "glowsign 2 \"x\"", true,
                            "stand-in got &quot;x&quot;\n"));
    ASSERT_EQ(run.displayRuns.size(), 1u);
    EXPECT_EQ(run.displayRuns[0], (Args{"2", "x"}));
}

}  // namespace
