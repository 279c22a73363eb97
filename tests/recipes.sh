#!/bin/sh
# The README's recipes from a program to data.hex, each run on a small program of a big-endian
# processor (MIPS32, linked at 0x400000 as MARS and SPIM place it) and of a little-endian one
# (RV32I, linked at 0), assembled and linked with Debian's GNU binutils. lane_split splits the
# result; its lanes must hold the words of objdump -d, lane 1 their bits 31 to 24, and Logisim's
# own loader must load them.
#   recipes.sh LANE_SPLIT CPU RECIPE JAVA CLASSPATH
#   CPU: mips or riscv; RECIPE: verilog, intel-hex, binary or od
set -eu
lane_split=$1 cpu=$2 recipe=$3 java=$4 classpath=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

case $cpu in
mips)
    prefix=mips-linux-gnu- start=0x400000 order=big
    cat >program.s <<'EOF'
        .set noreorder
        .text
        .globl __start
__start:
        lui     $t0, 0x1001
        lw      $t1, 0($t0)
        addiu   $t1, $t1, 1
        sw      $t1, 4($t0)
        ori     $t2, $zero, 0xff
        and     $t3, $t1, $t2
        sll     $t3, $t3, 4
        beq     $t3, $zero, __start
        nop
        addu    $v0, $t3, $t1
        j       __start
        nop
        .data
        .word   0x11223344
EOF
    "${prefix}as" -EB -march=mips32 -o program.o program.s
    "${prefix}ld" -EB -Ttext "$start" -Tdata 0x10010000 -e __start -o program.elf program.o
    ;;
riscv)
    prefix=riscv64-linux-gnu- start=0 order=little
    cat >program.s <<'EOF'
        .text
        .globl _start
_start:
        lui     t0, 0x10010
        lw      t1, 0(t0)
        addi    t1, t1, 1
        sw      t1, 4(t0)
        ori     t2, zero, 0xff
        and     t3, t1, t2
        slli    t3, t3, 4
        beq     t3, zero, _start
        add     a0, t3, t1
        xor     a1, a0, t2
        sub     a2, a1, a0
        jal     zero, _start
        .data
        .word   0x11223344
EOF
    "${prefix}as" -march=rv32i -mabi=ilp32 -o program.o program.s
    "${prefix}ld" -m elf32lriscv -Ttext "$start" -Tdata 0x10010000 -e _start -o program.elf program.o
    ;;
*)
    echo "no such processor: $cpu" >&2
    exit 2
    ;;
esac

# The words a processor reads, in the order of their addresses: objdump's instruction column.
"${prefix}objdump" -d -j .text program.elf | sed -n 's/^ *[0-9a-f]*:\t\([0-9a-f]\{8\}\) .*/\1/p' >words
[ "$(wc -l <words)" -eq 12 ] || { echo "objdump gave $(wc -l <words) words, not 12" >&2; exit 1; }

# The README's recipes, as it gives them, for this processor's byte order.
case $recipe in
verilog)
    "${prefix}objcopy" -O verilog --verilog-data-width 4 -j .text program.elf data.hex
    ;;
intel-hex)
    "${prefix}objcopy" -O ihex -j .text program.elf program.hex
    swap=
    [ "$order" = little ] && swap="-byte-swap 4"
    # $swap unquoted: two words, or none
    srec_cat program.hex -intel $swap -offset -"$start" -o program.bin -binary
    (echo 'v2.0 raw'; xxd -p -c 4 program.bin) >data.hex
    ;;
binary)
    "${prefix}objcopy" -O binary -j .text program.elf program.bin
    if [ "$order" = little ]; then
        srec_cat program.bin -binary -byte-swap 4 -o swapped.bin -binary
        mv swapped.bin program.bin
    fi
    (echo 'v2.0 raw'; xxd -p -c 4 program.bin) >data.hex
    ;;
od)
    "${prefix}objcopy" -O binary -j .text program.elf program.bin
    (echo 'v2.0 raw'; od -An -v -tx4 -w4 --endian="$order" program.bin | tr -d ' ') >data.hex
    ;;
*)
    echo "no such recipe: $recipe" >&2
    exit 2
    ;;
esac

"$lane_split" 2>errors || { cat errors >&2; exit 1; }
[ ! -s errors ] || { echo "lane_split warned:" >&2; cat errors >&2; exit 1; }

# Lane k holds characters 2k-1 and 2k of each word, in lower case.
failed=0
for k in 1 2 3 4; do
    { echo 'v2.0 raw'; cut -c "$((2 * k - 1))-$((2 * k))" words; } >expected$k
    if ! tr 'A-F' 'a-f' <data$k.hex | cmp -s - expected$k; then
        echo "data$k.hex differs from the words of objdump -d:" >&2
        diff data$k.hex expected$k >&2 || true
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1

# Logisim's loader: "ok" and the cells in hex, one line a lane image.
"$java" -Djava.awt.headless=true -cp "$classpath" LogisimImages load data1.hex data2.hex data3.hex data4.hex >loaded
k=0
while read -r verdict cells; do
    k=$((k + 1))
    [ "$verdict" = ok ] || { echo "Logisim did not load data$k.hex: $cells" >&2; exit 1; }
    want=$(tail -n +2 expected$k | tr '\n' ' ')
    got=$(echo "$cells" | tr 'A-F' 'a-f' | cut -d' ' -f1-12)
    [ "$got " = "$want" ] || { echo "Logisim loaded data$k.hex as $got, not $want" >&2; exit 1; }
done <loaded
[ "$k" -eq 4 ] || { echo "Logisim loaded $k lane images, not 4" >&2; exit 1; }
echo "$cpu, $recipe: 12 words split as objdump -d gives them, and loaded by Logisim"
