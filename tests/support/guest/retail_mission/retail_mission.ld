/* The retail-shaped mission program: its own code, constants and data first (below the first retail routine
   address), then each retail entry at its address, so that the host finds every routine where the supported
   build has it, and its zeroed records (.bss) at 0x80160000. Sections that overlap (code grown into an entry)
   fail the link.
   The data words the host reads are named here at their retail addresses; loading clears RAM, so they start
   at zero. */
ENTRY(_start)

/* Boot and frame words. */
game_state = 0x80115c78;
sub_state = 0x80115c7c;
presented_state = 0x80115c6c;
vblank_step = 0x80116484;
frame_counter = 0x80116a88;
player_actor = 0x80116b9c;
current_weapon = 0x80115fb8;
player_action = 0x80115f50;
/* The inventory: the weapons held, and per weapon slot its maximum and amount. */
weapon_mask = 0x80115fbc;
inventory = 0x8012f0b0;
/* Status bytes: mission complete is A, B and E set with D clear. */
status_byte_a = 0x80115cc8;
status_byte_b = 0x80115cc9;
status_byte_d = 0x80116b24;
status_byte_e = 0x80116b25;
/* The object and kind tables: pointers to the tables, their counts, the routine of each actor kind, the
   number of leading objects. */
object_table = 0x80115ccc;
object_count = 0x80116a5c;
kind_records = 0x80116b98;
kind_record_count = 0x80116b14;
kind_handlers = 0x801028a4;
leading_actor_count = 0x801168c4;
/* The player's position, the actor in focus, the selected text, the tracked actors. */
player_position = 0x80119550;
focus_actor = 0x80115e94;
selected_text_key = 0x80115e98;
tracked_actors = 0x8011ba00;
/* Rooms, dropped items, view and screen. */
item_slot_rooms = 0x8012b828;
current_room = 0x80116946;
room_count = 0x801169b0;
room_state = 0x80116a60;
room_visible = 0x8012c7d8;
game_state_record = 0x80115d84;
viewport = 0x8012d6a4;
scrim_phase = 0x80119234;
/* The head node of the projected-light list. */
light_list_head = 0x80116464;
/* Mission status and texts. */
mission_block = 0x8011699c;
timer_caption = 0x80115f22;
text_lists = 0x80120ef8;
text_records = 0x80120a98;
/* The retail checkpoint's flag byte and word. */
checkpoint_flag = 0x801163b1;
checkpoint_word = 0x80121950;
/* What the program did, for the tests, and the switch word they set: far above its own data
   (retail_mission_script.h). */
fixture_report = 0x80180000;
script_switch = 0x80180100;
frame_work = 0x80180104;
further_weapons = 0x80180108;
room_surplus = 0x8018010c;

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
    .entry.80022024 0x80022024 : { KEEP(*(.entry.80022024)) }
    .entry.80022120 0x80022120 : { KEEP(*(.entry.80022120)) }
    .entry.8002234c 0x8002234c : { KEEP(*(.entry.8002234c)) }
    .entry.800261c8 0x800261c8 : { KEEP(*(.entry.800261c8)) }
    .entry.8002fa48 0x8002fa48 : { KEEP(*(.entry.8002fa48)) }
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
    /* The mission's own records, clear of every retail address the host reads and below the report. */
    .bss 0x80160000 (NOLOAD) : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
    ASSERT(. <= fixture_report, "the program's records run into the report block")
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) }
}
