#!/bin/sh
# The ways out that lane_split's refusals quote, followed as written: each refusal of what
# another tool wrote (tests/fixtures/tools/, made by its make.sh from the README's example
# program) names a command; run in a POSIX shell on the files the student has, for a big-endian
# and a little-endian program, it must give a data.hex that lane_split splits into the program's
# words.
#   ways_out.sh LANE_SPLIT FIXTURES
set -eu
lane_split=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") fixtures=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

words='3c081001 8d090000 21290001 ad090004 1000ffff'
failures=0

fail() {
    echo "ways_out.sh: $*" >&2
    failures=$((failures + 1))
}

# check CASE: lane_split splits data.hex into the words.
check() {
    if ! "$lane_split" 2>message; then
        fail "$1: lane_split refused what the way out made: $(cat message)"
        return
    fi
    got=$(paste -d '' data1.hex data2.hex data3.hex data4.hex | tail -n +2 | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$words" ] || fail "$1: the lanes hold \"$got\", not \"$words\""
}

# refused FIXTURE: lane_split refuses the fixture named data.hex; the message is in `message`.
refused() {
    cp "$fixtures/$1" data.hex
    if "$lane_split" 2>message; then
        fail "$1: not refused"
        return 1
    fi
}

# The program's binary in each byte order: the example's words, and each word's bytes swapped.
cp "$fixtures/program.bin" big.bin
od -An -v -tx1 big.bin | tr -s ' \n' '  ' | awk '{
    for (i = 1; i <= NF; i += 4) printf "%s %s %s %s ", $(i + 3), $(i + 2), $(i + 1), $i
}' | xxd -r -p >little.bin

# od's way out: the command the message quotes, between its quotes, with --endian=little for the
# little-endian program as the message says.
for fixture in program.bin od od-c od-d od-tx4 od-tx4-under-a-header hexdump hexdump-C hexdump-b hexdump-c \
    hexdump-d hexdump-o hexdump-x xxd xxd-p xxd-i; do
    refused "$fixture" || continue
    command=$(sed -n "s/.*\"\((echo 'v2.0 raw'; od [^\"]*> data.hex\)\".*/\1/p" message)
    [ -n "$command" ] || { fail "$fixture: no od command in: $(cat message)"; continue; }
    grep -q -- "(with --endian=little in place of --endian=big for a little-endian processor" message ||
        fail "$fixture: the little-endian order is not named: $(cat message)"
    for order in big little; do
        cp "$order.bin" program.bin
        sh -c "$(echo "$command" | sed "s/--endian=big/--endian=$order/")"
        check "$fixture, $order-endian"
    done
done

# srec_cat's way out: the command that made the file, with the output the message names, and
# -byte-swap 4 after the input for the little-endian program.
output='-o data.hex -VMem 32'
for made in 'srec-logisim -LOGisim' 'srec-mif -MIF' 'srec-vhdl -VHdl' 'srec-ascii-hex -Ascii_Hex' \
    'srec-c-array -C-Array'; do
    fixture=${made%% *} format=${made#* }
    refused "$fixture" || continue
    grep -q -- "the same srec_cat command with \"$output\" as its output, and \"-byte-swap 4\" after its input" message ||
        { fail "$fixture: no srec_cat way out in: $(cat message)"; continue; }
    srec_cat big.bin -binary $output
    check "$fixture, big-endian"
    srec_cat little.bin -binary -byte-swap 4 $output
    check "$fixture, little-endian"
    : "$format"
done

# Intel HEX and S-records at the address gcc's MIPS code starts at, renamed as the message says
# and converted by its command, with -byte-swap 4 after the input's format for the little-endian
# program: the first address is cell 0.
for made in 'srec-intel program.hex -intel -Intel' 'srec-motorola program.srec -motorola -Motorola'; do
    set -- $made
    fixture=$1 name=$2 input=$3 format=$4
    refused "$fixture" || continue
    command=$(sed -n "s/.*rename it to $name and run \"\(srec_cat $name $input -o data.hex -VMem 32\)\", with \"-byte-swap 4\" after \"$input\" for a little-endian processor.*/\1/p" message)
    [ -n "$command" ] || { fail "$fixture: no srec_cat way out in: $(cat message)"; continue; }
    for order in big little; do
        srec_cat "$order.bin" -binary -offset 0x400150 -o "$name" "$format"
        if [ $order = big ]; then
            sh -c "$command"
        else
            sh -c "$(echo "$command" | sed "s/ $input / $input -byte-swap 4 /")"
        fi
        check "$fixture, $order-endian"
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "ways_out.sh: every way out gives the program's words"
