// glibc's iconv as the reference of the conversion and table checks.
//
//   iconvConverts(to, from)            whether iconv has that converter
//   SKIP_UNLESS_ICONV_CONVERTS(to, from)  at the top of a test: skips it when
//       the converter is missing in a build for another processor, where
//       Debian's cross C library comes without iconv's converter modules.
//       On this machine's own build a missing converter is left to fail
//       the test, since the reference must be there.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

inline bool iconvConverts(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(cd);
    return true;
}

#ifdef GLOW_CROSS_TARGET
#define SKIP_UNLESS_ICONV_CONVERTS(to, from)                      \
    if (!iconvConverts(to, from))                                 \
    GTEST_SKIP() << "no iconv " from " to " to                    \
                    " in the target's C library; the host build " \
                    "runs this check"
#else
#define SKIP_UNLESS_ICONV_CONVERTS(to, from) static_cast<void>(0)
#endif
