# A MIPS program with code and data of its own, for the web page's split of an ELF file: eight
# instructions and eight words, so that neither section ends in padding or in a word of zero.
        .set    noreorder
        .text
        .globl  __start
__start:
        lui     $t0, %hi(table)
        lw      $t1, %lo(table)($t0)
        addiu   $t1, $t1, 1
        sw      $t1, %lo(table + 4)($t0)
        lw      $t2, %lo(table + 8)($t0)
        addu    $t1, $t1, $t2
loop:   b       loop
        addiu   $t2, $t2, 1

        .data
table:  .word   0x3c081001, 0x8d090000, 0x21290001, 0xad090004
        .word   0x1000ffff, 0x00000001, 0xdeadbeef, 0x12345678
