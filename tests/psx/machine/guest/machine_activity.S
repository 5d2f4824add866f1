# Keeps the machine busy for state capture tests, forever: root counter 0 interrupts every 2000 cycles, taken by
# a handler that counts them (s7 and the word at 0x80100000), while the main loop fills a 256-word buffer from
# a pseudo-random sequence and sends it to sound RAM with DMA channel 4, polling CHCR until the transfer is
# done; the transfers are counted in s6 and the word at 0x80100004. The host sets SPUCNT to DMA write mode.
    .set noreorder
    .set noat
    .section .text.start, "ax"
handler:                            # 0x80000080, the general exception vector
    lui     $k0, 0x1F80
    lw      $k1, 0x1070($k0)        # I_STAT
    nop
    andi    $k1, $k1, 0x10          # counter 0
    beq     $k1, $zero, done
    nop
    addiu   $s7, $s7, 1
    lui     $k1, 0x8010
    sw      $s7, 0($k1)
    addiu   $k1, $zero, -17         # 0xFFFFFFEF: acknowledge bit 4, keep the rest
    sw      $k1, 0x1070($k0)
done:
    mfc0    $k0, $14                # EPC
    nop
    jr      $k0
    rfe

    .globl _start
_start:
    lui     $t0, 0x1F80
    li      $t1, 0x10
    sw      $t1, 0x1074($t0)        # I_MASK: counter 0 only
    li      $t1, 2000
    sw      $t1, 0x1108($t0)        # target
    li      $t1, 0x0058             # reset and interrupt at the target, repeat, pulse
    sw      $t1, 0x1104($t0)
    sw      $zero, 0x1070($t0)
    lw      $t1, 0x10F0($t0)        # DPCR: enable channel 4
    lui     $t2, 0x0008
    or      $t1, $t1, $t2
    sw      $t1, 0x10F0($t0)
    li      $t2, 0x0401             # IM2 (the interrupt controller) and IEc
    mtc0    $t2, $12
    li      $s0, 12345              # the sequence's seed
    lui     $s1, 0x8010
    addiu   $s1, $s1, 0x100         # the buffer at 0x80100100
    li      $t3, 1103515245
loop:
    move    $t4, $s1
    li      $t5, 256
fill:
    multu   $s0, $t3
    mflo    $s0
    addiu   $s0, $s0, 12345
    sw      $s0, 0($t4)
    addiu   $t5, $t5, -1
    bne     $t5, $zero, fill
    addiu   $t4, $t4, 4
    li      $t1, 0x8000
    sh      $t1, 0x1DA6($t0)        # SPU transfer address: 0x40000, clear of the voices' samples
    sw      $s1, 0x10C0($t0)        # MADR4
    li      $t1, 0x00100010         # 16 blocks of 16 words
    sw      $t1, 0x10C4($t0)        # BCR4
    li      $t1, 0x01000201         # from RAM, sync mode 1, start
    sw      $t1, 0x10C8($t0)        # CHCR4
poll:
    lw      $t1, 0x10C8($t0)
    nop
    srl     $t1, $t1, 24
    andi    $t1, $t1, 1
    bne     $t1, $zero, poll
    nop
    addiu   $s6, $s6, 1
    lui     $t1, 0x8010
    b       loop
    sw      $s6, 4($t1)
