/*
 * Entry of a unit build. The kernel starts a static ELF program at __start
 * with sp at argc, followed by argv[], a null, envp[] and a null (the
 * System V ABI's initial process stack). Sets gp for small-data addressing,
 * keeps the o32 16-byte argument area below an 8-byte aligned stack, and
 * hands the initial stack to port_start, which never returns.
 */
	.text
	.globl	__start
	.type	__start, @function
	.set	noreorder
__start:
	lui	$gp, %hi(_gp)
	addiu	$gp, $gp, %lo(_gp)
	move	$a0, $sp
	li	$t0, -8
	and	$sp, $sp, $t0
	addiu	$sp, $sp, -16
	jal	port_start
	nop
	.size	__start, .-__start
