# 0x400 bytes of text from 0x801FFF00: the first 0x100 fill the end of RAM, the rest continue at 0x80200000,
# which is the first RAM mirror, so they land at the start of RAM. Each word holds its own text offset.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    b       _start
    nop
    .set offset, 8
    .rept   (0x400 - 8) / 4
    .word   0xA5000000 + offset
    .set offset, offset + 4
    .endr
