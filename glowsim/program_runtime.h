// What a program needs preloaded before glowsim's interposer: a program built
// with gcc's AddressSanitizer links its runtime (libasan.so.N) dynamically,
// and that runtime must come first in the library list; a program built with
// clang's links its own statically and breaks when gcc's is preloaded. The
// program's own dynamic section (its NEEDED entries) says which it is.
//
//   resolveProgram(name)        the file execvp would run for name: name itself
//                               when it holds a '/', else the first executable
//                               match on PATH; "" when there is none
//   neededLibraries(path, out)  the NEEDED entries of the ELF file at path;
//                               false when it is not an ELF file of this
//                               machine's class (a script, say)
//   sanitizerRuntime(needed)    the AddressSanitizer runtime among them
//                               (libasan.so.N or libclang_rt.asan-*.so), or ""
#pragma once

#include <string>
#include <vector>

namespace glowsim {

std::string resolveProgram(const std::string& name);
bool neededLibraries(const std::string& path, std::vector<std::string>& needed);
std::string sanitizerRuntime(const std::vector<std::string>& needed);

}  // namespace glowsim
