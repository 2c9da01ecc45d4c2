// Serial port access of the display command: the output point's device node,
// its speed, and waiting for one reply byte.
//
//   openPort(point)         opens "/dev/auxuart1" (point 1) or "/dev/auxuart2"
//                           and sets speed code 10; the handle, or -1
//   closePort(handle)       closes; a handle of -1 fails quietly
//   reOpen(handle, point)   closePort then openPort; the new handle, or -1
//   read1byte(handle)       sleeps and polls for about 0.1-0.4 s; the last byte
//                           received, or -1 when nothing arrived
//
// All device access goes through device_io.h.
#pragma once

#include "driver/auxuart_abi.h"

inline constexpr unsigned long kSetSpeedRequest = XUART_SET_SPEED;
inline constexpr unsigned long kBytesWaitingRequest = XUART_RX_WAITING;
inline constexpr int kIndicatorSpeedCode = XUART_BOARD_SPEED_CODE;

int openPort(int point);
void closePort(int handle);
int reOpen(int handle, int point);
signed char read1byte(int handle);
