// The simulated unit's two device nodes as the unit's server sees them: the
// five file operations on a minor number, plus the passing of simulated time.
//
//   openMinor(minor)              an open file id >= 0, or a negative error
//                                 number as the target kernel gives it
//   release(file)                 the last close of an open file
//   read(file, buffer, count)     bytes delivered into buffer, or a negative
//                                 target error number (-1 for "nothing waiting")
//   write(file, bytes, count)     bytes accepted, or a negative target error
//   ioctl(file, request, word)    the driver's result; word is the caller's
//                                 int argument as the unit holds it
//   advanceTo(nanoseconds)        runs the simulated hardware up to that time
//   nextEventNs()                 when the hardware next changes by itself
//                                 (a byte on a line, a board reply);
//                                 sim::kNoEvent when it is idle
//
// buffer and bytes stand for the caller's memory: the unit copies the caller's
// data in before a write and out after a read, so the driver's user-memory
// checks see exactly count bytes; a null buffer or bytes stands for a caller
// address that cannot be accessed, which the driver's range check refuses.
// No call blocks. Callers serialise every call
// with the unit's one mutex; implementations take no lock of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/timed_device.h"

namespace glowsim {

// The caller's int argument of a control request. accessible is false when
// the caller's address could not be read and written: the driver's range
// check then fails. stored tells whether the driver wrote value back.
struct UserWord {
    bool accessible = false;
    std::int32_t value = 0;
    bool stored = false;
};

class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;

    virtual int openMinor(int minor) = 0;
    virtual void release(int file) = 0;
    virtual long read(int file, unsigned char* buffer, std::size_t count) = 0;
    virtual long write(int file, const unsigned char* bytes, std::size_t count) = 0;
    virtual long ioctl(int file, unsigned long request, UserWord& word) = 0;
    virtual void advanceTo(std::uint64_t nanoseconds) = 0;

    // Without a schedule of its own, a backend is stepped at the clock's pace.
    virtual std::uint64_t nextEventNs() const { return 0; }
};

}  // namespace glowsim
