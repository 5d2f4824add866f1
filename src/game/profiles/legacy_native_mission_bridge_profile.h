#pragma once

#include <cstdint>
#include <type_traits>

namespace cx::game {

// Where the supported retail build (US 1.1) keeps the running mission's player, object table, pad buffers,
// inventory, status words and a few routines in guest RAM, with the geometry and limits of its records. The
// values describe that one build; there are no others. A plain value: users build a default one where they
// need it and pass it by const reference, and a hook that needs it keeps its own copy.
//
// Guest records read through it (little-endian):
// - object record, 76 bytes, object i at objectTable + 76 i: +0 index of its actor-kind record; +24, +28, +32
//   placement words; +36 weapon halfword (low byte weapon slot, high byte flags); +52 its actor record (0
//   none). An object and its actor belong together when the actor's halfword at +2 equals the object's index.
// - actor record: +2 actor index; +12 pointer to the position (x, y, z signed words; y = 0x80000000 means no
//   position); +16 pointer to a word whose bit 0x100000 is the crouch flag; +20, +24, +28 further records.
// - actor-kind record, 20 bytes, record k at actorKindRecords + 20 k: +0 halfword actor kind.
// Users follow a pointer read from guest RAM only when it is word-aligned and the whole record lies in
// 0x80000000-0x801FFFFF, accept counts up to the limits below, and confirm an object's actor by its index.
struct LegacyNativeMissionBridgeProfile {
    // The player and the mission's records.
    std::uint32_t playerActor = 0x80116B9C;          // word: the player's actor record
    std::uint32_t objectTable = 0x80115CCC;          // word: first object record
    std::uint32_t objectCount = 0x80116A5C;          // word: object records in the table
    std::uint32_t actorKindRecordCount = 0x80116B14; // word: actor-kind records
    std::uint32_t actorKindRecords = 0x80116B98;     // word: first actor-kind record
    std::uint32_t actorKindHandlers = 0x801028A4;    // routine per actor kind; entry 1 is 0x80061874
    std::uint32_t frameCounter = 0x80116A88;         // word: the retail frame (tick) counter
    std::uint32_t missionNumber = 0x80130C88;        // halfword: 0-based campaign index of the mission
    // The pad.
    std::uint32_t controllerState = 0x80122478; // the 60-byte controller-state record
    std::uint32_t padBufferPort1 = 0x80122658;  // 8 bytes: port-1 pad receive buffer
    std::uint32_t padStatusPort2 = 0x8012267A;  // byte: port-2 receive status (0xFF = no pad)
    // Kept for completeness of the table; nothing reads these four.
    std::uint32_t currentRoom = 0x80116946;
    std::uint32_t auxiliaryRoutine1 = 0x80082EC0;
    std::uint32_t auxiliaryRoutine2 = 0x800820D4;
    // Retail routines.
    std::uint32_t damageRoutine = 0x80069CB0;         // the hit routine
    std::uint32_t lineOfSightRoutine = 0x80015364;    // not read: its hook carries its own address
    std::uint32_t weaponCycleRoutine = 0x800405F4;    // (pressed flag, direction): steps the weapon selection
    std::uint32_t firstPersonAimRoutine = 0x8002FA48; // (on/off flag): switches the first-person aim mode
    // Mission status.
    std::uint32_t missionBlock = 0x8011699C; // word: a block of ten words
    std::uint32_t statusByteA = 0x80115CC8;
    std::uint32_t statusByteB = 0x80115CC9;
    std::uint32_t statusByteC = 0x80115CCA;
    std::uint32_t statusByteD = 0x80116B24;
    std::uint32_t statusByteE = 0x80116B25;
    std::uint32_t currentWeapon = 0x80115FB8; // word: the player's weapon slot, 0..25
    std::uint32_t statusWordA = 0x80115F50;
    std::uint32_t statusByteF = 0x80115F74;
    std::uint32_t statusWordB = 0x8010C368; // word: -1..13
    std::uint32_t statusWordC = 0x80115F3C;
    std::uint32_t modeWord = 0x80115E80;          // word: the view mode; 2 selects modeTwoObject
    std::uint32_t modeObjectPointer = 0x80115D84; // word: record read when the view mode is not 2
    std::uint32_t modeTwoObject = 0x8013C730;     // the record read when the view mode is 2
    std::uint32_t modeObjectFieldOffset = 3084;   // offset of the word read from either record
    std::uint32_t statusWordD = 0x80116984;
    std::uint32_t weaponMask = 0x80115FBC;     // word: bit n = weapon slot n held
    std::uint32_t inventoryPairs = 0x8012F0B0; // 26 halfword pairs: slot i maximum at +4i, amount at +4i+2
    // On-screen texts.
    // Text-list records; word +16 heads a node list (node +0: text record, +8: next node).
    std::uint32_t textLists = 0x80120EF8;
    std::uint32_t textListStride = 20;
    std::uint32_t textListCount = 7;
    std::uint32_t textRecords = 0x80120A98; // 28-byte text records; byte +21 is the checksum byte
    std::uint32_t textRecordStride = 28;
    std::uint32_t textRecordCount = 40;
    std::uint32_t textItemPool = 0x8011F5F8;      // 44-byte text items of the text records
    std::uint32_t timerTextItemPool = 0x8011BFD8; // 44-byte text items of the timer caption
    std::uint32_t textItemStride = 44;
    std::uint32_t textItemLimit = 120;
    std::uint32_t timerTextItemLimit = 8;
    std::uint32_t textBoxEnabled = 0x80121074; // word: non-zero = the text box below is shown
    std::uint32_t textBoxColour = 0x80121080;  // word: RGB in bits 0-23, a flag in bit 25
    std::uint32_t textBoxCorners = 0x80121084; // four corners as signed halfword (x, y) pairs
    std::uint32_t missionTimer = 0x80116690;   // word: the mission countdown
    std::uint32_t timerCaption = 0x80115F22;   // halfword: text record index | checksum << 8; 0xFFFF = none
    // Limits.
    std::uint32_t objectCountLimit = 2048;
    std::uint32_t actorKindRecordLimit = 1024;

    bool operator==(const LegacyNativeMissionBridgeProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyNativeMissionBridgeProfile>);
static_assert(sizeof(LegacyNativeMissionBridgeProfile) == 54 * sizeof(std::uint32_t));

// Geometry of the retail records that the profile's users read.
inline constexpr std::uint32_t kLegacyObjectRecordSize = 76;
inline constexpr std::uint32_t kLegacyObjectActorOffset = 52;
// Object record halfword: the weapon word, whose low byte is the held weapon's slot (the dead-actor drops
// read the same halfword as the enemy's class word).
inline constexpr std::uint32_t kLegacyObjectWeaponOffset = 36;
inline constexpr std::uint32_t kLegacyActorKindRecordSize = 20;
inline constexpr std::uint32_t kLegacyActorIndexOffset = 2;        // actor record halfword: its object index
inline constexpr std::uint32_t kLegacyActorLifeRecordOffset = 24;  // actor record word: its life record
inline constexpr std::uint32_t kLegacyActorStateRecordOffset = 28; // actor record word: its state record
inline constexpr std::uint32_t kLegacyLifeValueOffset = 8;         // life record signed halfword: the life
inline constexpr std::uint32_t kLegacyLifeArmourOffset = 6;        // life record signed halfword: the armour
// Object record signed halfword: the object's copy of its actor's health, which the snapshot reads.
inline constexpr std::uint32_t kLegacyObjectHealthOffset = 64;

} // namespace cx::game
