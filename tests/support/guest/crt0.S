# Start code of the C guest programs: the loader has set PC, GP and SP from the executable's header. main's
# return value is left in v0 and the program stops on a break instruction.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    jal     main
    nop
1:  break   0
    b       1b
    nop
