# Interrupt entry and return. Placed at the general exception vector: the handler comes first. The test
# raises the hardware line (Cause bit 10) while the branch at branchSite has its delay slot next.
    .set noreorder
    .set noat
    .section .text.start, "ax"
handler:                            # 0x80000080
    mfc0    $k0, $13                # Cause
    mfc0    $k1, $14                # EPC
    addiu   $s6, $s6, 1             # entries
    move    $s4, $k0
    move    $s5, $k1
    mtc0    $zero, $13              # lower the software interrupts
    mfc0    $k0, $12
    li      $k1, 0xFFFFFBFF
    and     $k0, $k0, $k1           # mask the hardware line, which only the test lowers
    mtc0    $k0, $12
    jr      $s5
    rfe

    .globl _start
_start:
    # A software interrupt enabled by MTC0 is taken before the next instruction.
    li      $t0, 0x0301             # IM0, IM1, IEc
    mtc0    $t0, $12
    li      $t1, 0x0100
    mtc0    $t1, $13
swReturn:
    addiu   $s0, $s0, 1             # once: the handler returns here
    la      $t2, swReturn
    subu    $s1, $s5, $t2           # 0
    move    $s2, $s4                # Cause seen: 0x100
    li      $t0, 0x0401             # IM2 (the hardware line), IEc
    mtc0    $t0, $12
    nop
branchSite:
    beq     $zero, $zero, taken
    addiu   $s3, $s3, 1             # the delay slot: once, after the branch has run a second time
    addiu   $v1, $zero, 0xBAD       # only after a return into the delay slot
taken:
    break   0
    nop
