// The transfer of a font image to the indicator board.
//
//   sendFontImage(handle, length, point)  runs the handshake, at most three
//       attempts, reopening the port to recover; 0 when the board acknowledged
//       the frame, -1 otherwise. No port is open on return.
//   writeFrame(handle, length)  writes the data frame: 0x05, the length as
//       16-bit big-endian, then the first length bytes of imageBuffer. A write
//       that takes nothing is repeated; when the device has taken nothing for
//       1 s of sleeping (or the frame has slept 3 s in all), the frame ends
//       early, as after a failed write, and the missing ACK ends the attempt.
#pragma once

int sendFontImage(int handle, int length, int point);
void writeFrame(int handle, int length);
