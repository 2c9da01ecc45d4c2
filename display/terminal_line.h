// The display command's requests on a terminal device (a USB-serial adapter,
// a built-in UART), for the device binding to fall back to when a node is not
// the unit's driver.
//
//   configureTerminalLine(handle, speedCode)   raw mode, 8 data bits, no
//       parity, 1 stop bit, no flow control, the rate of the driver's speed
//       code; writes made non-blocking. 0, or -1 with errno set (ENOTTY when
//       the handle is no terminal, EINVAL for a code outside 0-11 or a rate
//       the line does not take)
//   terminalBytesWaiting(handle, count)   the received bytes not yet read,
//       stored in *count and returned, as the unit's bytes-waiting request
//       does; -1 with errno set on failure
//
// Only ioctl requests reach the device: tcgetattr is TCGETS, tcsetattr with
// TCSAFLUSH is TCSETSF, then FIONBIO and FIONREAD; no other library call is
// made, so a small libc for the unit can provide the two wrappers as those
// requests (with the kernel's struct termios), or define both to fail with
// ENOTTY where no terminal device is ever used.
#pragma once

int configureTerminalLine(int handle, int speedCode);
int terminalBytesWaiting(int handle, int* count);
