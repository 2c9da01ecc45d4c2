// Runs a program as a child process for tests and benchmarks, without a shell
// in between.
//
//   runProgram(path, args, options)
//       starts path with args (argv[1] on), waits for it and returns its exit
//       status and everything it wrote to standard output and standard error.
//       Arguments are passed byte for byte, so non-UTF-8 text gets through.
//       exitStatus is -1 when the program could not be run or did not exit
//       normally.
//   RunOptions::env          NAME=VALUE entries; each replaces the inherited
//                            entry of the same name
//   RunOptions::inheritEnv   false: the program sees only `env`
//   RunOptions::stdinBytes   the program's standard input, from a file (so
//                            stdinConsumed tells how far it read); without
//                            it the program shares the caller's
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RunOptions {
    std::vector<std::string> env;
    bool inheritEnv = true;
    std::optional<std::string> stdinBytes;
};

struct ProgramRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
    long stdinConsumed = -1;  // offset reached in stdinBytes; -1 without them
    double cpuSeconds = 0;    // user and system time of the child
};

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});
