# Load-delay, branch-delay and unaligned-access behaviour, each leaving its observation in a register for the
# test to read after the closing break.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    la      $t0, data
    li      $t1, 1
    # The instruction after a load sees the old value, the one after that the new.
    lw      $t1, 0($t0)
    move    $s0, $t1                # 1
    move    $s1, $t1                # 0x11111111
    # An instruction that writes the load's target in the delay slot wins over the load.
    lw      $t2, 0($t0)
    addiu   $t2, $zero, 5
    nop
    move    $s2, $t2                # 5
    # Two loads back to back into one register: the first never lands, the second does.
    li      $t3, 7
    lw      $t3, 0($t0)
    lw      $t3, 4($t0)
    move    $s3, $t3                # 7
    move    $s4, $t3                # 0x44332211
    # LWL merges with a load into the same register that is still in flight.
    lw      $t4, 8($t0)             # 0xAABBCCDD, in flight
    lwl     $t4, 5($t0)             # upper half from bytes 4..5
    nop
    move    $s5, $t4                # 0x2211CCDD
    # An LWL/LWR pair reads the unaligned word at data + 7 with no delay between them.
    lwl     $t5, 10($t0)
    lwr     $t5, 7($t0)
    nop
    move    $s6, $t5                # 0xBBCCDD44
    # An SWL/SWR pair stores a word at data + 14.
    lui     $t6, 0x1234
    ori     $t6, $t6, 0x5678
    swl     $t6, 17($t0)
    swr     $t6, 14($t0)
    lw      $s7, 12($t0)            # 0x56786655
    lw      $t7, 16($t0)            # 0x99991234
    # The delay slot of a taken and of an untaken branch runs; the skipped instruction does not.
    li      $a0, 0
    beq     $zero, $zero, 1f
    addiu   $a0, $a0, 1
    addiu   $a0, $a0, 100
1:  bne     $zero, $zero, 2f
    addiu   $a0, $a0, 2
    addiu   $a0, $a0, 4
2:                                  # a0 = 7
    # JAL links to its address + 8; JR returns there after running its own delay slot.
    jal     callee
    addiu   $a1, $zero, 9
    addiu   $a2, $zero, 11
    # BLTZAL links even when not taken.
    li      $v1, 5
    bltzal  $v1, fail
    nop
linked:
    la      $t9, linked
    subu    $t8, $ra, $t9           # 0
    # JALR jumps to its register as it was before the link was written.
    la      $ra, jalrTarget
    .word   0x03E0F809              # jalr $ra, $ra (the assembler refuses to write it)
    nop
fail:
    addiu   $v1, $zero, 0xBAD
jalrTarget:
    break   0
    nop

callee:
    jr      $ra
    addiu   $a3, $zero, 13

    .align  2
data:
    .word   0x11111111, 0x44332211, 0xAABBCCDD, 0x88776655, 0x99999999
