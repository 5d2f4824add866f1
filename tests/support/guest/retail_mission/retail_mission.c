/* A tiny mission shaped like the supported build's program, for end-to-end tests: the host boots it through
   the retail boot routines, loads its level file through the retail CD library routines (which the host
   replaces), and runs its frames. Each frame moves the player and one enemy; one frame fires a shot through a
   weapon fire site, another draws a text through a text-draw routine; after MISSION_COMPLETE_FRAME
   gameplay frames it raises mission complete. What it did is kept in the report block at a fixed address,
   where the tests read it. */

#define SHOT_FRAME 10
#define TEXT_FRAME 20
#define MISSION_COMPLETE_FRAME 60
#define PLAYER_STEP 8
#define ENEMY_STEP 16
#define LEVEL_READ_LIMIT 2048
#define LEVEL_BUFFER_SIZE 0x4000

/* Words of the retail program, named at their addresses by the linker script. */
extern volatile unsigned game_state;
extern volatile unsigned presented_state;
extern volatile unsigned short vblank_step;
extern volatile unsigned frame_counter;
extern volatile unsigned player_actor;
extern volatile unsigned current_weapon;
extern volatile unsigned char status_byte_a, status_byte_b, status_byte_d, status_byte_e;

struct Actor {
    int x, y, z;
    unsigned spare;
};

struct FixtureReport {
    unsigned mission;
    unsigned levelBytes;   /* bytes of the level file read through the CD routines */
    unsigned levelFirstWord;
    unsigned modeCalls;    /* calls of the mode routine */
    unsigned lastMode;
    unsigned gameplayFrames;
    unsigned rendererFrames;
    unsigned missionZeroArgument;
    struct Actor player;
    struct Actor enemy;
};
extern struct FixtureReport fixture_report;

/* The weapon routine with the fire site and the text-draw routine with its prologue (retail_entries.S). */
void fire_weapon(struct Actor* shooter);
void draw_text(const char* text, unsigned value);

#include "retail_cd_library.h"

static unsigned char level_buffer[LEVEL_BUFFER_SIZE];

static unsigned load_level_file(void) {
    unsigned handle = 0;
    unsigned total = 0;
    unsigned count = 0;
    if (SELECT_ARCHIVE("FOG\\SUBWAY.FOG;1") != 1 || OPEN_BY_NAME("SUBWAY.DAT", &handle) != 0) {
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

void boot_mission(unsigned mission) {
    fixture_report.mission = mission;
    fixture_report.levelBytes = load_level_file();
    fixture_report.levelFirstWord = *(const unsigned*)level_buffer;
    fixture_report.player.x = 100;
    fixture_report.enemy.x = 1000;
    player_actor = (unsigned)&fixture_report.player;
    current_weapon = 1; /* the pistol */
}

/* Mode 4 is the last mode call of the boot: the mission enters its first gameplay state. */
void boot_mode(unsigned mode) {
    fixture_report.modeCalls++;
    fixture_report.lastMode = mode;
    if (mode == 4) {
        game_state = 0;
        presented_state = 0;
        vblank_step = 1;
    }
}

void boot_step(void) {}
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

void gameplay_update(void) {
    fixture_report.gameplayFrames++;
    fixture_report.enemy.x += ENEMY_STEP;
    if (fixture_report.gameplayFrames == SHOT_FRAME) {
        fire_weapon(&fixture_report.player);
    }
    if (fixture_report.gameplayFrames == TEXT_FRAME) {
        draw_text("SUBWAY CLEAR AHEAD", 7);
    }
    if (fixture_report.gameplayFrames == MISSION_COMPLETE_FRAME) {
        status_byte_a = 1;
        status_byte_b = 1;
        status_byte_e = 1;
        status_byte_d = 0;
    }
}

void player_update(struct Actor* player) {
    player->x += PLAYER_STEP;
}

void renderer(unsigned draw, unsigned counter) {
    (void)draw;
    fixture_report.rendererFrames++;
    frame_counter = counter + 1;
}
