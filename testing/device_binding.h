// The display command's device seam (display/device_io.h) as an object, so
// that a test chooses the device behind it at run time and wraps one binding
// in another, as LevelDB's EnvWrapper wraps an Env.
//
//   DeviceBinding               the five device operations and the sleep with
//                               the seam's contract: -1 with errno on failure;
//                               nowMicros() is the binding's (virtual) clock
//   BoundDevice bound(binding)  while it lives, the seam functions of a test
//                               binary that links device_test_bindings call
//                               `binding`; with none bound every operation
//                               fails as on a machine without the nodes
//                               (ENOENT, EBADF) and sleeps return at once
//
// The bindings: SimulatedUnitDevice (the auxuart module on the simulated
// unit) and FaultInjectingDevice (faults and a record of the calls, over any
// binding).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace devicetest {

class DeviceBinding {
  public:
    virtual ~DeviceBinding() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int handle) = 0;
    virtual ssize_t read(int handle, void* buffer, std::size_t count) = 0;
    virtual ssize_t write(int handle, const void* buffer, std::size_t count) = 0;
    virtual int ioctl(int handle, unsigned long request, void* argument) = 0;
    virtual void sleepMicros(unsigned int micros) = 0;
    virtual std::int64_t nowMicros() const = 0;
};

class BoundDevice {
  public:
    explicit BoundDevice(DeviceBinding& binding);
    ~BoundDevice();
    BoundDevice(const BoundDevice&) = delete;
    BoundDevice& operator=(const BoundDevice&) = delete;

  private:
    DeviceBinding* previous_;
};

}  // namespace devicetest
