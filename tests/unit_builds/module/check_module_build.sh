#!/usr/bin/env bash
# Builds auxuart.o with driver/Makefile against a Linux 2.4.0 tree and checks
# that a 2.4 insmod can load the object:
#   - it imports only what the kernel exports to it (printk, register_chrdev,
#     unregister_chrdev, request_irq, free_irq, and loops_per_jiffy, the
#     delay loop's boot calibration that udelay reads, exported beside
#     jiffies) and __this_module, which insmod itself defines in every module;
#   - .modinfo holds exactly kernel_version=2.4.0-test9;
#   - every section has a type that insmod (modutils 2.4) loads: null,
#     progbits, nobits, note, symtab, strtab, rel (MIPS modules have no rela)
#     and of the processor's types only MIPS_REGINFO and MIPS_DEBUG;
#   - every relocation is one modutils applies on MIPS (R_MIPS_NONE, _32,
#     _26, _HI16, _LO16), and no R_MIPS_26 (a jump within 256 MiB) reaches
#     outside the module: it is loaded in KSEG2, far from the kernel.
#
# Usage: check_module_build.sh SOURCE_DIR KERNEL_DIR WORK_DIR
# Exits 77 (skipped) when KERNEL_DIR holds no 2.4.0 tree.
set -euo pipefail
source_dir=$1 kernel_dir=$2 work=$3
cross=mipsel-linux-gnu-

if [ ! -f "$kernel_dir/include/linux/version.h" ]; then
  echo "SKIP: no Linux 2.4.0 tree at $kernel_dir; configure with -DGLOW_LINUX_2_4_TREE=DIR"
  echo "      (the folder a configured tree's include/ is in; make -C driver KERNEL_DIR=DIR by hand)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
make -s -C "$source_dir/driver" KERNEL_DIR="$kernel_dir" CROSS_COMPILE=$cross BUILD_DIR="$work"
module=$work/auxuart.o
failed=0
fail() { echo "FAIL: $*"; failed=1; }

imports=$(${cross}nm -u "$module" | awk '{print $2}' | sort | tr '\n' ' ')
expected='__this_module free_irq loops_per_jiffy printk register_chrdev request_irq unregister_chrdev '
[ "$imports" = "$expected" ] || fail "imports [$imports], expected [$expected]"

${cross}objcopy -O binary --only-section=.modinfo "$module" "$work/modinfo.bin"
# Zero bytes after the record pad the section to its alignment.
modinfo=$(od -An -c "$work/modinfo.bin" | tr -d ' \n' | sed -E 's/(\\0)+$//')
[ "$modinfo" = 'kernel_version=2.4.0-test9' ] || fail ".modinfo holds [$modinfo]"

# readelf -S -W: "[Nr] Name Type Address ..."; section 0, the null one, has no name.
section_types=$(${cross}readelf -S -W "$module" | sed -nE 's/^ *\[ *[1-9][0-9]*\] +([^ ]+) +([A-Z_]+) .*/\1 \2/p')
[ -n "$section_types" ] || fail "no section read"
while read -r name type; do
  case $type in
    NULL | PROGBITS | NOBITS | NOTE | SYMTAB | STRTAB | REL | MIPS_REGINFO | MIPS_DEBUG) ;;
    *) fail "section $name of type $type, which insmod cannot load" ;;
  esac
done <<<"$section_types"

# readelf -r -W: "Offset Info Type Sym.Value Sym.Name".
relocations=$(${cross}readelf -r -W "$module" | awk '$3 ~ /^R_MIPS_/ {print $3, $5}')
[ -n "$relocations" ] || fail "no relocation read"
while read -r type symbol; do
  case $type in
    R_MIPS_NONE | R_MIPS_32 | R_MIPS_HI16 | R_MIPS_LO16) ;;
    R_MIPS_26)
      if grep -qw -- "$symbol" <<<"$imports"; then
        fail "R_MIPS_26 to $symbol in the kernel: out of a jump's reach from KSEG2"
      fi
      ;;
    *) fail "relocation $type against $symbol, which insmod cannot apply" ;;
  esac
done <<<"$relocations"

echo "auxuart.o: $(stat -c %s "$module") bytes; imports $imports"
${cross}size "$module"
exit $failed
