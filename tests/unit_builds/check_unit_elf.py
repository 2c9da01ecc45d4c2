#!/usr/bin/env python3
"""Checks that the unit's kernel loads a unit program and its core can run it.

    check_unit_elf.py OBJDUMP BYTE_ORDER PROGRAM SYMBOLS

PROGRAM is the program as it ships (stripped); SYMBOLS the same link before
stripping, whose symbols name the functions. BYTE_ORDER (little or big) is the
byte order of the kernel that is to load it.

The loader's acceptance is Linux 2.4.0's: load_elf_binary (fs/binfmt_elf.c)
takes an ELF file of the kernel's class and byte order, ET_EXEC or ET_DYN, that
elf_check_arch (include/asm-mips/elf.h) accepts: e_machine EM_MIPS (or
EM_MIPS_RS4_BE) and no bit of EF_MIPS_ARCH in e_flags (the kernel knows only
MIPS I). The unit has no dynamic loader, so no PT_INTERP; mmap needs each
PT_LOAD's file offset and address congruent modulo the 4 KiB page.

The instructions: every executable section is disassembled by binutils
(objdump, as a MIPS64 release 2 core, without aliases, so every encoding
shows by its own name) and each instruction must be one of MIPS I's user-mode
instructions. That leaves out the coprocessor instructions (the unit's kernel
emulates no floating point), MIPS II's (branch likely, traps, ll/sc, sync),
MIPS III's 64-bit operations, and MIPS32's (movn, movz, clz, mul, madd,
rdhwr, ext, ins, seb, seh, wsbh), which the unit's VR4100-class core, run by
a kernel that knows only MIPS I, cannot be relied on to have.

Prints each offending instruction with its address and function; exits 1 on
any fault, 0 when the program passes.
"""
import re
import struct
import subprocess
import sys

EM_MIPS = 8
EM_MIPS_RS4_BE = 10
EF_MIPS_ARCH = 0xF0000000
PT_LOAD = 1
PT_INTERP = 3
ET_EXEC = 2
ET_DYN = 3
SHF_EXECINSTR = 4
PAGE = 4096

# MIPS I user mode (MIPS IV Instruction Set, rev. 3.2, the instructions
# marked MIPS I), by the names objdump gives them without aliases; it still
# names sub and subu from $zero neg and negu, and sll $0,$0,0 nop.
MIPS_I_USER = frozenset("""
    nop neg negu
    lb lbu lh lhu lw lwl lwr sb sh sw swl swr
    addi addiu slti sltiu andi ori xori lui
    add addu sub subu slt sltu and or xor nor
    sll srl sra sllv srlv srav
    mult multu div divu mfhi mflo mthi mtlo
    j jal jr jalr beq bne blez bgtz bltz bgez bltzal bgezal
    syscall break
""".split())


class Elf:
    """The parts of an ELF32 file the loader looks at."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        ident = self.data[:16]
        if ident[:4] != b"\x7fELF":
            raise ValueError(f"{path}: not an ELF file")
        self.elf_class, self.elf_data = ident[4], ident[5]
        self.order = "<" if self.elf_data == 1 else ">"
        (self.type, self.machine, _, self.entry, self.phoff, self.shoff, self.flags, _, self.phentsize,
         self.phnum, self.shentsize, self.shnum, self.shstrndx) = struct.unpack_from(
             self.order + "HHIIIIIHHHHHH", self.data, 16)

    def segments(self):
        for i in range(self.phnum):
            yield struct.unpack_from(self.order + "IIIIIIII", self.data, self.phoff + i * self.phentsize)

    def sections(self):
        """(name, flags, bytes) of each section."""
        headers = [
            struct.unpack_from(self.order + "IIIIIIIIII", self.data, self.shoff + i * self.shentsize)
            for i in range(self.shnum)
        ]
        names = headers[self.shstrndx]
        for name, kind, flags, _, offset, size, *_ in headers:
            start = names[4] + name
            label = self.data[start:self.data.index(b"\0", start)].decode()
            yield label, flags, self.data[offset:offset + size] if kind != 8 else b""


def loader_faults(elf, byte_order):
    faults = []
    want_data = 1 if byte_order == "little" else 2
    if elf.elf_class != 1:
        faults.append(f"ELF class {elf.elf_class}, the kernel takes ELFCLASS32 (1)")
    if elf.elf_data != want_data:
        faults.append(f"ELF data {elf.elf_data}, a {byte_order}-endian kernel takes {want_data}")
    if elf.type not in (ET_EXEC, ET_DYN):
        faults.append(f"e_type {elf.type}, the kernel runs ET_EXEC or ET_DYN")
    if elf.machine not in (EM_MIPS, EM_MIPS_RS4_BE):
        faults.append(f"e_machine {elf.machine}, not EM_MIPS")
    if elf.flags & EF_MIPS_ARCH:
        faults.append(f"e_flags 0x{elf.flags:08x} has EF_MIPS_ARCH bits 0x{elf.flags & EF_MIPS_ARCH:08x}:"
                      " elf_check_arch refuses it (ENOEXEC)")
    loads = 0
    for kind, offset, vaddr, *_ in elf.segments():
        if kind == PT_INTERP:
            faults.append("PT_INTERP: the program is not static, and the unit has no dynamic loader")
        if kind == PT_LOAD:
            loads += 1
            if offset % PAGE != vaddr % PAGE:
                faults.append(f"PT_LOAD at offset 0x{offset:x} and address 0x{vaddr:x}: not congruent"
                              " modulo 4 KiB, mmap cannot map it")
    if loads == 0:
        faults.append("no PT_LOAD segment")
    return faults


LABEL = re.compile(r"^[0-9a-f]+ <(?P<function>[^>]+)>:$")
INSTRUCTION = re.compile(r"^\s*(?P<address>[0-9a-f]+):\s+[0-9a-f]{8}\s+(?P<mnemonic>\S+)(?P<operands>.*)$")


def instruction_faults(objdump, symbols_path):
    listing = subprocess.run([objdump, "-d", "-m", "mips:isa64r2", "-M", "no-aliases", symbols_path],
                             check=True, capture_output=True, text=True).stdout
    faults, function, scanned = [], "?", 0
    for line in listing.splitlines():
        label = LABEL.match(line)
        if label:
            function = label["function"]
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction:
            continue
        scanned += 1
        if instruction["mnemonic"] not in MIPS_I_USER:
            faults.append(f"0x{instruction['address']} in {function}: "
                          f"{instruction['mnemonic']}{instruction['operands'].rstrip()} is not MIPS I user mode")
    if scanned == 0:
        faults.append("objdump listed no instruction: nothing was scanned")
    return faults, scanned


def executable_bytes(elf):
    return [(name, data) for name, flags, data in elf.sections() if flags & SHF_EXECINSTR]


def main():
    if len(sys.argv) != 5 or sys.argv[2] not in ("little", "big"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    objdump, byte_order, program, symbols = sys.argv[1:]
    shipped = Elf(program)
    faults = loader_faults(shipped, byte_order)
    # The scan reads the unstripped link; it must hold the very code that ships.
    if executable_bytes(shipped) != executable_bytes(Elf(symbols)):
        faults.append(f"the code of {symbols} is not that of {program}")
    found, scanned = instruction_faults(objdump, symbols)
    faults += found
    for fault in faults:
        print(f"FAIL {program}: {fault}")
    print(f"{program}: e_flags 0x{shipped.flags:08x}, {scanned} instructions scanned, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
