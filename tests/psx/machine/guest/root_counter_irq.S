# Takes root counter 0's target interrupt through the interrupt controller and counts the handler entries:
# first with repeat on (v0: entries), then as a one-shot (v1: entries). s6 keeps the largest count the handler
# read on entry: the cycles between the target and the interrupt.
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
    lhu     $k1, 0x1100($k0)        # counter 0's count
    nop
    sltu    $at, $s6, $k1
    beq     $at, $zero, 1f
    nop
    move    $s6, $k1
1:  addiu   $k1, $zero, -17         # 0xFFFFFFEF: acknowledge bit 4, keep the rest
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
    li      $t1, 1000
    sw      $t1, 0x1108($t0)        # target
    li      $t1, 0x0058             # reset and interrupt at the target, repeat, pulse
    sw      $t1, 0x1104($t0)        # the count starts from 0 here
    sw      $zero, 0x1070($t0)
    li      $t2, 0x0401             # IM2 (the interrupt controller) and IEc
    mtc0    $t2, $12
    li      $t3, 10000
1:  addiu   $t3, $t3, -1
    bne     $t3, $zero, 1b
    nop
    mtc0    $zero, $12
    move    $v0, $s7

    move    $s7, $zero
    li      $t1, 0x0018             # reset and interrupt at the target, one interrupt only
    sw      $t1, 0x1104($t0)
    sw      $zero, 0x1070($t0)
    mtc0    $t2, $12
    li      $t3, 10000
2:  addiu   $t3, $t3, -1
    bne     $t3, $zero, 2b
    nop
    mtc0    $zero, $12
    move    $v1, $s7
    break   0
    nop
