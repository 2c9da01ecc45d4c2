#include "display/terminal_line.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "driver/auxuart_abi.h"

namespace {

// Line rates of the driver's speed codes, as the driver's divisors give them
// (driver/auxuart_abi.h). Code 10 is the board's 57,600.
#define TERMINAL_RATE_OF(rate) B##rate,
constexpr speed_t kRateBySpeedCode[] = {XUART_SPEED_RATES(TERMINAL_RATE_OF)};
#undef TERMINAL_RATE_OF
constexpr int kSpeedCodes = sizeof kRateBySpeedCode / sizeof kRateBySpeedCode[0];

// The rate is set in the control flags themselves rather than through
// cfsetospeed, so that the only library calls are the ioctl wrappers; the
// input rate follows the output rate when CIBAUD is 0.
void setLineRate(termios& line, speed_t rate) {
    line.c_cflag &= ~(CBAUD | CIBAUD);
    line.c_cflag |= rate;
#if defined(_HAVE_STRUCT_TERMIOS_C_ISPEED) && _HAVE_STRUCT_TERMIOS_C_ISPEED
    line.c_ispeed = rate;
#endif
#if defined(_HAVE_STRUCT_TERMIOS_C_OSPEED) && _HAVE_STRUCT_TERMIOS_C_OSPEED
    line.c_ospeed = rate;
#endif
}

// Raw bytes both ways: no line editing, echo, signals, character mapping,
// parity or software flow control.
void makeRaw8N1(termios& line) {
    line.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    line.c_oflag &= ~OPOST;
    line.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL: no wait for carrier; HUPCL: the close drops the modem lines, so
    // the board sees the port closed as it does when the unit's driver releases it.
    line.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
}

}  // namespace

int configureTerminalLine(int handle, int speedCode) {
    if (speedCode < 0 || speedCode >= kSpeedCodes) {
        errno = EINVAL;
        return -1;
    }
    const speed_t rate = kRateBySpeedCode[speedCode];
    termios line{};
    if (::tcgetattr(handle, &line) != 0) return -1;  // TCGETS
    makeRaw8N1(line);
    setLineRate(line, rate);
    // TCSETSF: the bytes that came in before the line was set are dropped,
    // as the unit's open starts with an empty receive ring.
    if (::tcsetattr(handle, TCSAFLUSH, &line) != 0) return -1;
    // The call succeeds when any one setting took: read back what the line runs at.
    termios taken{};
    if (::tcgetattr(handle, &taken) != 0) return -1;  // TCGETS
    if ((taken.c_cflag & CBAUD) != rate || (taken.c_cflag & (CSIZE | PARENB | CSTOPB)) != CS8) {
        errno = EINVAL;
        return -1;
    }
    // The unit's write never blocks; on a terminal O_NONBLOCK gives that, a
    // full output buffer then failing with EAGAIN.
    int nonBlocking = 1;
    return ::ioctl(handle, FIONBIO, &nonBlocking) == 0 ? 0 : -1;
}

int terminalBytesWaiting(int handle, int* count) {
    if (::ioctl(handle, FIONREAD, count) != 0) return -1;  // TIOCINQ
    return *count;
}
