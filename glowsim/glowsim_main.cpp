/*
 * Hands the whole command line to runGlowsim and exits with its status.
 */
#include "glowsim/glowsim_command.h"

int main(int argc, char** argv) { return glowsim::runGlowsim(argc, argv); }
