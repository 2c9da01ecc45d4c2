// Error numbers of the target (Linux on MIPS) turned into the host's.
//
//   hostErrno(targetError)   the host errno for a positive target error number
//
// Numbers 1-34 are the same on both; EALREADY is 149 on the target and 114 on
// x86 hosts. A number the unit's driver never returns maps to EIO.
#pragma once

namespace glowsim {

int hostErrno(long targetError);

}  // namespace glowsim
