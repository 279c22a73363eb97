#!/bin/sh
# The README's recipes from a program to data.hex, taken from its section "Words in another format"
# and run as it gives them, on four programs for each processor: big-endian MIPS32, little-endian
# MIPS32 and RV32I (little-endian). One is in assembly, assembled and linked by Debian's binutils
# (MIPS at 0x400000 as MARS and SPIM place it, RISC-V at 0); three are in C, compiled by Debian's
# cross gcc as a student would build a program with no C library: a loop over a table in .data,
# a program whose .data is a char[6] (no whole number of words), and one of more than 1021 words,
# of which lane_split splits the first 1021 and warns. lane_split splits each recipe's result; its
# lanes must hold the words of objdump -d, lane 1 their bits 31 to 24, and Logisim's own loader
# must load them.
#   recipes.sh LANE_SPLIT README CPU RECIPE JAVA CLASSPATH
#   CPU: mips, mipsel or riscv; RECIPE: elf, verilog, intel-hex, binary or od
set -eu
lane_split=$1 readme=$2 cpu=$3 recipe=$4 java=$5 classpath=$6
programs="assembly table six-bytes large"
limit=1021
tab=$(printf '\t')

case $readme in /*) ;; *) readme=$PWD/$readme ;; esac
case $lane_split in /*) ;; *) lane_split=$PWD/$lane_split ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "$cpu, $recipe: $*" >&2
    exit 1
}

case $cpu in
mips) prefix=mips-linux-gnu- order=big gcc_flags=-march=mips32 as_flags="-EB -march=mips32" ;;
mipsel) prefix=mipsel-linux-gnu- order=little gcc_flags=-march=mips32 as_flags="-EL -march=mips32" ;;
riscv) prefix=riscv64-linux-gnu- order=little gcc_flags="-march=rv32i -mabi=ilp32" as_flags=$gcc_flags ;;
*) echo "no such processor: $cpu" >&2 && exit 2 ;;
esac
# The objcopy that the README names for the processor: MIPS's reads both byte orders.
readme_objcopy=mips-linux-gnu-objcopy
[ "$cpu" = riscv ] && readme_objcopy=riscv64-linux-gnu-objcopy

# The program in assembly, MIPS32 or RV32I: a word of .data loaded, changed and stored, in a loop.
assembly_source() {
    if [ "$cpu" = riscv ]; then
        cat <<'EOF'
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
    else
        cat <<'EOF'
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0x1001
        lw      $t1, 0($t0)
        addiu   $t1, $t1, 1
        sw      $t1, 4($t0)
        ori     $t2, $zero, 0xff
        and     $t3, $t1, $t2
        sll     $t3, $t3, 4
        beq     $t3, $zero, _start
        nop
        addu    $v0, $t3, $t1
        j       _start
        nop
        .data
        .word   0x11223344
EOF
    fi
}

# The programs in C. RV32I has no multiply: the table's loop shifts.
table_source() {
    cat <<'EOF'
int table[8] = {3, 1, 4, 1, 5, 9, 2, 6};
volatile int total;

void _start(void)
{
    int sum = 0;
    for (int i = 0; i < 8; i++)
        sum += table[i] << (i & 3);
    total = sum;
    for (;;)
        ;
}
EOF
}

six_bytes_source() {
    cat <<'EOF'
char name[6] = "lanes";
volatile char shout;

void _start(void)
{
    for (;;)
        for (int i = 0; i < 6; i++)
            shout = name[i] & ~0x20;
}
EOF
}

# 512 loads, adds and stores of volatile cells, each three or four instructions.
large_source() {
    cat <<'EOF'
volatile unsigned cell[4];
#define STEP(i) cell[(i) & 3] = cell[((i) + 1) & 3] + (i);
#define STEP4(i) STEP(i) STEP((i) + 1) STEP((i) + 2) STEP((i) + 3)
#define STEP16(i) STEP4(i) STEP4((i) + 4) STEP4((i) + 8) STEP4((i) + 12)
#define STEP64(i) STEP16(i) STEP16((i) + 16) STEP16((i) + 32) STEP16((i) + 48)
#define STEP256(i) STEP64(i) STEP64((i) + 64) STEP64((i) + 128) STEP64((i) + 192)

void _start(void)
{
    for (;;) {
        STEP256(0)
        STEP256(256)
    }
}
EOF
}

# build PROGRAM: PROGRAM/program.elf, and the Intel HEX and raw binary of its text section that the
# README's recipes start from, as the README says objcopy writes them.
build() {
    mkdir "$1"
    if [ "$1" = assembly ]; then
        assembly_source >"$1/program.s"
        # $as_flags unquoted: several options, split at blanks
        "${prefix}as" $as_flags -o "$1/program.o" "$1/program.s"
        case $cpu in
        mips) link="-EB -Ttext 0x400000" ;;
        mipsel) link="-EL -Ttext 0x400000" ;;
        riscv) link="-m elf32lriscv -Ttext 0" ;;
        esac
        "${prefix}ld" $link -Tdata 0x10010000 -e _start -o "$1/program.elf" "$1/program.o"
    else
        "$(echo "$1" | tr - _)_source" >"$1/program.c"
        "${prefix}gcc" -O2 -nostdlib -ffreestanding -static $gcc_flags -e _start \
            -o "$1/program.elf" "$1/program.c"
    fi
    "${prefix}objcopy" -O ihex -j .text "$1/program.elf" "$1/program.hex"
    "${prefix}objcopy" -O binary -j .text "$1/program.elf" "$1/program.bin"
}

# words PROGRAM: the words that the processor reads from the program's text section, in the
# order of their addresses: objdump's instruction column, zero words included. They must cover
# the whole section, as objdump -h sizes it.
words() {
    "${prefix}objdump" -d -z -j .text "$1/program.elf" |
        sed -n "s/^ *[0-9a-f]*:$tab\([0-9a-f]\{8\}\) .*/\1/p" >"$1/words"
    size=$("${prefix}objdump" -h -j .text "$1/program.elf" | awk '$2 == ".text" { print $3 }')
    [ "$(wc -l <"$1/words")" -eq $((0x$size / 4)) ] ||
        fail "$1: objdump -d gave $(wc -l <"$1/words") words of a text section of 0x$size bytes"
}

# The code blocks of the README's "Words in another format", one paragraph each, unindented.
blocks() {
    awk '
        /^#+ / { inside = ($0 == "### Words in another format") }
        inside && /^    / { print substr($0, 5); open = 1; next }
        open { print ""; open = 0 }
    ' "$readme"
}

# readme_recipe WANT [AVOID]: the one code block of that section that matches the extended regular
# expression WANT and not AVOID.
readme_recipe() {
    blocks | awk -v want="$1" -v avoid="${2-}" '
        BEGIN { RS = "" }
        $0 ~ want && (avoid == "" || $0 !~ avoid) { found = $0; n++ }
        END {
            if (n != 1) {
                printf "the README has %d recipes that match \"%s\", not one\n", n, want >"/dev/stderr"
                exit 1
            }
            print found
        }'
}

# This recipe for this processor's byte order, as the README words it, with the objcopy that the
# README names for the processor.
case $recipe-$order in
elf-*) readme_recipe 'cp program[.]elf' ;;
verilog-*) readme_recipe '-O verilog' ;;
intel-hex-big) readme_recipe '-intel' '-byte-swap' ;;
intel-hex-little) readme_recipe '-intel -byte-swap' ;;
binary-big) readme_recipe "^[(]echo 'v2[.]0 raw'; xxd" 'srec_cat' ;;
binary-little) readme_recipe '-binary -byte-swap' ;;
od-*) readme_recipe "--endian=$order" ;;
*) echo "no such recipe: $recipe" >&2 && exit 2 ;;
esac >readme-recipe
sed "s/mips-linux-gnu-objcopy/$readme_objcopy/" readme-recipe >recipe
echo "$cpu, $recipe: the README's recipe:" && sed 's/^/    /' recipe

# expect_lanes PROGRAM: the lane images that the first 1021 words make, lane k the characters 2k-1 and 2k
# of each word, and the warning that lane_split gives for the rest.
expect_lanes() {
    head -n "$limit" "$1/words" >"$1/split"
    for k in 1 2 3 4; do
        { echo 'v2.0 raw'; cut -c "$((2 * k - 1))-$((2 * k))" "$1/split"; } >"$1/expected$k"
    done
    if [ "$(wc -l <"$1/words")" -gt "$limit" ]; then
        echo "warning: only the first $limit words were split" >"$1/expected-warning"
    else
        : >"$1/expected-warning"
    fi
}

# split_lanes PROGRAM: the recipe and lane_split, run in the program's folder; the lanes compared.
split_lanes() {
    (cd "$1" && sh -eu ../recipe) || fail "$1: the README's recipe failed"
    (cd "$1" && "$lane_split" 2>errors) || fail "$1: lane_split failed: $(cat "$1/errors")"
    sed -n 's/^lane_split: data\.hex\(:[0-9]*\)\{0,1\}: \(warning: only the first [0-9]* words were split\).*/\2/p' \
        "$1/errors" >"$1/warning"
    [ "$(wc -l <"$1/errors")" -eq "$(wc -l <"$1/warning")" ] && cmp -s "$1/warning" "$1/expected-warning" ||
        fail "$1: lane_split said \"$(cat "$1/errors")\", not \"$(cat "$1/expected-warning")\""
    for k in 1 2 3 4; do
        tr 'A-F' 'a-f' <"$1/data$k.hex" | cmp -s - "$1/expected$k" ||
            fail "$1: data$k.hex differs from the words of objdump -d:
$(tr 'A-F' 'a-f' <"$1/data$k.hex" | diff - "$1/expected$k" | head -20)"
    done
}

# data_words PROGRAM: the words of the program's .data as the processor reads them, from the bytes
# that objdump -s shows, its last word filled up with zero bytes.
data_words() {
    "${prefix}objdump" -s -j .data "$1/program.elf" |
        awk -v order="$order" '
            /^ [0-9a-f]+ / { for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/; i++) bytes = bytes $i }
            END {
                while (length(bytes) % 8) bytes = bytes "00"
                for (at = 1; at < length(bytes); at += 8) {
                    word = substr(bytes, at, 8)
                    if (order == "little")
                        word = substr(word, 7, 2) substr(word, 5, 2) substr(word, 3, 2) substr(word, 1, 2)
                    print word
                }
            }'
}

# The way out of a section that ends within a word, as lane_split words it for objcopy's Verilog
# hex of the six bytes of .data: its two commands, run as they stand (the second for this byte
# order), give the section's words.
data_way_out() {
    dir=data-way-out
    mkdir "$dir"
    cp six-bytes/program.elf "$dir"
    "${prefix}objcopy" -O verilog --verilog-data-width 4 -j .data "$dir/program.elf" "$dir/data.hex"
    if (cd "$dir" && "$lane_split" 2>refusal); then
        fail "$dir: Verilog hex of a .data that ends within a word was not refused"
        return
    fi
    objcopy_command=$(sed -n 's/.*"\(objcopy -O binary -j \.data program\.elf program\.bin\)".*/\1/p' "$dir/refusal")
    od_command=$(sed -n "s/.*\"\((echo 'v2.0 raw'; od [^\"]*> data.hex\)\".*/\1/p" "$dir/refusal" |
        sed "s/--endian=big/--endian=$order/")
    [ -n "$objcopy_command" ] && [ -n "$od_command" ] || {
        fail "$dir: no way out in: $(cat "$dir/refusal")"
        return
    }
    (cd "$dir" && sh -eu -c "$prefix$objcopy_command" && sh -eu -c "$od_command" &&
        "$lane_split" 2>errors) || fail "$dir: the way out failed: $(cat "$dir/errors" 2>/dev/null)"
    data_words "$dir" >"$dir/data-words"
    [ "$(wc -l <"$dir/data-words")" -eq 2 ] || fail "$dir: its .data is not of six bytes"
    got=$(cd "$dir" && paste -d '' data1.hex data2.hex data3.hex data4.hex | tail -n +2)
    [ "$got" = "$(cat "$dir/data-words")" ] ||
        fail "$dir: the way out gave $(echo $got), not the words of .data, $(echo $(cat "$dir/data-words"))"
}

images=
for program in $programs; do
    build "$program"
    words "$program"
    expect_lanes "$program"
    split_lanes "$program"
    images="$images $program/data1.hex $program/data2.hex $program/data3.hex $program/data4.hex"
done
[ "$(wc -l <large/words)" -gt "$limit" ] || fail "the large program has $(wc -l <large/words) words only"
[ "$recipe" != verilog ] || [ "$cpu" != riscv ] || data_way_out

# Logisim's loader: "ok" and the cells in hex, one line a lane image, in the order given.
# $images unquoted: one name each, without blanks
"$java" -Djava.awt.headless=true -cp "$classpath" LogisimImages load $images >loaded
set -- $images
while read -r verdict cells; do
    [ $# -gt 0 ] || fail "Logisim loaded more lane images than it was given"
    image=$1 program=${1%/*} k=${1#*/data}
    k=${k%.hex}
    shift
    [ "$verdict" = ok ] || fail "Logisim did not load $image: $cells"
    count=$(($(wc -l <"$program/expected$k") - 1))
    want=$(tail -n +2 "$program/expected$k" | tr '\n' ' ')
    got=$(echo "$cells" | tr 'A-F' 'a-f' | cut -d' ' -f1-"$count")
    [ "$got " = "$want" ] || fail "Logisim loaded $image as $got, not $want"
done <loaded
[ $# -eq 0 ] || fail "Logisim loaded $# lane images too few"

for program in $programs; do
    echo "$cpu, $recipe, $program: $(wc -l <"$program/split") words split as objdump -d gives them" \
        "(of $(wc -l <"$program/words")), and loaded by Logisim"
done
