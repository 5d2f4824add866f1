# The entry points of the retail-shaped mission program. Each routine that the host calls by its retail
# address starts with a jump to the C routine that plays its part; the linker script puts every entry at its
# address. The program's own entry is never run (the host drives the program routine by routine), so it stops.
    .set noreorder

    .section .text.start, "ax"
    .globl _start
_start:
1:  break   0
    b       1b
    nop

# ENTRY address, routine: a section .entry.<address> holding "j routine" and its delay slot.
    .macro ENTRY address, routine
    .section .entry.\address, "ax"
    j       \routine
    nop
    .endm

# Boot stages.
    ENTRY 80014d24, boot_mission
    ENTRY 80014d6c, boot_mode
    ENTRY 80016094, boot_step
    ENTRY 80086ea0, boot_word
    ENTRY 80086018, boot_word_result
    ENTRY 80084c30, boot_nothing
    ENTRY 8003b030, boot_nothing
    ENTRY 800de3fc, boot_second
    ENTRY 800cb000, boot_nothing
# The first mission's four extra calls.
    ENTRY 800c8a9c, first_mission_call
    ENTRY 800ca718, first_mission_call
    ENTRY 800ca780, first_mission_call
    ENTRY 80015364, first_mission_call
# The screen fade.
    ENTRY 800c8bb0, boot_nothing
    ENTRY 800ca6ec, boot_nothing
# The frame: play (states 0 and 5), the movie (state 9) and no new world (state 7).
    ENTRY 800d837c, frame_begin
    ENTRY 80014ff8, gameplay_update
    ENTRY 800489f8, player_update
    ENTRY 800c973c, renderer
    ENTRY 80048a70, boot_nothing        # the player in state 9
    ENTRY 8008294c, boot_nothing        # settles states 7 and 9
    ENTRY 80015dc8, movie_update
    ENTRY 80145acc, no_world_update
    ENTRY 80082724, no_world_reset      # state 7 when its routine changed the state
# The message loop (state 2): its update routine is the boot's step routine (80016094) and its enter routine
# the mode routine (80014d6c).
    ENTRY 80016020, sub_state_resume
# The mission-0 routine the host calls once the mission is up (argument 6).
    ENTRY 8005fd04, mission_zero_setup
# The first-person aim switch the host calls while it steers the aim (argument: on or off).
    ENTRY 8002fa48, first_person_aim

# A weapon routine whose call site is the first fire site of the supported build: at 0x800261D8 the call of
# the shot routine (0x0C011961, jal 0x80046584) and in its delay slot a0 = s2 (0x02402021), the two words the
# host's fire hook checks. fire_weapon(a0 = the shooter's actor record).
    .section .entry.800261c8, "ax"
    .globl fire_weapon
fire_weapon:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $s2, 16($sp)
    addu    $s2, $a0, $zero
    jal     shot_routine            # 0x800261D8
    addu    $a0, $s2, $zero         # delay slot
    lw      $ra, 20($sp)
    lw      $s2, 16($sp)            # fills ra's load delay slot
    jr      $ra
    addiu   $sp, $sp, 24

    .section .entry.80046584, "ax"
shot_routine:
    jr      $ra
    nop

# A text-draw routine with the first draw site's four prologue words, which the host's text hook checks:
# draw_text(a0 = the string, a1 = its value). It draws nothing itself.
    .section .entry.80017530, "ax"
    .globl draw_text
draw_text:
    addiu   $sp, $sp, -32           # 0x27BDFFE0
    sw      $s1, 20($sp)            # 0xAFB10014
    addu    $s1, $a0, $zero         # 0x00808821
    sw      $s2, 24($sp)            # 0xAFB20018
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 32

# Three words of the SCRIM routines, which the host checks before it reads the SCRIM state of missions 0, 11
# and 12. The mission has no SCRIM of its own (its phase byte stays idle); only the words are in place.
    .section .entry.80022024, "ax"
    .word   0x27BDFFE8              # addiu sp, sp, -24
    .section .entry.80022120, "ax"
    .word   0x3C028012              # lui v0, 0x8012
    .section .entry.8002234c, "ax"
    .word   0x27BDFFD8              # addiu sp, sp, -40
