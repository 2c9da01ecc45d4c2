// A private directory for one test's files, gone with the test.
//
//   ScratchDirectory scratch("name")
//       makes a new directory glow-name-XXXXXX (mode 0700) in the system's
//       temporary folder ($TMPDIR, else /tmp).
//   scratch.path()   the directory; empty when it could not be made (check it
//                    with ASSERT_FALSE(scratch.path().empty()))
//   ~ScratchDirectory()
//       removes the directory with everything in it.
#pragma once

#include <filesystem>
#include <string_view>

class ScratchDirectory {
  public:
    explicit ScratchDirectory(std::string_view name);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};
