/* A tiny mission shaped like the supported build's program, for end-to-end tests: the host boots it through
   the retail boot routines, loads the level file of the mission it is given (SUBWAY, SUBWAY2 for mission 1,
   SUBWAY3 for mission 2) through the retail CD library routines (which the host replaces), and runs its
   frames. The mission keeps its world where the retail program keeps it (object and kind tables, rooms, view,
   camera, status words, text lists), so that the host's snapshot and status readers find a player, one enemy
   and four props (a weapon crate, a fire, a light fixture and a lamp, whose projected light is the one record
   of its light list). An early frame ends the intro; each frame moves both actors; one frame fires a shot
   through a weapon fire site, another draws a text through a text-draw routine and keeps it in a text list;
   then the mission completes (retail_mission_script.h says when; mission 1 completes
   before the shot, mission 2 stops on a break instead, and a level whose layout file asks for a room surplus
   reports rooms it lacks). The switch word picks a detour through a message loop (game state 2), a state
   without a new world (7) or an in-mission movie (9), which the routines of those states drive. What it did
   is kept in the report block, where the tests read it. */
#include "retail_cd_library.h"
#include "retail_mission_script.h"

#include <stddef.h>

#define LEVEL_READ_LIMIT 2048
#define LEVEL_BUFFER_SIZE 0x4000
#define NO_KIND 0xFFFFFFFFu /* an empty object slot: a kind index beyond the kind records */
#define PLAYER_KIND 0
#define ENEMY_KIND RETAIL_MISSION_ENEMY_CLASS
#define ENEMY_HANDLER 0x80061874u /* the retail routine of actor kind 1, which the host checks */
#define NO_ACTOR (-1)
#define NO_TEXT_KEY 0xFFFF
#define NO_TIMER_CAPTION 0xFFFF
#define NO_NEIGHBOUR 255
#define SUB_STATE 2
#define COMPLETE_SEQUENCE_STATE 3
#define NO_WORLD_STATE 7
#define MOVIE_STATE 9
#define PLAY_MODE 4             /* the mode whose enter routine starts play */
#define RESUME_SUB_STATE 5      /* the host's next round calls the resume routine */
#define PLAY_SWITCH_SUB_STATE 2 /* the host's next round switches to mode 4 itself */
#define ITEM_SLOTS 30
#define TRACKED_ACTORS 6
#define TEXT_LISTS 7
#define TEXT_RECORDS 40
#define WEAPON_SLOTS 26
#define ONE 4096 /* 1.0 in a GTE matrix */

#define CHECK_OFFSET(type, field, offset) _Static_assert(offsetof(type, field) == (offset), #type "." #field)

/* A GTE matrix as the retail records keep it: rotation, then the translation at +20. */
struct Matrix {
    short rotation[9];
    short spare;
    int translation[3];
};
CHECK_OFFSET(struct Matrix, translation, 20);

/* Where an actor stands (y pointing up as the guest stores it), with the ground height under it. */
struct Position {
    int x, y, z;
    unsigned char spare[288];
    int ground;
};
CHECK_OFFSET(struct Position, ground, 300);

/* The record between an actor and its transform; the host's transition step clears a bit at +10 and the
   word at +40. */
struct Coordinate {
    unsigned word;
    unsigned spare4;
    unsigned flags;
    struct Matrix* transform;
    void* model;
    unsigned spare20;
    void* nodes;
    void* scale;
    unsigned spare32[4];
};
CHECK_OFFSET(struct Coordinate, transform, 12);
CHECK_OFFSET(struct Coordinate, nodes, 24);

struct Life {
    short spare[3];
    short armour;
    short health;
    short spare10;
};
CHECK_OFFSET(struct Life, health, 8);

struct ActorRecord {
    unsigned char flags;
    unsigned char spare1;
    short index; /* its object's index */
    unsigned spare4;
    struct Coordinate* coordinate;
    struct Position* position;
    void* aux;
    void* target;
    struct Life* life;
    void* state;
    unsigned char bytes[4];
};
CHECK_OFFSET(struct ActorRecord, coordinate, 8);
CHECK_OFFSET(struct ActorRecord, life, 24);
CHECK_OFFSET(struct ActorRecord, bytes, 32);

/* The figures' skeleton as the guest poses it: five parts (hips, legs, chest, head, right hand), each part's
   place under the hips (y down) in the figure's rest pose, and the height of the hips above the feet. */
#define ACTOR_PARTS 5
#define ACTOR_HIP_HEIGHT 245
static const short actor_part_offsets[ACTOR_PARTS] = {0, 25, -25, -145, -125};
static const short actor_part_sides[ACTOR_PARTS] = {0, 0, 0, 0, -90};
#define COORDINATE_NODES_AS_STORED 0x40 /* the node matrices are the parts' world matrices */

/* An actor and everything it points at, in one block. */
struct Actor {
    struct ActorRecord record;
    struct Coordinate coordinate;
    struct Matrix transform;
    struct Position position;
    struct Life life;
    struct Matrix parts[ACTOR_PARTS];
    struct Matrix* nodes[ACTOR_PARTS + 1]; /* ended by a null pointer */
};

struct ObjectRecord {
    unsigned kindIndex;
    unsigned spare4[5];
    int placement[3];
    unsigned short weapon; /* low byte the weapon slot, high byte flags */
    unsigned short spare38;
    int value40;
    const void* sequences; /* 12-byte entries; non-zero makes the host read the whole object */
    int value48;
    struct ActorRecord* actor;
    unsigned char spare56[6];
    short word62;
    short health;
    unsigned char spare66[10];
};
CHECK_OFFSET(struct ObjectRecord, placement, 24);
CHECK_OFFSET(struct ObjectRecord, weapon, 36);
CHECK_OFFSET(struct ObjectRecord, sequences, 44);
CHECK_OFFSET(struct ObjectRecord, actor, 52);
CHECK_OFFSET(struct ObjectRecord, health, 64);
_Static_assert(sizeof(struct ObjectRecord) == 76, "object record");

struct KindRecord {
    short kind;
    short spare[9];
};
_Static_assert(sizeof(struct KindRecord) == 20, "kind record");

struct View {
    struct Matrix* camera;
    unsigned short projectionDistance;
    unsigned short flags;
    unsigned char spare8[248]; /* fades and the primitive list heads (+144..+152), all clear */
};

struct GameStateRecord {
    struct View* view;
    unsigned char spare4[1088];
    int cameraTarget[3];
    unsigned char spare1104[1932];
    int fieldOfView;
    unsigned char spare3040[44];
    unsigned modeObjectWord;
};
CHECK_OFFSET(struct GameStateRecord, cameraTarget, 1092);
CHECK_OFFSET(struct GameStateRecord, fieldOfView, 3036);
CHECK_OFFSET(struct GameStateRecord, modeObjectWord, 3084);

struct Viewport {
    short x, top, width, height;
};

struct RoomState {
    unsigned char spare[120];
    unsigned char neighbours[16]; /* ended by NO_NEIGHBOUR */
};

struct TextRecord {
    const void* items;
    unsigned spare4[2];
    unsigned short itemCount;
    unsigned short spare14[3];
    unsigned char flags;
    unsigned char checksum; /* the byte sum of the text placed in it */
    unsigned short id;
    struct TextRecord* next;
};
CHECK_OFFSET(struct TextRecord, itemCount, 12);
CHECK_OFFSET(struct TextRecord, checksum, 21);
_Static_assert(sizeof(struct TextRecord) == 28, "text record");

struct TextNode {
    struct TextRecord* record;
    unsigned spare;
    struct TextNode* next;
};

/* What the player holds of one weapon. */
struct InventoryPair {
    unsigned short maximum;
    unsigned short amount;
};

/* A projected light as the retail light list keeps it: the node that lists it, its flags, its transform (the
   light's place and orientation), its level, footprint and depth shifts, cut-off and colour, and its own
   world-to-light transform (all zero: none). */
struct LightNode;
struct LightRecord {
    struct LightNode* node;
    unsigned flags;
    struct Matrix* transform;
    int brightness;
    unsigned spreadShift;
    unsigned depthShift;
    int cutoff;
    unsigned colour;
    struct Matrix own;
};
CHECK_OFFSET(struct LightRecord, brightness, 12);
CHECK_OFFSET(struct LightRecord, colour, 28);
CHECK_OFFSET(struct LightRecord, own, 32);

struct LightNode {
    struct LightRecord* light;
    unsigned spare;
    struct LightNode* next;
};

struct TextList {
    unsigned spare[4];
    struct TextNode* head;
};
_Static_assert(sizeof(struct TextList) == 20, "text list");

/* Words and tables of the retail program, named at their addresses by the linker script. */
extern volatile unsigned game_state;
extern volatile unsigned char sub_state;
extern volatile unsigned presented_state;
extern volatile unsigned short vblank_step;
extern volatile unsigned frame_counter;
extern struct ActorRecord* volatile player_actor;
extern volatile unsigned current_weapon;
extern volatile int
    player_action; /* what the player is doing; RETAIL_MISSION_PLAYER_ACTION lets weapons change */
extern volatile unsigned weapon_mask; /* bit n: weapon slot n held */
extern struct InventoryPair inventory[WEAPON_SLOTS];
extern volatile unsigned char status_byte_a, status_byte_b, status_byte_d, status_byte_e;
extern struct ObjectRecord* volatile object_table;
extern volatile unsigned object_count;
extern struct KindRecord* volatile kind_records;
extern volatile unsigned kind_record_count;
extern volatile unsigned kind_handlers[2];
extern volatile unsigned short leading_actor_count;
extern volatile short focus_actor;
extern volatile unsigned short selected_text_key;
extern volatile int player_position[3];
extern volatile short tracked_actors[TRACKED_ACTORS];
extern volatile int item_slot_rooms[ITEM_SLOTS];
extern volatile short current_room;
extern volatile int room_count;
extern struct RoomState* volatile room_state;
extern volatile unsigned char room_visible[RETAIL_MISSION_ROOM_COUNT];
extern struct GameStateRecord* volatile game_state_record;
extern struct Viewport* volatile viewport;
extern volatile signed char scrim_phase;
extern struct LightNode* volatile light_list_head;
extern unsigned* volatile mission_block;
extern volatile unsigned short timer_caption;
extern struct TextList text_lists[TEXT_LISTS];
extern struct TextRecord text_records[TEXT_RECORDS];

extern struct RetailMissionReport fixture_report;
extern volatile unsigned script_switch;
extern volatile unsigned frame_work;
extern volatile unsigned further_weapons;
extern volatile unsigned room_surplus;
extern volatile unsigned char checkpoint_flag;
extern volatile unsigned checkpoint_word;
_Static_assert(sizeof(struct RetailMissionReport) <=
                   RETAIL_MISSION_SWITCH_ADDRESS - RETAIL_MISSION_REPORT_ADDRESS,
               "the report runs into the switch word");

/* The weapon routine with the fire site and the text-draw routine with its prologue (retail_entries.S). */
void fire_weapon(struct ActorRecord* shooter);
void draw_text(const char* text, unsigned value);

static unsigned char level_buffer[LEVEL_BUFFER_SIZE];
static struct ObjectRecord objects[RETAIL_MISSION_OBJECT_COUNT];
static struct KindRecord kinds[RETAIL_MISSION_KIND_RECORD_COUNT];
static struct Actor player;
static struct Actor enemy;
static unsigned short enemy_sequences[6]; /* one 12-byte entry */
static struct RoomState room;
static struct GameStateRecord game;
static struct View view;
static struct Matrix camera;
static struct Viewport screen;
static unsigned block[10]; /* the mission block: no strings, no mission words */
static struct TextNode text_node;
static struct LightNode lamp_light_node;
static struct LightRecord lamp_light;
static struct Matrix lamp_light_transform;

/* Reads the layout file of the mission's level archive, as the retail boot does. */
static unsigned load_level_file(unsigned mission) {
    const char* archive = "FOG\\SUBWAY.FOG;1";
    const char* layout = "SUBWAY.DAT";
    if (mission == RETAIL_MISSION_SHORT_MISSION) {
        archive = "FOG\\SUBWAY2.FOG;1";
        layout = "SUBWAY2.DAT";
    } else if (mission == RETAIL_MISSION_FAULTING_MISSION) {
        archive = "FOG\\SUBWAY3.FOG;1";
        layout = "SUBWAY3.DAT";
    }
    unsigned handle = 0;
    unsigned total = 0;
    unsigned count = 0;
    if (SELECT_ARCHIVE(archive) != 1 || OPEN_BY_NAME(layout, &handle) != 0) {
        return 0;
    }
    while (total + LEVEL_READ_LIMIT <= LEVEL_BUFFER_SIZE &&
           READ_NEXT_PART(handle, level_buffer + total, LEVEL_READ_LIMIT, &count) == 0 && count != 0) {
        total += count;
    }
    CLOSE_FILE(&handle);
    DESELECT_ARCHIVE();
    return total;
}

/* The parts' world matrices of an actor standing upright at its position: each part keeps the actor's
   rotation, translated (y up, as the guest stores it) to where the rest pose puts it. */
static void pose_parts(struct Actor* actor) {
    unsigned part;
    unsigned i;
    for (part = 0; part < ACTOR_PARTS; ++part) {
        struct Matrix* matrix = &actor->parts[part];
        for (i = 0; i < 9; ++i) {
            matrix->rotation[i] = actor->transform.rotation[i];
        }
        matrix->translation[0] = actor->position.x + actor_part_sides[part];
        matrix->translation[1] = actor->position.y + ACTOR_HIP_HEIGHT - actor_part_offsets[part];
        matrix->translation[2] = actor->position.z;
        actor->nodes[part] = matrix;
    }
    actor->nodes[ACTOR_PARTS] = 0;
}

static void place_actor(struct Actor* actor, short index, int x, int z, unsigned kindRecord) {
    struct ObjectRecord* object = &objects[index];
    actor->record.index = index;
    actor->record.coordinate = &actor->coordinate;
    actor->record.position = &actor->position;
    actor->record.life = &actor->life;
    actor->coordinate.transform = &actor->transform;
    actor->transform.rotation[0] = ONE;
    actor->transform.rotation[4] = ONE;
    actor->transform.rotation[8] = ONE;
    actor->transform.translation[0] = x;
    actor->transform.translation[2] = z;
    actor->position.x = x;
    actor->position.z = z;
    actor->life.health = RETAIL_MISSION_HEALTH;
    actor->coordinate.flags = COORDINATE_NODES_AS_STORED;
    actor->coordinate.nodes = actor->nodes;
    pose_parts(actor);
    object->kindIndex = kindRecord;
    object->placement[0] = x;
    object->placement[2] = z;
    object->actor = &actor->record;
    object->health = RETAIL_MISSION_HEALTH;
}

/* An object without an actor record: the guest keeps only its kind and where it stands on the floor. */
static void place_prop(unsigned index, unsigned kindRecord, short kind, int x, int z) {
    struct ObjectRecord* object = &objects[index];
    kinds[kindRecord].kind = kind;
    object->kindIndex = kindRecord;
    object->placement[0] = x;
    object->placement[2] = z;
}

static void move_actor(struct Actor* actor, int step) {
    actor->position.x += step;
    actor->transform.translation[0] = actor->position.x;
    pose_parts(actor);
}

/* The object and kind tables: the player as object 0 (the one leading object), the enemy, the crate, the
   fire, the light, the lamp and the plinth, and empty slots between them. */
static void set_up_objects(void) {
    unsigned i;
    for (i = 0; i < RETAIL_MISSION_OBJECT_COUNT; ++i) {
        objects[i].kindIndex = NO_KIND;
    }
    kinds[0].kind = PLAYER_KIND;
    kinds[RETAIL_MISSION_ENEMY_KIND_RECORD].kind = ENEMY_KIND;
    kind_handlers[ENEMY_KIND] = ENEMY_HANDLER;
    place_actor(&player, 0, RETAIL_MISSION_PLAYER_START_X, RETAIL_MISSION_PLAYER_Z, 0);
    place_actor(&enemy, RETAIL_MISSION_ENEMY_OBJECT, RETAIL_MISSION_ENEMY_START_X, RETAIL_MISSION_ENEMY_Z,
                RETAIL_MISSION_ENEMY_KIND_RECORD);
    objects[RETAIL_MISSION_ENEMY_OBJECT].weapon = RETAIL_MISSION_ENEMY_WEAPON_WORD;
    objects[RETAIL_MISSION_ENEMY_OBJECT].sequences = enemy_sequences;
    objects[RETAIL_MISSION_INTRO_OBJECT].health = RETAIL_MISSION_HEALTH;
    place_prop(RETAIL_MISSION_CRATE_OBJECT, RETAIL_MISSION_CRATE_KIND_RECORD, RETAIL_MISSION_CRATE_CLASS,
               RETAIL_MISSION_CRATE_X, RETAIL_MISSION_CRATE_Z);
    place_prop(RETAIL_MISSION_FIRE_OBJECT, RETAIL_MISSION_FIRE_KIND_RECORD, RETAIL_MISSION_FIRE_CLASS,
               RETAIL_MISSION_FIRE_X, RETAIL_MISSION_FIRE_Z);
    place_prop(RETAIL_MISSION_LIGHT_OBJECT, RETAIL_MISSION_LIGHT_KIND_RECORD, RETAIL_MISSION_LIGHT_CLASS,
               RETAIL_MISSION_LIGHT_X, RETAIL_MISSION_LIGHT_Z);
    place_prop(RETAIL_MISSION_LAMP_OBJECT, RETAIL_MISSION_LAMP_KIND_RECORD, RETAIL_MISSION_LAMP_CLASS,
               RETAIL_MISSION_LAMP_X, RETAIL_MISSION_LAMP_Z);
    place_prop(RETAIL_MISSION_PLINTH_OBJECT, RETAIL_MISSION_PLINTH_KIND_RECORD, RETAIL_MISSION_PLINTH_CLASS,
               RETAIL_MISSION_PLINTH_X, RETAIL_MISSION_PLINTH_Z);
    object_table = objects;
    object_count = RETAIL_MISSION_OBJECT_COUNT;
    kind_records = kinds;
    kind_record_count = RETAIL_MISSION_KIND_RECORD_COUNT;
    leading_actor_count = 1;
    player_actor = &player.record;
    player_position[0] = player.position.x;
    player_position[2] = player.position.z;
}

/* The lamp's light, the one record of the light list. Its rotation's columns are the light's axes in the
   world: x along x, y along -z, z along +y, so that it shines down onto the floor below it. */
static void set_up_lamp_light(void) {
    lamp_light_transform.rotation[0] = ONE;
    lamp_light_transform.rotation[5] = ONE;
    lamp_light_transform.rotation[7] = -ONE;
    lamp_light_transform.translation[0] = RETAIL_MISSION_LAMP_X;
    lamp_light_transform.translation[1] = -RETAIL_MISSION_LAMP_LIGHT_HEIGHT;
    lamp_light_transform.translation[2] = RETAIL_MISSION_LAMP_Z;
    lamp_light.node = &lamp_light_node;
    lamp_light.transform = &lamp_light_transform;
    lamp_light.brightness = RETAIL_MISSION_LAMP_LIGHT_BRIGHTNESS;
    lamp_light.spreadShift = RETAIL_MISSION_LAMP_LIGHT_SPREAD_SHIFT;
    lamp_light.depthShift = RETAIL_MISSION_LAMP_LIGHT_DEPTH_SHIFT;
    lamp_light.colour = RETAIL_MISSION_LAMP_LIGHT_COLOUR;
    lamp_light_node.light = &lamp_light;
    light_list_head = &lamp_light_node;
}

/* The player's room and the one room it sees, a camera behind the player inside the room, a full screen;
   nothing selected, tracked, dropped or timed. */
static void set_up_world(void) {
    unsigned i;
    for (i = 0; i < TRACKED_ACTORS; ++i) {
        tracked_actors[i] = NO_ACTOR;
    }
    for (i = 0; i < ITEM_SLOTS; ++i) {
        item_slot_rooms[i] = -1;
    }
    room.neighbours[0] = RETAIL_MISSION_NEIGHBOUR_ROOM;
    room.neighbours[1] = NO_NEIGHBOUR;
    room_state = &room;
    room_count = RETAIL_MISSION_ROOM_COUNT;
    room_visible[RETAIL_MISSION_PLAYER_ROOM] = 1;
    room_visible[RETAIL_MISSION_NEIGHBOUR_ROOM] = 1;
    current_room = RETAIL_MISSION_PLAYER_ROOM;
    camera.rotation[0] = ONE;
    camera.rotation[4] = ONE;
    camera.rotation[8] = ONE;
    camera.translation[0] = RETAIL_MISSION_CAMERA_X;
    camera.translation[1] = -1000;
    camera.translation[2] = RETAIL_MISSION_CAMERA_Z;
    view.camera = &camera;
    view.projectionDistance = 256;
    game.view = &view;
    game.cameraTarget[0] = RETAIL_MISSION_CAMERA_X;
    game.cameraTarget[1] = RETAIL_MISSION_CAMERA_TARGET_HEIGHT;
    game.cameraTarget[2] = RETAIL_MISSION_PLAYER_Z;
    game.fieldOfView = 512;
    game_state_record = &game;
    screen.height = 240;
    viewport = &screen;
    focus_actor = NO_ACTOR;
    selected_text_key = NO_TEXT_KEY;
    scrim_phase = -1;
    mission_block = block;
    timer_caption = NO_TIMER_CAPTION;
}

static unsigned char checksum8(const char* text) {
    unsigned char sum = 0;
    while (*text != 0) {
        sum = (unsigned char)(sum + (unsigned char)*text++);
    }
    return sum;
}

/* Draws the text and keeps it on screen in the first text record, headed by the first text list. */
static void show_text(const char* text, unsigned value) {
    struct TextRecord* record = &text_records[0];
    draw_text(text, value);
    record->flags = 1;
    record->checksum = checksum8(text);
    text_node.record = record;
    text_lists[0].head = &text_node;
}

void boot_mission(unsigned mission) {
    fixture_report.mission = mission;
    fixture_report.levelBytes = load_level_file(mission);
    fixture_report.levelFirstWord = *(const unsigned*)level_buffer;
    room_surplus = *(const unsigned*)(level_buffer + RETAIL_MISSION_ROOM_SURPLUS_LAYOUT_OFFSET);
    set_up_objects();
    set_up_world();
    set_up_lamp_light();
    weapon_mask = 1u << RETAIL_MISSION_WEAPON;
    inventory[RETAIL_MISSION_WEAPON].maximum = RETAIL_MISSION_WEAPON_MAXIMUM;
    inventory[RETAIL_MISSION_WEAPON].amount = RETAIL_MISSION_WEAPON_AMMO;
    current_weapon = RETAIL_MISSION_WEAPON;
    player_action = RETAIL_MISSION_PLAYER_ACTION;
}

/* Mode 4 is the last mode call of the boot: the mission enters its first gameplay state. In the message loop
   the same routine enters the loop's sub-states, and mode 4 leaves the loop for play. */
void boot_mode(unsigned mode) {
    fixture_report.modeCalls++;
    fixture_report.lastMode = mode;
    if (mode == PLAY_MODE) {
        game_state = 0;
        presented_state = 0;
        vblank_step = 1;
    } else if (game_state == SUB_STATE && script_switch == RETAIL_MISSION_DETOUR_MESSAGE_LOOP) {
        sub_state = RESUME_SUB_STATE;
    } else if (game_state == SUB_STATE && script_switch == RETAIL_MISSION_DETOUR_COMPLETING_LOOP) {
        game_state = COMPLETE_SEQUENCE_STATE;
    }
}

/* A boot stage, and in the message loop the update of each round. */
void boot_step(void) {
    if (game_state == SUB_STATE) {
        fixture_report.subStateUpdates++;
    }
}

void sub_state_resume(unsigned mode) {
    if (game_state != SUB_STATE) {
        return;
    }
    fixture_report.subStateResumes++;
    fixture_report.lastResumeMode = mode;
    if (script_switch == RETAIL_MISSION_DETOUR_MESSAGE_LOOP) {
        sub_state = PLAY_SWITCH_SUB_STATE;
    }
}

void boot_nothing(void) {}
void first_mission_call(void) {}

unsigned boot_word(unsigned word, unsigned gp) {
    return word ^ gp;
}

void boot_word_result(unsigned result) {
    (void)result;
}

unsigned boot_second(void) {
    return 0;
}

void mission_zero_setup(unsigned argument) {
    fixture_report.missionZeroArgument = argument;
}

void frame_begin(void) {}

/* The retail first-person aim switch: the mission has no aim mode of its own, so it only counts the calls. */
void first_person_aim(unsigned on) {
    fixture_report.firstPersonAimCalls++;
    fixture_report.firstPersonAimFlag = on;
}

/* Status bytes A, B and E set with D clear: the mission is complete. */
static void set_complete_status(void) {
    status_byte_a = 1;
    status_byte_b = 1;
    status_byte_e = 1;
    status_byte_d = 0;
}

static void open_message_loop(void) {
    sub_state = 1;
    game_state = SUB_STATE;
}

/* Leaves play for the detour the switch word names, on its frame. */
static void start_detour(unsigned frame) {
    const unsigned detour = script_switch;
    if (detour == RETAIL_MISSION_DETOUR_MOVIE_UNDER_FLAG_A && frame == RETAIL_MISSION_DETOUR_FRAME - 1) {
        status_byte_a = 1;
    }
    if (frame != RETAIL_MISSION_DETOUR_FRAME) {
        return;
    }
    switch (detour) {
    case RETAIL_MISSION_DETOUR_MESSAGE_LOOP:
    case RETAIL_MISSION_DETOUR_ENDLESS_LOOP:
        open_message_loop();
        break;
    case RETAIL_MISSION_DETOUR_FAILING_LOOP:
        status_byte_a = 1;
        status_byte_d = 1;
        open_message_loop();
        break;
    case RETAIL_MISSION_DETOUR_COMPLETING_LOOP:
        set_complete_status();
        open_message_loop();
        break;
    case RETAIL_MISSION_DETOUR_NO_WORLD:
        game_state = NO_WORLD_STATE;
        break;
    case RETAIL_MISSION_DETOUR_MOVIE_ENDS_MISSION:
        block[4] |= RETAIL_MISSION_MOVIE_ENDS_MISSION_BIT; /* the first mission word */
        game_state = MOVIE_STATE;
        break;
    case RETAIL_MISSION_DETOUR_MOVIE:
    case RETAIL_MISSION_DETOUR_MOVIE_UNDER_FLAG_A:
    case RETAIL_MISSION_DETOUR_MOVIE_BREAKS:
        game_state = MOVIE_STATE;
        break;
    default:
        break;
    }
}

/* The state-7 routine: the last of its frames returns to play. */
void no_world_update(void) {
    if (++fixture_report.noWorldFrames == RETAIL_MISSION_NO_WORLD_FRAMES) {
        game_state = 0;
    }
}

void no_world_reset(void) {
    fixture_report.noWorldResets++;
}

/* The state-9 routine: the movie's frames. */
void movie_update(void) {
    const unsigned frame = ++fixture_report.movieFrames;
    if (script_switch == RETAIL_MISSION_DETOUR_MOVIE_BREAKS && frame == RETAIL_MISSION_MOVIE_BREAK_FRAME) {
        __asm__ volatile("break 0");
    }
    if (frame == RETAIL_MISSION_MOVIE_FRAMES) {
        if (script_switch == RETAIL_MISSION_DETOUR_MOVIE_UNDER_FLAG_A) {
            status_byte_a = 0;
        }
        game_state = 0;
    }
}

/* A frame's added work (RETAIL_MISSION_FRAME_WORK_ADDRESS): loads, arithmetic and stores over a small table,
   as a retail frame's game logic does. */
static unsigned work_table[64];
static void run_frame_work(unsigned rounds) {
    unsigned hash = 2166136261u;
    for (unsigned i = 0; i < rounds; ++i) {
        unsigned* cell = &work_table[i & 63];
        hash = (hash ^ *cell) * 16777619u;
        *cell = hash >> 3;
    }
}

/* The SPU's registers (offsets from 0x1F801C00) that the tone uses. */
#define SPU_REGISTER(offset) (*(volatile unsigned short*)(0x1F801C00u + (offset)))
#define SPU_MAIN_VOLUME_LEFT 0x180
#define SPU_MAIN_VOLUME_RIGHT 0x182
#define SPU_KEY_ON 0x188
#define SPU_KEY_OFF 0x18C
#define SPU_TRANSFER_ADDRESS 0x1A6
#define SPU_DATA_PORT 0x1A8
#define SPU_CONTROL 0x1AA
#define SPU_ENABLED_UNMUTED 0xC000u
#define SPU_MANUAL_WRITE 0x0010u
#define TONE_ADDRESS 0x2000u /* in sound RAM, past the capture buffers */

/* The square wave as ADPCM: four blocks of 28 samples, two at +level and two at -level (filter 0, shift 2:
   nibble 3 decodes to 3072, nibble 0xD to -3072), looping from the first block to the last. */
static void upload_tone(void) {
    SPU_REGISTER(SPU_CONTROL) = SPU_ENABLED_UNMUTED | SPU_MANUAL_WRITE;
    SPU_REGISTER(SPU_TRANSFER_ADDRESS) = TONE_ADDRESS / 8;
    for (unsigned block = 0; block < 4; ++block) {
        const unsigned flags = block == 0 ? 0x04u : block == 3 ? 0x03u : 0x00u;
        const unsigned nibbles = block < 2 ? 0x3333u : 0xDDDDu;
        SPU_REGISTER(SPU_DATA_PORT) = (unsigned short)(0x02u | flags << 8);
        for (unsigned word = 0; word < 7; ++word) {
            SPU_REGISTER(SPU_DATA_PORT) = (unsigned short)nibbles;
        }
    }
    SPU_REGISTER(SPU_CONTROL) = SPU_ENABLED_UNMUTED;
}

static void sound_tone(unsigned frame) {
    if (fixture_report.mission != 0) {
        return;
    }
    if (frame == RETAIL_MISSION_TONE_ON_FRAME) {
        upload_tone();
        SPU_REGISTER(SPU_MAIN_VOLUME_LEFT) = 0x3FFF;
        SPU_REGISTER(SPU_MAIN_VOLUME_RIGHT) = 0x3FFF;
        SPU_REGISTER(0x0) = 0x3FFF;                /* voice 0: volumes, native pitch, start, envelope */
        SPU_REGISTER(0x2) = 0x3FFF;
        SPU_REGISTER(0x4) = 0x1000;
        SPU_REGISTER(0x6) = TONE_ADDRESS / 8;
        SPU_REGISTER(0x8) = 0x00FF;
        SPU_REGISTER(0xA) = 0x1FC0;
        SPU_REGISTER(SPU_KEY_ON) = 1;
    } else if (frame == RETAIL_MISSION_TONE_OFF_FRAME) {
        SPU_REGISTER(SPU_KEY_OFF) = 1;
    }
}

void gameplay_update(void) {
    const unsigned frame = ++fixture_report.gameplayFrames;
    sound_tone(frame);
    run_frame_work(frame_work);
    weapon_mask |= further_weapons;
    move_actor(&enemy, RETAIL_MISSION_ENEMY_STEP);
    /* The enemy's object placement goes along, where the host reads an object's position. */
    objects[RETAIL_MISSION_ENEMY_OBJECT].placement[0] = enemy.position.x;
    start_detour(frame);
    if (frame == RETAIL_MISSION_CONTROL_FRAME) {
        objects[RETAIL_MISSION_INTRO_OBJECT].health = 0;
    }
    if (frame == RETAIL_MISSION_CHECKPOINT_FRAME && script_switch == RETAIL_MISSION_DETOUR_NONE) {
        checkpoint_flag = 1;
        checkpoint_word = RETAIL_MISSION_CHECKPOINT_WORD;
    }
    if (frame == RETAIL_MISSION_SHOT_FRAME) {
        fire_weapon(&player.record);
        inventory[RETAIL_MISSION_WEAPON].amount--;
    }
    if (frame == RETAIL_MISSION_TEXT_FRAME) {
        show_text(RETAIL_MISSION_TEXT, RETAIL_MISSION_TEXT_VALUE);
    }
    const int short_mission = fixture_report.mission == RETAIL_MISSION_SHORT_MISSION;
    if (fixture_report.mission == RETAIL_MISSION_FAULTING_MISSION && frame == RETAIL_MISSION_FAULT_FRAME) {
        __asm__ volatile("break 0");
    }
    if (frame == RETAIL_MISSION_FAULT_FRAME) {
        room_count = RETAIL_MISSION_ROOM_COUNT + (int)room_surplus;
    }
    if (frame == (short_mission ? RETAIL_MISSION_SHORT_OUTCOME_FRAME : RETAIL_MISSION_OUTCOME_FRAME)) {
        set_complete_status();
    }
    if (frame == (short_mission ? RETAIL_MISSION_SHORT_COMPLETE_FRAME : RETAIL_MISSION_COMPLETE_FRAME)) {
        game_state = COMPLETE_SEQUENCE_STATE;
    }
}

void player_update(struct ActorRecord* actor) {
    struct Actor* self = (struct Actor*)actor; /* the record opens its actor's block */
    move_actor(self, RETAIL_MISSION_PLAYER_STEP);
    player_position[0] = self->position.x;
}

void renderer(unsigned draw, unsigned counter) {
    (void)draw;
    fixture_report.rendererFrames++;
    frame_counter = counter + 1;
}
