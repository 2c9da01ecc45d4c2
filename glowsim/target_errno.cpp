#include "glowsim/target_errno.h"

#include <cerrno>

#include "driver/auxuart_abi.h"

namespace glowsim {
namespace {
constexpr long kTargetEalready = XUART_TARGET_EALREADY;
constexpr long kLastCommonErrno = 34;  // ERANGE: the classic numbers agree up to here
}  // namespace

int hostErrno(long targetError) {
    if (targetError >= 1 && targetError <= kLastCommonErrno) return static_cast<int>(targetError);
    if (targetError == kTargetEalready) return EALREADY;
    return EIO;
}

}  // namespace glowsim
