/* What the retail-shaped mission does and on which frame, and the report block where it keeps what it did:
   one home for both the guest program and the tests that watch it. Plain C, read by both. A frame here is a
   gameplay frame, counted from 1 by the program's gameplay routine. */
#ifndef CX_GUEST_RETAIL_MISSION_SCRIPT_H
#define CX_GUEST_RETAIL_MISSION_SCRIPT_H

/* The script. The shot and the text fall between frames 30 and 50, where the tests save and load. */
#define RETAIL_MISSION_CONTROL_FRAME 5     /* the intro ends: the intro object's health falls to 0 */
#define RETAIL_MISSION_CHECKPOINT_FRAME 20 /* the game reaches its own checkpoint */
#define RETAIL_MISSION_SHOT_FRAME 35       /* the player fires once through the weapon fire site */
#define RETAIL_MISSION_TEXT_FRAME 40       /* one text is drawn and stays in the first text list */
#define RETAIL_MISSION_OUTCOME_FRAME 100   /* the status bytes say the mission is complete */
#define RETAIL_MISSION_COMPLETE_FRAME 101  /* the mission enters its complete sequence (game state 3) */
/* Mission 0 sounds a tone at its start, the way the game's own sound reaches the SPU: it uploads a square
   wave of RETAIL_MISSION_TONE_PERIOD samples through the SPU's data port, keys voice 0 on at the native rate
   on RETAIL_MISSION_TONE_ON_FRAME and off on RETAIL_MISSION_TONE_OFF_FRAME (half a second at 20 frames a
   second). Its samples are +-RETAIL_MISSION_TONE_LEVEL before the voice and main volumes. */
#define RETAIL_MISSION_TONE_ON_FRAME 1
#define RETAIL_MISSION_TONE_OFF_FRAME 11
#define RETAIL_MISSION_TONE_PERIOD 112
#define RETAIL_MISSION_TONE_LEVEL 3072
#define RETAIL_MISSION_TEXT "SUBWAY CLEAR AHEAD"
#define RETAIL_MISSION_TEXT_VALUE 7

/* Mission 1 (level SUBWAY2) plays the same script but is complete long before the shot: the status bytes say
   so on RETAIL_MISSION_SHORT_OUTCOME_FRAME and the complete sequence starts on the frame after, so that a
   campaign run plays it in a moment and the inventory carried into it is still whole when it ends. */
#define RETAIL_MISSION_SHORT_MISSION 1
#define RETAIL_MISSION_SHORT_OUTCOME_FRAME 30
#define RETAIL_MISSION_SHORT_COMPLETE_FRAME 31
/* Mission 2 (level SUBWAY3) stops on a break instruction on gameplay frame RETAIL_MISSION_FAULT_FRAME: the
   disc's campaign ends there, as the host's fault handling takes the player back to the title. Any other
   mission plays mission 0's level and script. */
#define RETAIL_MISSION_FAULTING_MISSION 2
#define RETAIL_MISSION_FAULT_FRAME 10
/* The first words of SUBWAY2.DAT and SUBWAY3.DAT (inside the bytes the layout reader passes over), which
   SUBWAY.DAT never has: the report's level word tells which level the boot loaded. */
#define RETAIL_MISSION_SHORT_LEVEL_MARK 0x32425553u    /* "SUB2" */
#define RETAIL_MISSION_FAULTING_LEVEL_MARK 0x33425553u /* "SUB3" */

/* The two actors: the player (object 0) steps along x in the player routine, the enemy along x in the
   gameplay routine, one step per frame. The enemy is the object whose weapon word mission 0's Agent rule
   changes, with the kind record and retail weapon word that rule expects. */
#define RETAIL_MISSION_OBJECT_COUNT 175
#define RETAIL_MISSION_ENEMY_OBJECT 174
#define RETAIL_MISSION_ENEMY_KIND_RECORD 53
#define RETAIL_MISSION_KIND_RECORD_COUNT 54
#define RETAIL_MISSION_ENEMY_CLASS 1            /* the class its kind record holds */
#define RETAIL_MISSION_ENEMY_WEAPON_WORD 0xC102 /* flags 0xC1, weapon 2 */
/* The object whose health ends mission 0's intro: above 0 from the boot, 0 on RETAIL_MISSION_CONTROL_FRAME,
   when the host hands control to the player. An empty slot otherwise (no kind record). */
#define RETAIL_MISSION_INTRO_OBJECT 35
#define RETAIL_MISSION_PLAYER_START_X 100
#define RETAIL_MISSION_PLAYER_Z 300
#define RETAIL_MISSION_PLAYER_STEP 8
#define RETAIL_MISSION_ENEMY_START_X 1000
#define RETAIL_MISSION_ENEMY_Z 900
#define RETAIL_MISSION_ENEMY_STEP 16
#define RETAIL_MISSION_HEALTH 100
#define RETAIL_MISSION_WEAPON 1 /* the player's pistol, its only weapon unless a test adds more */
#define RETAIL_MISSION_WEAPON_MAXIMUM 90
#define RETAIL_MISSION_WEAPON_AMMO 30 /* the shot uses one round */
/* The player's action word from the boot on: the player may change weapons. */
#define RETAIL_MISSION_PLAYER_ACTION (-5)

/* The level's rooms, one per world model of the disc's level: both actors stand in the player's room, which
   sees the room next to it. */
#define RETAIL_MISSION_ROOM_COUNT 3
#define RETAIL_MISSION_PLAYER_ROOM 0
#define RETAIL_MISSION_NEIGHBOUR_ROOM 1
/* The guest camera stands behind the player inside the player's room (its far wall is at z = -2048), so that
   what the player sees is not behind a wall from the camera; across the room's middle (x 0..4096) and looking
   nearly level at a point 700 above the floor (y grows downwards), so that a frame shows the floor below and the
   wall ahead across its middle. */
#define RETAIL_MISSION_CAMERA_X 2048
#define RETAIL_MISSION_CAMERA_Z (-1500)
#define RETAIL_MISSION_CAMERA_TARGET_HEIGHT (-700)

/* Two props in the player's room that the script never touches, each an object of a kind record of its own
   at the place the level authors it, away from both actors' paths: a weapon crate (class 79, the crate
   classes' first) and a burning fire (class 48, whose model is the fire animation). The host draws and lights
   them from the level's files; the guest only keeps them in its object table. */
#define RETAIL_MISSION_CRATE_OBJECT 40
#define RETAIL_MISSION_CRATE_KIND_RECORD 2
#define RETAIL_MISSION_CRATE_CLASS 79
#define RETAIL_MISSION_CRATE_X 2048
#define RETAIL_MISSION_CRATE_Z 1280
#define RETAIL_MISSION_FIRE_OBJECT 41
#define RETAIL_MISSION_FIRE_KIND_RECORD 3
#define RETAIL_MISSION_FIRE_CLASS 48
#define RETAIL_MISSION_FIRE_X 3072
#define RETAIL_MISSION_FIRE_Z 1280
/* And a light fixture (class 52, the lamp whose texture the retail program animates by copies inside its
   texture page), likewise untouched by the script. */
#define RETAIL_MISSION_LIGHT_OBJECT 42
#define RETAIL_MISSION_LIGHT_KIND_RECORD 4
#define RETAIL_MISSION_LIGHT_CLASS 52
#define RETAIL_MISSION_LIGHT_X 2560
#define RETAIL_MISSION_LIGHT_Z 1792
/* A lamp (class 22) standing near the player's path, and the one projected light record of the guest's light
   list: white, RETAIL_MISSION_LAMP_LIGHT_HEIGHT above the lamp's foot and shining straight down (its z axis
   along world +y, which points down), listed from the boot on. */
#define RETAIL_MISSION_LAMP_OBJECT 43
#define RETAIL_MISSION_LAMP_KIND_RECORD 5
#define RETAIL_MISSION_LAMP_CLASS 22
#define RETAIL_MISSION_LAMP_X 512
#define RETAIL_MISSION_LAMP_Z 768
#define RETAIL_MISSION_LAMP_LIGHT_HEIGHT 160
#define RETAIL_MISSION_LAMP_LIGHT_BRIGHTNESS 300
#define RETAIL_MISSION_LAMP_LIGHT_SPREAD_SHIFT 16
#define RETAIL_MISSION_LAMP_LIGHT_DEPTH_SHIFT 3
#define RETAIL_MISSION_LAMP_LIGHT_COLOUR 0xFFFFFFu
/* A plinth (class 11) whose model is an EMD slab, in front of the guest camera in the player's room and off
   both actors' paths; the script never touches it. */
#define RETAIL_MISSION_PLINTH_OBJECT 44
#define RETAIL_MISSION_PLINTH_KIND_RECORD 6
#define RETAIL_MISSION_PLINTH_CLASS 11
#define RETAIL_MISSION_PLINTH_X 1024
#define RETAIL_MISSION_PLINTH_Z 1536

/* The retail checkpoint: the flag byte set and the checkpoint's word changed (the linker script places both)
   on RETAIL_MISSION_CHECKPOINT_FRAME, which the host takes as a new checkpoint. The plain run only: the
   detours below start on the same frame. */
#define RETAIL_MISSION_CHECKPOINT_WORD 1

/* Detours through the game states that the plain run never enters, chosen by the switch word. A test writes
   the word into guest RAM after the boot and before it steps the mission; loading the program clears RAM, so
   the plain run above is detour 0. A detour starts on gameplay frame RETAIL_MISSION_DETOUR_FRAME, before the
   shot; those that return to play go on to the plain run's shot, text and completion on their gameplay
   frames. */
#define RETAIL_MISSION_SWITCH_ADDRESS 0x80180100u
#define RETAIL_MISSION_DETOUR_FRAME 20
#define RETAIL_MISSION_DETOUR_NONE 0
/* Game state 2, a message loop driven by the host's sub-state rounds, entered with sub-state 1. Round 1: the
   update routine, then the enter routine (1), which asks for sub-state 5. Round 2: the update routine, then
   the resume routine (4), which asks for sub-state 2. Round 3: the host's own switch (mode word 1, sub-state
   4) and the enter routine (4), which returns to play. */
#define RETAIL_MISSION_DETOUR_MESSAGE_LOOP 1
#define RETAIL_MISSION_MESSAGE_LOOP_ROUNDS 3
/* The loop with a sub-state that never changes: every round runs the update and enter (1) routines. */
#define RETAIL_MISSION_DETOUR_ENDLESS_LOOP 2
/* The mission fails as the loop opens: status bytes A and D are set on the frame that enters state 2. */
#define RETAIL_MISSION_DETOUR_FAILING_LOOP 3
/* The mission is complete (status bytes A, B and E) as the loop opens, and the first enter routine of the
   loop starts the complete sequence (game state 3). */
#define RETAIL_MISSION_DETOUR_COMPLETING_LOOP 4
/* Game state 7, no new world: the state-7 routine runs once a frame, and on its
   RETAIL_MISSION_NO_WORLD_FRAMES call returns to play (so the host runs the reset routine of state 7). */
#define RETAIL_MISSION_DETOUR_NO_WORLD 5
#define RETAIL_MISSION_NO_WORLD_FRAMES 5
/* Game state 9, an in-mission movie: the state-9 routine runs once a frame, and on its
   RETAIL_MISSION_MOVIE_FRAMES call returns to play. The movie is longer than the 65 frames that one host step
   may run of it. */
#define RETAIL_MISSION_DETOUR_MOVIE 6
#define RETAIL_MISSION_MOVIE_FRAMES 70
/* The movie with bit 3 of the first mission word set as it starts: in mission 0 it ends the mission. */
#define RETAIL_MISSION_DETOUR_MOVIE_ENDS_MISSION 7
#define RETAIL_MISSION_MOVIE_ENDS_MISSION_BIT 0x8
/* The movie under status byte A, set on the frame before the movie starts and cleared as it ends. */
#define RETAIL_MISSION_DETOUR_MOVIE_UNDER_FLAG_A 8
/* The movie whose routine stops on a break instruction on its RETAIL_MISSION_MOVIE_BREAK_FRAME call. */
#define RETAIL_MISSION_DETOUR_MOVIE_BREAKS 9
#define RETAIL_MISSION_MOVIE_BREAK_FRAME 10

/* Work added to every gameplay frame: the frame runs that many rounds of a small hashing loop over its own
   data (about ten guest instructions a round). Loading the program clears the word, so the plain run adds
   none; a benchmark sets it so that a frame costs what a retail frame costs. */
#define RETAIL_MISSION_FRAME_WORK_ADDRESS 0x80180104u

/* Further weapons for the player: every gameplay frame adds the weapon mask in this word to the weapons held.
   Loading the program clears it, so the plain run holds its pistol alone; the weapon-change tests give the
   player more to change to. */
#define RETAIL_MISSION_FURTHER_WEAPONS_ADDRESS 0x80180108u

/* Rooms beyond the level's: from gameplay frame RETAIL_MISSION_FAULT_FRAME on the mission reports
   RETAIL_MISSION_ROOM_COUNT plus this word as its room count, a count its level lacks, which the host refuses
   as a fault. The boot sets the word from the level's layout file, whose bytes at
   RETAIL_MISSION_ROOM_SURPLUS_LAYOUT_OFFSET the layout reader passes over (zero on the plain disc), so that a
   disc can ask for it; a test may also write it after the boot. */
#define RETAIL_MISSION_ROOM_SURPLUS_ADDRESS 0x8018010Cu
#define RETAIL_MISSION_ROOM_SURPLUS_LAYOUT_OFFSET 4

/* The report block, far above the program's data and below the switch word. Every field is a 32-bit word on
   both sides. */
#define RETAIL_MISSION_REPORT_ADDRESS 0x80180000u
struct RetailMissionReport {
    unsigned mission;    /* the mission number the boot was given */
    unsigned levelBytes; /* bytes of the level file read through the CD routines */
    unsigned levelFirstWord;
    unsigned modeCalls; /* calls of the mode routine */
    unsigned lastMode;
    unsigned gameplayFrames;
    unsigned rendererFrames;
    unsigned missionZeroArgument; /* what the host passed to the mission-0 routine */
    unsigned subStateUpdates;     /* calls of the update routine in game state 2 */
    unsigned subStateResumes;     /* calls of the resume routine in game state 2 */
    unsigned lastResumeMode;      /* what the host passed to the last of them */
    unsigned noWorldFrames;       /* calls of the state-7 routine */
    unsigned noWorldResets;       /* calls of the state-7 reset routine */
    unsigned movieFrames;         /* calls of the state-9 routine */
    unsigned firstPersonAimCalls; /* calls of the first-person aim routine */
    unsigned firstPersonAimFlag;  /* what the host passed to the last of them */
};

#endif
