// The display command's only way to a device: the five device-node
// operations and the sleep it waits with.
//
//   deviceOpen(path, flags)             open(2): a handle >= 0, or -1
//   deviceClose(handle)                 close(2): 0, or -1 (a handle of -1 fails)
//   deviceRead(handle, buffer, count)   read(2): bytes read, 0, or -1
//   deviceWrite(handle, buffer, count)  write(2): bytes taken, 0 when the device
//                                       has no room, or -1
//   deviceIoctl(handle, request, arg)   ioctl(2) with a pointer argument:
//                                       the request's result, -1 on failure
//   deviceSleepMicros(micros)           usleep(3)
//
// The real programs' binding also serves terminal devices (a USB-serial
// adapter as /dev/auxuart1): where the node answers the set-speed or the
// bytes-waiting request with ENOTTY, it sets the line with termios or counts
// with FIONREAD instead, and a write that finds the terminal's buffer full
// takes 0 bytes (device_io_posix.cpp).
//
// This is a link-time seam: serial_port.cpp and transfer.cpp call these
// functions, device_io_posix.cpp defines them as the system calls themselves
// and is linked only into the real programs, and the tests link a definition
// that forwards to a binding they choose at run time (testing/device_binding.h:
// the auxuart module on the simulated unit in virtual time, with faults over
// it). Production thus pays nothing for the seam.
#pragma once

#include <sys/types.h>

#include <cstddef>

int deviceOpen(const char* path, int flags);
int deviceClose(int handle);
ssize_t deviceRead(int handle, void* buffer, std::size_t count);
ssize_t deviceWrite(int handle, const void* buffer, std::size_t count);
int deviceIoctl(int handle, unsigned long request, void* argument);
void deviceSleepMicros(unsigned int micros);
