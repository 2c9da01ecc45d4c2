/*
 * Makes a uniquely named directory under the system temporary folder and deletes it recursively on
 * destruction; any failure leaves path_ empty, which the destructor skips.
 */
#include "testing/scratch_directory.h"

#include <stdlib.h>

#include <string>
#include <system_error>

ScratchDirectory::ScratchDirectory(std::string_view name) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::string pattern = (folder / ("glow-" + std::string(name) + "-XXXXXX")).string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern names the made directory only when
    // the call succeeds.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;  // a test's leftovers must not end it in a destructor
    std::filesystem::remove_all(path_, ignored);
}
