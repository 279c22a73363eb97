#!/bin/sh
# Makes the web page's ELF fixture: program.elf, a MIPS (big-endian) program assembled and linked
# from program.s, and the words of its two sections as word images that lane_split reads,
# program.text.hex and program.data.hex, taken from the file's bytes with objcopy and xxd, not by
# lane_split.
#   sh make.sh    (in tests/web/elf; needs binutils-mips-linux-gnu and xxd)
set -eu
mips-linux-gnu-as -o program.o program.s
mips-linux-gnu-ld -N -Ttext=0x400000 --build-id=none -o program.elf program.o
rm program.o
for section in text data; do
    mips-linux-gnu-objcopy -O binary -j ".$section" program.elf "$section.bin"
    (echo 'v2.0 raw'; xxd -p -c 4 "$section.bin") > "program.$section.hex"
    rm "$section.bin"
done
