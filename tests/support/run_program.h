// Runs a program as a child process for tests, without a shell in between.
//
//   runProgram(path, args)  starts path with args (argv[1] on), waits for it and
//                           returns its exit status and everything it wrote to
//                           standard output and standard error. Arguments are
//                           passed byte for byte, so non-UTF-8 text gets through.
//                           exitStatus is -1 when the program could not be run
//                           or did not exit normally.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args);
