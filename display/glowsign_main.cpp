// glowsign OUT_POINT TEXT: puts TEXT on the indicator board at output point 1 or 2.
#include "display/run_sequence.h"

int main(int argc, char** argv) { return runGlowsign(argc, argv); }
