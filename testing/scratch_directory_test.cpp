/*
 * Checks that two same-named scratch directories differ, carry the glow- prefix and mode 0700, and
 * vanish with nested contents at scope end.
 */
#include "testing/scratch_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(ScratchDirectory, IsNewPrivateAndGoesWithEverythingInIt) {
    fs::path kept;
    {
        const ScratchDirectory first("scratch-test");
        const ScratchDirectory second("scratch-test");
        ASSERT_FALSE(first.path().empty());
        ASSERT_FALSE(second.path().empty());
        EXPECT_NE(first.path(), second.path());
        // rfind from position 0 can only match at the start, so 0 means the filename begins with
        // the prefix.
        EXPECT_EQ(first.path().filename().string().rfind("glow-scratch-test-", 0), 0u);
        struct stat info {};
        ASSERT_EQ(stat(first.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        fs::create_directories(first.path() / "inner" / "deeper");
        std::ofstream(first.path() / "inner" / "deeper" / "file") << "contents";
        kept = first.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
