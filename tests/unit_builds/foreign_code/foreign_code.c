/*
 * A program the unit cannot run, built for MIPS32 release 2 as Debian's
 * cross compiler does by default: the ELF check must refuse its e_flags and
 * name each instruction below with its function.
 */
int choose(int when, int a, int b) { return when ? a : b; /* movn or movz */ }

int leading_zeros(unsigned int x) { return __builtin_clz(x); /* clz */ }

float scaled(float x) { return x * 1.5f; /* coprocessor 1 */ }

int sign_extended(int x) { return (signed char)x; /* seb */ }

void __start(void) {}
