// The display command's run: check arguments, render, open, transfer.
// Returns the exit status, 0 or 1.
#pragma once

int runGlowsign(int argc, char** argv);
