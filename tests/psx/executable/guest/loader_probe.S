# Known words at known places: the loader tests check them in guest RAM after loading.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .word   0x11111111          # 0x80010000: data before the entry point
    .word   0x22222222
_start:                         # 0x80010008: the entry point
    lui     $t0, 0x1234         # 0x3C081234
    ori     $t0, $t0, 0x5678    # 0x35085678
1:  b       1b
    nop
    .globl marker
marker:                         # 0x80010018
    .ascii  "LOADER-PROBE"
