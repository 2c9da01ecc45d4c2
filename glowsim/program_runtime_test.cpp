// glowsim run preloads exactly the sanitizer runtime a program links: gcc's
// dynamic libasan first for a program built with gcc's AddressSanitizer,
// nothing for one built with clang's (whose runtime is static) or none.

#include "glowsim/program_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/scratch_directory.h"

namespace glowsim {
namespace {

// One fixture program; linksGccRuntime says whether its runtime should be gcc's libasan.so.
struct Fixture {
    const char* name;
    std::string path;
    bool linksGccRuntime;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> all = {
        {"built with gcc's AddressSanitizer", GCC_ASAN_FIXTURE, true},
        {"built without a sanitizer", PLAIN_FIXTURE, false},
    };
    // An empty CLANG_ASAN_FIXTURE path means clang was absent; the test fails but still checks the
    // other two.
    if (std::string(CLANG_ASAN_FIXTURE).empty())
        ADD_FAILURE() << "clang++ was not found; scripts/install-deps installs it";
    else
        all.push_back({"built with clang's AddressSanitizer", CLANG_ASAN_FIXTURE, false});
    return all;
}

TEST(ProgramRuntimeTest, FindsTheSanitizerRuntimeAProgramLinks) {
    for (const Fixture& fixture : fixtures()) {
        std::vector<std::string> needed;
        ASSERT_TRUE(neededLibraries(fixture.path, needed)) << fixture.name;
        EXPECT_FALSE(needed.empty()) << fixture.name;  // libc at least
        const std::string runtime = sanitizerRuntime(needed);
        // Only the libasan.so prefix is compared, so the clang fixture passes whether it yields ""
        // or a libclang_rt.asan name.
        EXPECT_EQ(runtime.rfind("libasan.so", 0) == 0, fixture.linksGccRuntime)
            << fixture.name << ": " << runtime;
    }
}

TEST(ProgramRuntimeTest, AFileThatIsNoProgramHasNoNeededLibraries) {
    const ScratchDirectory scratch("glowsim-runtime");
    ASSERT_FALSE(scratch.path().empty());
    const std::filesystem::path& directory = scratch.path();
    std::ofstream(directory / "script") << "#!/bin/sh\necho ran\n";
    // The file holds just the four magic bytes, so the header read comes up short.
    std::ofstream(directory / "short") << "\x7f"
                                          "ELF";
    std::vector<std::string> needed{"stale"};
    EXPECT_FALSE(neededLibraries(directory / "script", needed));
    // The list is cleared even though parsing failed, because clearing comes before the first
    // read.
    EXPECT_TRUE(needed.empty());
    EXPECT_FALSE(neededLibraries(directory / "short", needed));
    // A missing file fails at open, and then every read fails.
    EXPECT_FALSE(neededLibraries(directory / "absent", needed));
}

TEST(ProgramRuntimeTest, ResolvesANameAsExecvpDoes) {
    // A name holding '/' is returned unchanged, without looking for the file.
    EXPECT_EQ(resolveProgram("./relative/name"), "./relative/name");
    const std::string shell = resolveProgram("sh");
    EXPECT_FALSE(shell.empty());
    EXPECT_EQ(access(shell.c_str(), X_OK), 0);
    // No PATH entry holds it, so the search ends at the last entry with an empty string.
    EXPECT_EQ(resolveProgram("no-such-program-anywhere"), "");
}

TEST(ProgramRuntimeTest, GlowsimRunStartsProgramsWhicheverRuntimeTheyLink) {
    for (const Fixture& fixture : fixtures()) {
        // Each fixture must exit 0 and print ran under glowsim run, whichever runtime it links.
        const ProgramRun run = runProgram(GLOWSIM_PATH, {"run", "--", fixture.path});
        EXPECT_EQ(run.exitStatus, 0) << fixture.name << "\n" << run.err;
        EXPECT_EQ(run.out, "ran\n") << fixture.name;
    }
}

}  // namespace
}  // namespace glowsim
