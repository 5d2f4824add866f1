/* What the retail-shaped mission does and on which frame, and the report block where it keeps what it did: one
   home for both the guest program and the tests that watch it. Plain C, read by both. A frame here is a
   gameplay frame, counted from 1 by the program's gameplay routine. */
#ifndef CX_GUEST_RETAIL_MISSION_SCRIPT_H
#define CX_GUEST_RETAIL_MISSION_SCRIPT_H

/* The script. The shot and the text fall between frames 30 and 50, where the tests save and load. */
#define RETAIL_MISSION_SHOT_FRAME 35     /* the player fires once through the weapon fire site */
#define RETAIL_MISSION_TEXT_FRAME 40     /* one text is drawn and stays in the first text list */
#define RETAIL_MISSION_OUTCOME_FRAME 100 /* the status bytes say the mission is complete */
#define RETAIL_MISSION_COMPLETE_FRAME 101 /* the mission enters its complete sequence (game state 3) */
#define RETAIL_MISSION_TEXT "SUBWAY CLEAR AHEAD"
#define RETAIL_MISSION_TEXT_VALUE 7

/* The two actors: the player (object 0) steps along x in the player routine, the enemy along x in the
   gameplay routine, one step per frame. The enemy is the object whose weapon word mission 0's Agent rule
   changes, with the kind record and retail weapon word that rule expects. */
#define RETAIL_MISSION_OBJECT_COUNT 175
#define RETAIL_MISSION_ENEMY_OBJECT 174
#define RETAIL_MISSION_ENEMY_KIND_RECORD 53
#define RETAIL_MISSION_KIND_RECORD_COUNT 54
#define RETAIL_MISSION_ENEMY_WEAPON_WORD 0xC102 /* flags 0xC1, weapon 2 */
#define RETAIL_MISSION_PLAYER_START_X 100
#define RETAIL_MISSION_PLAYER_Z 300
#define RETAIL_MISSION_PLAYER_STEP 8
#define RETAIL_MISSION_ENEMY_START_X 1000
#define RETAIL_MISSION_ENEMY_Z (-2000)
#define RETAIL_MISSION_ENEMY_STEP 16
#define RETAIL_MISSION_HEALTH 100
#define RETAIL_MISSION_WEAPON 1 /* the player's pistol, its only weapon */
#define RETAIL_MISSION_WEAPON_MAXIMUM 90
#define RETAIL_MISSION_WEAPON_AMMO 30 /* the shot uses one round */

/* The report block, far above the program's data. Every field is a 32-bit word on both sides. */
#define RETAIL_MISSION_REPORT_ADDRESS 0x80180000u
struct RetailMissionReport {
    unsigned mission;             /* the mission number the boot was given */
    unsigned levelBytes;          /* bytes of the level file read through the CD routines */
    unsigned levelFirstWord;
    unsigned modeCalls;           /* calls of the mode routine */
    unsigned lastMode;
    unsigned gameplayFrames;
    unsigned rendererFrames;
    unsigned missionZeroArgument; /* what the host passed to the mission-0 routine */
};

#endif
