/* The retail-shaped mission program: its own code, constants and data first (below the first retail routine
   address), then each retail entry at its address, so that the host finds every routine where the supported
   build has it. Sections that overlap (code grown into an entry) fail the link.
   The data words the host reads are named here at their retail addresses; loading clears RAM, so they start
   at zero. */
ENTRY(_start)

/* Boot and frame words. */
game_state = 0x80115c78;
presented_state = 0x80115c6c;
vblank_step = 0x80116484;
frame_counter = 0x80116a88;
player_actor = 0x80116b9c;
current_weapon = 0x80115fb8;
/* Status bytes: mission complete is A, B and E set with D clear. */
status_byte_a = 0x80115cc8;
status_byte_b = 0x80115cc9;
status_byte_d = 0x80116b24;
status_byte_e = 0x80116b25;
/* What the program did, for the tests: far above its own data. */
fixture_report = 0x80180000;

SECTIONS
{
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*) *(.sdata .sdata.*)
    }
    .entry.80014d24 0x80014d24 : { KEEP(*(.entry.80014d24)) }
    .entry.80014d6c 0x80014d6c : { KEEP(*(.entry.80014d6c)) }
    .entry.80014ff8 0x80014ff8 : { KEEP(*(.entry.80014ff8)) }
    .entry.80015364 0x80015364 : { KEEP(*(.entry.80015364)) }
    .entry.80015dc8 0x80015dc8 : { KEEP(*(.entry.80015dc8)) }
    .entry.80016020 0x80016020 : { KEEP(*(.entry.80016020)) }
    .entry.80016094 0x80016094 : { KEEP(*(.entry.80016094)) }
    .entry.80017530 0x80017530 : { KEEP(*(.entry.80017530)) }
    .entry.800261c8 0x800261c8 : { KEEP(*(.entry.800261c8)) }
    .entry.8003b030 0x8003b030 : { KEEP(*(.entry.8003b030)) }
    .entry.80046584 0x80046584 : { KEEP(*(.entry.80046584)) }
    .entry.800489f8 0x800489f8 : { KEEP(*(.entry.800489f8)) }
    .entry.80048a70 0x80048a70 : { KEEP(*(.entry.80048a70)) }
    .entry.8005fd04 0x8005fd04 : { KEEP(*(.entry.8005fd04)) }
    .entry.80082724 0x80082724 : { KEEP(*(.entry.80082724)) }
    .entry.8008294c 0x8008294c : { KEEP(*(.entry.8008294c)) }
    .entry.80084c30 0x80084c30 : { KEEP(*(.entry.80084c30)) }
    .entry.80086018 0x80086018 : { KEEP(*(.entry.80086018)) }
    .entry.80086ea0 0x80086ea0 : { KEEP(*(.entry.80086ea0)) }
    .entry.800c8a9c 0x800c8a9c : { KEEP(*(.entry.800c8a9c)) }
    .entry.800c8bb0 0x800c8bb0 : { KEEP(*(.entry.800c8bb0)) }
    .entry.800c973c 0x800c973c : { KEEP(*(.entry.800c973c)) }
    .entry.800ca6ec 0x800ca6ec : { KEEP(*(.entry.800ca6ec)) }
    .entry.800ca718 0x800ca718 : { KEEP(*(.entry.800ca718)) }
    .entry.800ca780 0x800ca780 : { KEEP(*(.entry.800ca780)) }
    .entry.800cb000 0x800cb000 : { KEEP(*(.entry.800cb000)) }
    .entry.800d837c 0x800d837c : { KEEP(*(.entry.800d837c)) }
    .entry.800de3fc 0x800de3fc : { KEEP(*(.entry.800de3fc)) }
    .entry.80145acc 0x80145acc : { KEEP(*(.entry.80145acc)) }
    . = ALIGN(4);
    .bss (NOLOAD) : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) }
}
