#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

// One guest instruction word that must be present before a mission-specific part of guest RAM is read: the
// word as stored in guest RAM at a guest address.
struct LegacyGuestCodeCheck {
    std::uint32_t address = 0;
    std::uint32_t word = 0;

    bool operator==(const LegacyGuestCodeCheck&) const = default;
};

// What the mission snapshot reader needs to find the running mission in the guest RAM of the supported retail
// build (US 1.1): addresses of globals, tables and list heads (...Address: a KSEG0 guest address), offsets in
// guest records (...Offset), record sizes, counts and limits, two switches, and the code that must be present
// before the SCRIM and PARK2 flame parts are read. The reader refuses a snapshot when a size or count it
// checks differs from its default here: these fields describe the build rather than tune the reader. A plain
// value built with its defaults wherever it is needed; only the two switches are ever changed, per mission.
struct LegacyMissionSnapshotProfile {
    // View, camera and screen.
    // -> game-state record, whose first word points to the view record.
    std::uint32_t gameStatePointerAddress = 0x80115D84;
    std::uint32_t sceneModeAddress = 0x801191EC;            // u32 scene mode
    std::uint32_t sceneFlagAddress = 0x801169E0;            // u32, non-zero = scene flag set
    std::uint32_t viewportPointerAddress = 0x8012D6A4;      // -> viewport record
    std::uint32_t viewportTopOffset = 2;                    // s16 top line in the viewport record
    std::uint32_t viewportHeightOffset = 6;                 // s16 height in the viewport record
    std::uint32_t viewFlagsOffset = 6;                      // u16 view flags in the view record
    std::uint32_t viewStateOffset = 9;                      // byte view state (0 or 1) in the view record
    std::uint32_t fadeColourAOffset = 16;                   // RGB bytes in the view record
    std::uint32_t fadeColourBOffset = 224;                  // RGB bytes in the view record
    std::uint32_t fadeLevelAOffset = 228;                   // s32 in the view record
    std::uint32_t fadeLevelBOffset = 232;                   // s32 in the view record
    std::uint32_t fadeColourCOffset = 236;                  // RGB bytes in the view record
    std::uint32_t effectListHeadOffset = 144;               // head of the effect-record list in a view record
    std::uint32_t markerListHeadOffset = 148;               // head of the marker-record list in a view record
    std::uint32_t primitiveListHeadOffset = 152;            // head of the primitive list in a view record
    std::uint32_t secondaryViewPointerAddress = 0x80116998; // -> secondary view record (0 = none)
    std::uint32_t effectTableAPointerAddress = 0x80115F48;  // -> table of 5 effect records of 44 bytes
    std::uint32_t effectTableBPointerAddress = 0x80115F4C;  // -> table of 8 effect records of 44 bytes
    std::uint32_t fadeLevelDAddress = 0x80116450;           // u32 fade level D
    std::uint32_t fadeLevelCAddress = 0x80116458;           // u32 fade level C
    std::uint32_t fadeControlAddress = 0x8012D97A;          // u16 fade control word
    std::uint32_t overlayEnableAddress = 0x8011646E;        // byte, non-zero = overlay record present
    std::uint32_t overlayPointerAddress = 0x80116A78;       // -> overlay record
    std::uint32_t tintReferenceAddress = 0x80116540;        // u32 compared with the tint word
    std::uint32_t tintColourAddress = 0x80116B28;           // u32 tint word, RGB in its low three bytes
    std::uint32_t padRecordAddress = 0x80122478;       // pad record: u16 buttons at +4, axis bytes +6..+9
    std::uint32_t aimChainPointerAddress = 0x80116B9C; // first pointer of the aim-origin chain
    std::uint32_t playerAttachmentTableAddress = 0x8011650C; // attachment table header of actor kind 0
    std::uint32_t currentWeaponAddress = 0x80115FB8;         // u32 current weapon id
    std::uint32_t viewModeAddress = 0x80115E80;       // u32 view mode; 2, 3 and 4 select secondary lists
    std::uint32_t tickCounterAddress = 0x80116A88;    // u32 retail tick counter
    std::uint32_t throwStartAddress = 0x80127DA0;     // u32 tick at which the throw button went down
    std::uint32_t throwHoldAddress = 0x80127D98;      // byte throw-hold flag
    std::uint32_t playerPositionAddress = 0x80119550; // three s32 (x, y, z)
    std::uint32_t playerHiddenAddress = 0x8011665C;   // byte, zero = player shown
    std::uint32_t scannerPointAddress = 0x80130D28;   // three s32 (x, y, z)
    std::uint32_t scannerActorAddress = 0x80130D34;   // s32 actor index

    // Rooms, lights and world.
    std::uint32_t frameFlagAddress = 0x80115E28;        // u32, non-zero = frame flag set
    std::uint32_t currentRoomAddress = 0x80116946;      // s16 current room (-1 = none)
    std::uint32_t roomStatePointerAddress = 0x80116A60; // -> room state record (16 neighbour bytes at +120)
    std::uint32_t roomTablePointerAddress = 0x80116994; // -> room table
    std::uint32_t roomRecordSize = 60;                  // at least 20
    std::uint32_t roomCountAddress = 0x801169B0;        // s32 room count
    std::uint32_t roomValueAddress = 0x80116B54;        // s32 room value
    std::uint32_t roomFlagAddress = 0x80116962;         // byte room flag
    std::uint32_t roomVisibleFlagsAddress = 0x8012C7D8; // one byte per room, non-zero = visible
    std::uint32_t worldQuadTableAddress = 0x8012E130;   // table of world quads
    std::uint32_t worldQuadRecordSize = 56;             // must be 56
    std::uint32_t worldQuadCount = 60;                  // must be 60

    // HUD, actors and lights. The actor fields count and index the 76-byte object records.
    std::uint32_t hudWordAAddress = 0x801164D8;              // u16
    std::uint32_t hudWordBAddress = 0x801164DA;              // u16
    std::uint32_t hudValueAddress = 0x801164E0;              // u32
    std::uint32_t hudFlagAddress = 0x801164ED;               // byte
    std::uint32_t hudByteAddress = 0x800D37F4;               // byte
    std::uint32_t actorTablePointerAddress = 0x80115CCC;     // -> object table
    std::uint32_t actorCountAddress = 0x80116A5C;            // s32 actor count
    std::uint32_t actorKindCountAddress = 0x80116B14;        // s32 number of actor-kind records
    std::uint32_t actorKindTablePointerAddress = 0x80116B98; // -> actor-kind table (20-byte records)
    std::uint32_t kindValueTableAddress = 0x801028A4;        // one u32 per actor kind
    std::uint32_t leadingActorCountAddress = 0x801168C4;     // u16 number of leading actors
    std::uint32_t playerFlagAddress = 0x80116B7C;            // byte
    std::uint32_t staticLightAddress = 0x8012F9B8;           // the one statically allocated light record
    std::uint32_t lightListHeadAddress = 0x80116464;         // -> head node of the dynamic-light list
    std::uint32_t lightLimit = 850;                          // most light records read (1 to 850 accepted)
    std::uint32_t statusWordAAddress = 0x80116AE6;           // u16
    std::uint32_t statusWordBAddress = 0x801169A0;           // u16
    std::uint32_t focusModeAddress = 0x80115E90;             // u32 focus mode word
    std::uint32_t focusActorAddress = 0x80115E94;            // s16 actor index in focus
    std::uint32_t secondaryActorAddress = 0x80115E96;        // s16 second actor index

    // Attached text.
    std::uint32_t selectedTextKeyAddress = 0x80115E98; // u16 key of the selected text item (-1 = none)
    std::uint32_t textListHeadAddress = 0x801160D8;    // -> head node of the attached-text list
    std::uint32_t textItemTableAddress = 0x80120A98;   // table of text items
    std::uint32_t textItemSize = 28;
    std::uint32_t textItemCount = 40;
    std::uint32_t textPointerAAddress = 0x8011628C; // -> the selected item's string
    std::uint32_t textPointerBAddress = 0x80116934; // -> string B
    std::uint32_t textActorBAddress = 0x80116AAE;   // u16 actor index that string B belongs to
    std::uint32_t textPointerCAddress = 0x80116970; // -> string C
    std::uint32_t textActorCAddress = 0x80116B00;   // u16 actor index that string C belongs to

    // Dropped items and projectiles.
    std::uint32_t trackedActorTableAddress = 0x8011BA00;   // six s16 actor indices
    std::uint32_t itemSlotRoomTableAddress = 0x8012B828;   // one word per item slot (room, pointer or -1)
    std::uint32_t itemSlotObjectTableAddress = 0x80127CE8; // one pointer per item slot
    std::uint32_t itemSlotRecordTableAddress = 0x8011C97C; // static item records, one per slot
    std::uint32_t itemSlotRecordSize = 36;                 // must be 36
    std::uint32_t itemSlotCount = 30;                      // must be 30
    std::uint32_t projectileAPointerAddress = 0x801169D8;  // -> projectile A (0 = none)
    std::uint32_t projectileBPointerAddress = 0x801169DC;  // -> projectile B (0 = none)
    std::uint32_t itemSlotRoutineA = 0x80045C04;           // item routine called for a dead actor
    std::uint32_t itemSlotRoutineB = 0x80045F84;           // second item routine called for a dead actor

    // Effects.
    std::uint32_t effectSlotTableAddress = 0x80137740;         // effect slots (104-byte records)
    std::uint32_t effectControllerPointerAddress = 0x80116920; // -> effect-controller table (52-byte records)
    std::uint32_t effectControllerCountAddress = 0x801166DC;   // u16 number of effect controllers
    std::uint32_t nodeResolverAddress = 0x800DB9C0;            // non-zero enables the node-matrix walk
    std::uint32_t effectSlotCount = 160;
    std::uint32_t effectControllerLimit = 88;
    std::uint32_t worldShiftXAddress = 0x8012FA20;           // s32
    std::uint32_t worldShiftZAddress = 0x8012FA28;           // s32
    std::uint32_t levelIndexAddress = 0x80130C88;            // u16 level index (at most 20)
    std::uint32_t referenceHeightAddress = 0x80116B58;       // s16 reference height
    std::uint32_t levelHeightCountTableAddress = 0x8010C6FC; // one count byte per level (at most 7)
    std::uint32_t levelHeightTableAddress = 0x8010C714;      // seven s16 heights per level

    // Limits.
    std::uint32_t actorLimit = 2048;
    std::uint32_t actorKindLimit = 1024;
    std::uint32_t kindValueLimit = 127;   // highest actor kind looked up in the kind-value table
    std::uint32_t textNodeLimit = 40;     // nodes of the attached-text list (1..256, not below the next)
    std::uint32_t attachedTextLimit = 5;  // attached texts kept
    std::uint32_t roomLimit = 254;        // 1..254
    std::uint32_t roomMeshLimit = 31;     // meshes examined per room; must be 31
    std::uint32_t meshVertexLimit = 1024; // vertices of one mesh; non-zero
    std::uint32_t vertexColourBudget = 0x20000; // vertex colours kept over all rooms; non-zero
    std::uint32_t roomNeighbourBytes = 16;      // 1..256
    std::uint32_t effectRecordLimit = 512;
    std::uint32_t markerRecordLimit = 512;
    std::uint32_t primitiveRecordLimit = 1024;

    // SCRIM, read only when switched on.
    bool scrimEnabled = false;
    std::uint32_t scrimPhaseAddress = 0x80119234;            // signed byte phase (-1 = idle)
    std::uint32_t scrimCopyCountAddress = 0x80119230;        // s32, positive = texture copies pending
    std::uint32_t scrimTransformPointerAddress = 0x8011922C; // -> SCRIM holder record
    std::uint32_t scrimCopyPacketTableAddress = 0x80130D38;  // the guest's VRAM copy packets
    std::uint32_t scrimCopyPacketSize = 32;                  // must be 32
    std::uint32_t scrimCopyPacketCount = 13;                 // must be 13
    std::array<LegacyGuestCodeCheck, 3> scrimCodeChecks{{
        {0x80022024, 0x27BDFFE8},
        {0x80022120, 0x3C028012},
        {0x8002234C, 0x27BDFFD8},
    }};

    // PARK2 flame, read only when switched on.
    bool park2FlameEnabled = false;
    std::uint32_t park2FlameParticleTableAddress = 0x8014AB20; // flame particle records
    std::uint32_t park2FlameParticleSize = 48;                 // must be 48
    std::uint32_t park2FlameParticleCount = 72;                // must be 72
    std::uint32_t park2FlameAnchorTableAddress = 0x8014BD48;   // flame anchor records
    std::uint32_t park2FlameAnchorSize = 12;                   // must be 12
    std::uint32_t park2FlameMotionTableAddress = 0x8014B8C8;   // flame motion records
    std::uint32_t park2FlameMotionSize = 16;                   // must be 16
    // The mission overlay's code that uses the three flame tables.
    std::array<LegacyGuestCodeCheck, 24> park2FlameCodeChecks{{
        {0x80147638, 0x3C108015}, {0x8014763C, 0x2610AB20}, {0x8014767C, 0x24420058},
        {0x80147688, 0x8C63C260}, {0x801476A0, 0x0C031F63}, {0x801476AC, 0x2A220048},
        {0x801476B4, 0x26100030}, {0x801482D0, 0x3C032C00}, {0x801482E4, 0x34420002},
        {0x801482F8, 0x2A620048}, {0x80148474, 0x3C038015}, {0x80148478, 0x8C63A3E8},
        {0x80148480, 0x2484BD48}, {0x80148D14, 0x28420048}, {0x80147B48, 0x2442BD48},
        {0x80147B4C, 0x02C28021}, {0x80147DFC, 0x2442BD54}, {0x80147E00, 0x02C22021},
        {0x8014804C, 0x96020004}, {0x80148064, 0x96020006}, {0x8014807C, 0x96020008},
        {0x80148130, 0x8C22B8C8}, {0x80148148, 0x8C22B8CC}, {0x80148160, 0x8C22B8D0},
    }};

    bool operator==(const LegacyMissionSnapshotProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyMissionSnapshotProfile>);

} // namespace cx::game
