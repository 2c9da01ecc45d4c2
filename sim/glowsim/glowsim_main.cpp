/*
 * Entry point that hands the arguments to runGlowsim and returns its exit status.
 */
#include "glowsim_command.h"

int main(int argc, char** argv) { return runGlowsim(argc, argv); }
