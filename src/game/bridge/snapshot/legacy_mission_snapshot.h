#pragma once

#include "game/vm/hooks/legacy_weapon_event.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {

// The running mission as the snapshot reader copies it out of guest RAM after a guest update: a bounded,
// self-contained value. Guest addresses in it are identities (keys, back references) that nobody follows;
// every list is a value vector, so the record copies deep and moves member by member.
//
// Units: positions are guest world units; angles 4096 per turn; rotations 3 x 3 signed 16-bit in 1/4096;
// screen points signed 16-bit pixels. Fields named after a number carry the guest offset they come from.

using LegacyRgb = std::array<std::uint8_t, 3>; // red, green, blue

// A GTE matrix as the retail program stores it: nine rotation entries row by row, then the translation.
struct LegacyGteMatrix {
    std::array<std::int16_t, 9> rotation{};
    LegacyGuestPoint translation{};

    bool operator==(const LegacyGteMatrix&) const = default;
};

struct LegacyScreenPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;

    bool operator==(const LegacyScreenPoint&) const = default;
};

// One semi-transparent Gouraud quad of the guest's full-screen overlay: points in drawing order, then their
// colours.
struct LegacyOverlayQuad {
    std::array<LegacyScreenPoint, 4> points{};
    std::array<LegacyRgb, 4> colours{};

    bool operator==(const LegacyOverlayQuad&) const = default;
};

// Full-screen fade and tint state; the renderer's snapshot copies it whole.
struct LegacyScreenFadeState {
    static constexpr std::size_t kMaxOverlayQuads = 512;
    static constexpr std::int32_t kNoBlend = 4; // blendMode value without a blend; 0..3 pick a PSX blend mode
    static constexpr std::int32_t kMaxFadeLevel = 0xFFFFF; // levelC and levelD

    std::vector<LegacyOverlayQuad> overlayQuads;
    LegacyRgb colourA{};
    LegacyRgb colourB{};
    LegacyRgb colourC{};
    LegacyRgb colourD{}; // (0, brightest channel, 0) under the night-vision tint
    LegacyRgb tintColour{};
    std::int32_t levelA = 0;
    std::int32_t levelB = 0;
    std::int32_t levelC = 0;
    std::int32_t levelD = 0;
    std::int32_t blendMode = 0;
    std::uint16_t controlWord = 0;
    std::uint16_t viewFlags = 0;
    bool fadeActive = false;      // control word bit 0 with the view state byte 0
    bool overlayActive = false;   // a blend mode, and the level-load marker set when the overlay has items
    bool nightVisionTint = false; // view flags bit 4
    bool tintMatches = false;     // night vision with the tint word equal to its reference
    bool viewFlagBit0 = false;

    bool operator==(const LegacyScreenFadeState&) const = default;
};

// One VRAM-to-VRAM copy the guest has queued for the SCRIM backdrop.
struct LegacyVramMove {
    static constexpr std::int32_t kVramWidth = 1024;
    static constexpr std::int32_t kVramHeight = 512;
    static constexpr std::int32_t kPageWidth = 64; // a texture page of VRAM
    static constexpr std::int32_t kPageHeight = 256;

    std::int16_t sourceX = 0;
    std::int16_t sourceY = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t destinationX = 0;
    std::int16_t destinationY = 0;

    // At least one pixel, with the source and destination rectangles inside VRAM.
    constexpr bool insideVram() const noexcept {
        return width >= 1 && height >= 1 && rectangleInVram(sourceX, sourceY) &&
               rectangleInVram(destinationX, destinationY);
    }
    // insideVram, and each rectangle inside one 64 x 256 texture page: the only moves a presentation frame
    // carries, so that whoever applies them copies within a page and never across a page edge.
    constexpr bool withinTexturePages() const noexcept {
        return insideVram() && rectangleInPage(sourceX, sourceY) && rectangleInPage(destinationX, destinationY);
    }

    bool operator==(const LegacyVramMove&) const = default;

private:
    constexpr bool rectangleInVram(std::int32_t x, std::int32_t y) const noexcept {
        return x >= 0 && y >= 0 && x + width <= kVramWidth && y + height <= kVramHeight;
    }
    // For a rectangle inside VRAM (x and y not negative).
    constexpr bool rectangleInPage(std::int32_t x, std::int32_t y) const noexcept {
        return x % kPageWidth + width <= kPageWidth && y % kPageHeight + height <= kPageHeight;
    }
};

struct LegacyScrimState {
    static constexpr std::size_t kCopyCount = 13; // copies holds none or all of them

    bool phaseActive = false;   // the phase byte is not -1
    bool hasTransform = false;  // phase >= 1 with a holder record
    LegacyGteMatrix transform;  // the SCRIM model's matrix
    bool complete = false;      // the transform was read and the holder has no further link
    bool copiesPending = false; // the guest's copy count is positive
    std::vector<LegacyVramMove> copies;

    bool operator==(const LegacyScrimState&) const = default;
};

// A dynamic light; guestAddress is non-zero, word-aligned and unique in the list.
struct LegacyGuestLight {
    std::uint32_t guestAddress = 0;
    std::uint32_t word4 = 0;
    LegacyGteMatrix referencedMatrix; // through the light's matrix pointer
    LegacyGteMatrix ownMatrix;        // stored in the light at +32
    std::int32_t value12 = 0;         // >= 0
    std::uint32_t value16 = 0;        // <= 31
    std::uint32_t value20 = 0;        // <= 31
    std::int32_t value24 = 0;         // >= 0
    std::uint32_t value28 = 0;        // < 0x1000000

    bool operator==(const LegacyGuestLight&) const = default;
};

// The retail vertex colours of one room mesh, in vertex order; (room, mesh) is unique.
struct LegacyRoomVertexColours {
    static constexpr std::size_t kMaxColours = 1024;

    std::uint16_t room = 0;
    std::uint16_t mesh = 0; // < 31
    std::vector<std::uint16_t> colours;

    bool operator==(const LegacyRoomVertexColours&) const = default;
};

struct LegacyWorldQuad {
    std::array<LegacyGuestPoint, 4> corners{}; // widened from the guest's 16-bit vectors
    std::array<std::uint32_t, 4> words{};
    std::int32_t value = 0;
    std::uint8_t slot = 0; // index in the guest table, unique

    bool operator==(const LegacyWorldQuad&) const = default;
};

// A fixed retail HUD polygon; a flat quad repeats its one colour.
struct LegacyOverlayPolygon {
    std::array<LegacyScreenPoint, 4> points{};
    std::array<LegacyRgb, 4> colours{};
    std::uint8_t vertexCount = 0;     // 3 or 4
    std::uint8_t semiTransparent = 0; // GPU command bit 1

    bool operator==(const LegacyOverlayPolygon&) const = default;
};

// One guest object record (76 bytes) with what hangs off it.
struct LegacyActorRecord {
    static constexpr std::size_t kMaxVertexMarks = 10;
    static constexpr std::size_t kMaxNodes = 15;

    std::int32_t index = 0;      // position in the guest object table
    std::uint32_t kindIndex = 0; // index of the actor's kind record
    std::int16_t kind = 0;       // -1 when kindIndex is out of range
    std::uint32_t kindValue = 0;
    std::uint16_t word36 = 0;
    std::int32_t value40 = 0;
    std::int32_t value48 = -1;
    std::int16_t word62 = 0;
    std::int16_t health = 0; // below 1 the target is dropped
    LegacyGuestPoint position{};
    std::uint32_t pointer44 = 0;  // the actor's 12-byte-stride table (identity)
    std::uint32_t instance = 0;   // the object's actor record, 0 = none
    std::uint32_t coordinate = 0; // the coordinate record, 0 = none
    std::uint32_t coordinateWord = 0;
    std::uint32_t coordinateFlags = 0; // bit 6: node matrices are read as stored
    std::array<std::int16_t, 3> scale{4096, 4096, 4096};
    bool hasScale = false;
    std::array<std::uint16_t, kMaxVertexMarks> vertexMarks{};
    std::uint8_t vertexMarkCount = 0;
    std::uint32_t instancePointer12 = 0;
    std::uint32_t instancePointer16 = 0;
    std::uint32_t instancePointer20 = 0;
    std::uint32_t instanceWord24 = 0;
    std::uint32_t instancePointer28 = 0;
    std::uint8_t instanceByte = 0;
    std::array<std::uint8_t, 4> instanceBytes{};
    std::uint32_t stateWord32 = 0;
    std::uint8_t stateByte65 = 0;
    std::uint8_t stateByte67 = 0;
    std::uint8_t stateByte68 = 0;
    std::uint16_t sequenceWord = 0; // from the 12-byte-stride table, selected by stateByte67
    std::uint8_t stateByte70 = 0;
    std::uint8_t stateByte71 = 0;
    std::uint8_t stateByte72 = 0;
    std::uint8_t stateByte77 = 0;
    std::uint16_t stateWord82 = 0;
    std::int16_t targetActor = -1; // -1 = none, also for an actor without a target record
    std::uint32_t targetWord4 = 0;
    std::int16_t targetWord88 = 0;
    std::uint32_t targetWord212 = 0;
    std::uint8_t auxByte8 = 0;
    std::uint8_t auxByte9 = 0;
    bool hasCoordinate = false;
    bool stateBit9 = false;
    bool hasTarget = false; // a valid target actor and health >= 1
    LegacyGuestPoint nodeTranslation{};
    std::array<std::int16_t, 9> nodeRotation{};
    std::array<LegacyGteMatrix, kMaxNodes> nodeMatrices{};
    std::uint8_t nodeCount = 0;
    std::int32_t groundValue = 0; // the guest ground word negated
    bool hasGroundValue = false;

    // Roles that the session reads and no reader of this build fills: they keep the values of an ordinary
    // object in play (present, in its room, not alert, opened, destroyed, hidden or acting), and tests set
    // them in frames of their own.
    std::uint32_t secondKindWord = 0;
    std::uint32_t wordC1 = 0; // the two words between the weapon word and the maximum health
    std::uint32_t wordC2 = 0;
    std::int16_t maximumHealth = 0;
    LegacyGuestPoint positionCopy{}; // a second copy of the position, and the two words after it
    std::uint32_t positionCopyWordA = 0;
    std::uint32_t positionCopyWordB = 0;
    std::uint32_t motionWord = 0;
    std::uint8_t scaleByte = 0; // the byte after the scale
    std::uint32_t actionActiveWord = 0;
    std::uint32_t activeWord = 0;
    std::uint32_t actorWord = 0;
    std::uint8_t stateByte = 0;       // bit 5 opened, bit 7 destroyed
    std::uint8_t visibilityFlags = 0; // bit 1 hidden
    std::uint8_t shotCounter = 0;
    std::uint16_t movementWord = 0; // bits 8-11 equal to 4: the variant gait
    std::uint8_t sideByte = 0;      // bit 0
    std::uint16_t actionWord = 0;   // 83: looks at the player
    std::uint8_t actionCode = 0;
    std::uint8_t actionStep = 0;
    bool present = true;
    bool inRoom = true;
    bool alert = false;

    bool operator==(const LegacyActorRecord&) const = default;
};

// An item lying in the world in one of the guest's 30 item slots.
struct LegacyDroppedItem {
    static constexpr std::uint16_t kWeaponIdLimit = 26; // weapon ids below this, or kSpecialItemId
    static constexpr std::uint16_t kSpecialItemId = 128;

    std::uint8_t slot = 0; // 0..29, unique, its bit set in itemSlotMask
    std::int16_t room = 0;
    std::uint16_t itemId = 0;
    LegacyGteMatrix matrix; // rotation not all zero, translation y never 0x80000000

    bool operator==(const LegacyDroppedItem&) const = default;
};

// The grenade aim preview.
struct LegacyThrowArc {
    static constexpr std::int16_t kMinPower = 655;  // 0.16 of a full throw
    static constexpr std::int16_t kMaxPower = 3276; // 0.8

    std::int16_t power = 0;         // 4096 = 1.0
    LegacyGuestPoint aimPoint{};    // y stored negated
    LegacyGuestPoint playerPoint{}; // differs from aimPoint

    bool operator==(const LegacyThrowArc&) const = default;
};

struct LegacyProjectile {
    std::uint8_t state = 0;    // <= 61
    std::uint8_t weaponId = 0; // 19 or 20
    std::array<std::int16_t, 9> rotation{};
    LegacyGuestPoint position{};

    bool operator==(const LegacyProjectile&) const = default;
};

struct LegacyEffectSprite {
    LegacyGuestPoint position{};
    std::int16_t controller = 0;
    std::int16_t sourceActor = -1;
    std::uint8_t family = 0; // 1..4
    std::uint8_t flag = 0;
    std::uint8_t frame = 0; // 0 up to the family's last frame
    LegacyRgb colour{};
    std::uint8_t shortVariant = 0; // family 2 with last frame 7
    std::int16_t slot = -1;

    bool operator==(const LegacyEffectSprite&) const = default;
};

struct LegacyEffectLine {
    LegacyGuestPoint start{};
    LegacyGuestPoint end{};
    std::int16_t controller = 0;
    std::int16_t slot = 0;
    std::int16_t sourceActor = -1;
    std::int16_t life = 0;
    std::uint8_t kind = 4; // 1, 2, 4 or 7
    LegacyRgb colourA{};
    LegacyRgb colourB{};
    std::uint8_t semiTransparent = 0;
    std::uint8_t flag = 0;
    std::uint8_t halfLength = 0; // kind 2

    bool operator==(const LegacyEffectLine&) const = default;
};

struct LegacyEffectShape {
    LegacyGuestPoint position{};
    std::int16_t controller = 0;
    std::int16_t slot = 0;
    std::int16_t attachedActor = -1;
    std::int16_t sourceActor = -1;
    std::int16_t size = 0; // > 0
    std::uint8_t kind = 6; // 6 line, 9 triangle
    LegacyRgb colour{};
    std::uint8_t flag = 0;
    std::int16_t angle = 0;
    std::int16_t angleOffsetA = 0;
    std::int16_t angleOffsetB = 0;
    std::uint8_t semiTransparent = 0;

    bool operator==(const LegacyEffectShape&) const = default;
};

// One flame particle of the PARK2 mission overlay.
struct LegacyPark2Flame {
    std::array<LegacyScreenPoint, 4> corners{}; // each coordinate in -1024..1023
    LegacyGuestPoint anchor{};
    LegacyGuestPoint midpoint{};
    LegacyRgb colour{};
    std::int16_t size = 0;     // 1..4095
    std::uint8_t particle = 0; // 0..71
    std::uint8_t frame = 0;    // 2..5
    std::uint8_t motion = 1;   // 1 still, 2 moving

    bool operator==(const LegacyPark2Flame&) const = default;
};

// A retail effect record from a view record's effect list or the effect controller tables: the guest
// record's fields in its order, then where it was found and what its effect slot resolved to.
struct LegacyEffectRecord {
    static constexpr std::uint16_t kKindLimit = 32; // records of a kind at or above it are not copied

    std::uint32_t guestAddress = 0;
    std::uint32_t word0 = 0;
    std::int16_t value4 = 0;
    std::int16_t value6 = 0;
    std::uint16_t word8 = 0;
    std::uint16_t word10 = 0;
    std::uint16_t kind = 0; // +12
    std::uint8_t byte14 = 0;
    std::uint8_t byte15 = 0;
    std::uint16_t word16 = 0;
    std::uint16_t word18 = 0;
    std::uint8_t byte20 = 0;
    std::uint8_t byte21 = 0;
    std::uint8_t byte22 = 0;
    std::uint16_t word24 = 0;
    std::uint16_t word26 = 0;
    std::uint16_t word28 = 0;
    std::uint16_t word30 = 0;
    std::uint32_t word32 = 0;
    std::uint32_t word36 = 0;
    std::uint8_t listFlag = 0;
    std::uint8_t fromControllerTable = 0;
    std::int16_t slot = -1;
    std::uint8_t slotFamily = 0;
    std::uint8_t slotFrame = 0;
    LegacyGuestPoint slotPosition{};
    std::uint8_t sourceIsLamp = 0; // the slot's controller acts for an actor of a lamp object class

    bool operator==(const LegacyEffectRecord&) const = default;
};

// A retail marker record's 18 bytes in their order.
struct LegacyMarkerRecord {
    std::uint32_t word0 = 0;
    std::uint32_t halves4 = 0; // (+6 << 16) | +4
    std::uint32_t halves8 = 0; // (+10 << 16) | +8
    std::array<std::uint8_t, 6> bytes12{};

    bool operator==(const LegacyMarkerRecord&) const = default;
};

// A GPU packet from a retail primitive list, with the effect slot it belongs to.
struct LegacyGuestPrimitive {
    static constexpr std::size_t kMaxWords = 7;

    std::uint32_t guestAddress = 0;
    std::uint32_t word4 = 0;
    std::uint8_t wordCount = 0;                   // 2..7
    std::uint8_t command = 0;                     // GPU command byte
    std::array<std::uint32_t, kMaxWords> words{}; // from the command word on; 0 past the packet
    std::int16_t slot = -1;
    std::int16_t controller = -1;
    std::int16_t chainIndex = -1;
    std::int16_t chainLength = 0;
    std::uint8_t resolved = 0;
    LegacyGuestPoint slotPosition{};

    bool operator==(const LegacyGuestPrimitive&) const = default;
};

struct LegacyAttachedText {
    static constexpr std::size_t kMaxLength = 95;

    std::int16_t actor = 0;
    std::string text; // 1..95 printable ASCII characters
    bool selected = false;

    bool operator==(const LegacyAttachedText&) const = default;
};

// One of the two dynamic lights that the session adds to a frame's lighting.
struct LegacyLightSource {
    std::uint8_t slot = 0;
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 16> parameters{};
    std::uint16_t value = 0;
    LegacyGuestPoint position{};
    bool present = false;

    bool operator==(const LegacyLightSource&) const = default;
};

// An effect the session hands to the renderers; a y of kEmptyY marks an empty record.
struct LegacyGuestEffect {
    static constexpr std::int32_t kEmptyY = static_cast<std::int32_t>(0x80000000u);

    LegacyGuestPoint position{};
    std::array<std::int16_t, 2> values{};
    std::array<std::uint8_t, 7> bytes{};
    std::int16_t value = 0;

    bool operator==(const LegacyGuestEffect&) const = default;
};

// A retail sprite the guest drew this frame (steam, fire frames, glass, camera effects): the retail sprite's
// fields in its order, then what the bridge adds. The scene's texture residency reads where its texels are.
struct LegacyGuestSpriteRecord {
    static constexpr std::uint32_t kHiddenBit = 0x80000000u; // attribute bit 31: no texture is drawn

    std::uint32_t guestAddress = 0; // its identity; 0 allowed
    std::uint32_t attribute = 0;    // bits 24-25 the colour mode
    std::int16_t x = 0;             // relative to the guest screen centre (192, 120)
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t texturePage = 0; // the page in bits 0-4
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint16_t clutX = 0;
    std::uint16_t clutY = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::int16_t pivotX = 0;
    std::int16_t pivotY = 0;
    std::int16_t scaleX = 4096;
    std::int16_t scaleY = 4096;
    std::int32_t rotation = 0;
    std::uint32_t orderingIndex = 0; // the guest sort depth
    std::uint8_t plain = 0;
    std::uint8_t thermalOnly = 0;
    std::int16_t anchorId = -1; // the effect item it follows, -1 none
    std::uint8_t spfxFamily = 0; // 0 none, 1..4
    std::uint8_t spfxFrame = 0;
    std::array<std::int32_t, 3> world{}; // y with the guest's sign
    std::uint8_t untinted = 0;

    bool operator==(const LegacyGuestSpriteRecord&) const = default;
};

// The source of one flame ribbon.
struct LegacyFlameRibbonSource {
    std::array<std::uint16_t, 8> values{};
    LegacyGuestPoint start{};
    LegacyGuestPoint end{};
    std::array<std::uint8_t, 3> bytesBefore{}; // the three bytes before value
    std::uint16_t value = 0;
    std::array<std::uint8_t, 3> bytesAfter{};

    bool operator==(const LegacyFlameRibbonSource&) const = default;
};

struct LegacyMissionSnapshot {
    static constexpr std::size_t kMaxRooms = 253;
    static constexpr std::size_t kMaxLights = 850;
    static constexpr std::size_t kMaxRoomMeshes = 31;
    static constexpr std::size_t kMaxVertexColours = 0x20000; // over all rooms
    static constexpr std::size_t kMaxWorldQuads = 60;
    static constexpr std::size_t kTrackedActorCount = 6;
    static constexpr std::size_t kMaxActors = 2048;
    static constexpr std::size_t kItemSlotCount = 30;
    static constexpr std::size_t kMaxEffectSprites = 160;
    static constexpr std::size_t kMaxEffectLines = 160;
    static constexpr std::size_t kMaxEffectShapes = 160;
    static constexpr std::size_t kMaxPark2Flames = 72;
    // Over the main and the secondary list together, so that every snapshot the reader makes fits the
    // presentation frame.
    static constexpr std::size_t kMaxEffectRecords = 512;
    static constexpr std::size_t kMaxMarkerRecords = 512;
    static constexpr std::size_t kMaxPrimitives = 1024;
    static constexpr std::size_t kMaxAttachedTexts = 5;
    static constexpr std::size_t kMaxWeaponEvents = 16;
    static constexpr std::size_t kMaxGuestEffects = 160;
    static constexpr std::size_t kMaxFlameRibbonSources = 64;
    static constexpr std::size_t kMaxGuestSprites = 512;

    // True when 0 < count < 254, roomCount equals count, currentRoom is -1 or below count, and
    // neighbourRooms and visibleRooms each hold only indices below count, none twice.
    bool hasValidIndexLists(std::uint32_t count) const;

    LegacyGuestPoint cameraEye{};
    LegacyGuestPoint cameraTarget{}; // y stored negated
    std::int32_t projectionDistance = 320;
    std::int32_t fieldOfView = 0;
    std::int32_t sceneMode = -1;
    bool sceneModeIsEleven = false;
    bool sceneFlag = false;
    std::int16_t viewportTop = 0;      // 0..40
    std::int16_t viewportHeight = 240; // 1..240
    bool letterboxed = false;
    std::uint16_t hudWordA = 0;
    std::uint16_t hudWordB = 0;
    std::uint8_t hudByte = 0;
    std::uint32_t hudValue = 0;
    bool hudFlag = false;
    LegacyScreenFadeState screenFade;
    LegacyScrimState scrim;
    LegacyGuestPoint playerTranslation{};
    std::array<std::int16_t, 9> playerRotation{};
    std::int16_t currentRoom = -1;
    bool hasPlayerPose = false;
    bool frameFlag = false;
    std::uint16_t padButtons = 0;
    std::array<std::uint8_t, 4> padAxes{0x80, 0x80, 0x80, 0x80}; // left x, left y, right x, right y
    std::uint16_t roomCount = 0;
    std::int32_t roomValue = 0;
    bool roomFlag = false;
    std::vector<std::uint16_t> visibleRooms;   // ascending
    std::vector<std::uint16_t> neighbourRooms; // distinct, in the room state's order
    bool playerFlag = false;
    LegacyGuestPoint playerReferencePoint{};
    bool playerShown = false;
    LegacyGuestPoint scannerPoint{};
    std::optional<std::int32_t> scannerActor;
    bool staticLightLinked = false;
    std::vector<LegacyGuestLight> lights;
    std::vector<LegacyRoomVertexColours> roomVertexColours;
    std::vector<LegacyWorldQuad> worldQuads;
    std::uint16_t statusWordA = 0;
    std::uint16_t statusWordB = 0;
    std::uint32_t focusMode = 0;
    std::int16_t focusActor = 0;
    std::int16_t secondaryActor = 0;
    std::vector<LegacyOverlayPolygon> overlayPolygons;
    std::optional<std::uint8_t> barWidth; // the bar polygon's width times 2
    bool barOpaque = false;
    std::array<std::int16_t, kTrackedActorCount> trackedActors{}; // -1 or out of range = none
    std::uint16_t leadingActorCount = 0;
    std::vector<LegacyActorRecord> actors; // one per guest object record, in guest order
    std::uint32_t itemSlotMask = 0;        // bit n: item slot n holds a dropped item
    std::vector<LegacyDroppedItem> droppedItems;
    bool throwHold = false;
    std::optional<LegacyThrowArc> throwArc;
    std::optional<LegacyProjectile> projectileA;
    std::optional<LegacyProjectile> projectileB;
    std::vector<LegacyEffectSprite> effectSprites;
    std::vector<LegacyEffectLine> effectLines;
    std::vector<LegacyEffectShape> effectShapes;
    std::vector<LegacyPark2Flame> park2Flames;
    std::vector<LegacyEffectRecord> effectRecords;
    std::vector<LegacyMarkerRecord> markerRecords;
    std::vector<LegacyGuestPrimitive> primitives;
    bool viewState = false;
    bool cameraPacketsRead = false; // the camera-packet lists were read completely
    std::vector<LegacyAttachedText> attachedTexts;
    std::vector<LegacyWeaponEvent> weaponEvents; // the VM's weapon events of this guest frame

    // Roles that the session reads and no reader of this build fills: they keep the values of ordinary play
    // (in play; the player neither busy, restricted nor in a cinematic; no throw, light, effect, ribbon,
    // marker, highlight or danger of its own), and tests set them in frames of their own.
    bool inPlay = true;
    bool playerBusyA = false; // either busy flag cancels the host aim anchor
    bool playerBusyB = false;
    bool restricted = false;
    bool restrictedOverride = false;
    bool cinematic = false;
    bool throwActive = false;
    bool throwBlocked = false;
    std::array<LegacyLightSource, 2> lightSources{};
    std::vector<LegacyGuestEffect> guestEffects;              // at most kMaxGuestEffects
    std::vector<LegacyFlameRibbonSource> flameRibbonSources; // at most kMaxFlameRibbonSources
    std::vector<LegacyGuestSpriteRecord> guestSprites;        // at most kMaxGuestSprites
    bool flashlight = false; // the player's flashlight shines
    bool markerShown = false;
    std::uint64_t markerWide = 0;
    std::uint32_t markerValue = 0;
    std::uint8_t highlightKind = 0;
    std::int16_t highlightIndex = -1;
    bool dangerPresent = false; // the snapshot's own danger value overrides the status's danger list
    std::int32_t dangerValue = 0;
    bool dangerFull = false;

    bool operator==(const LegacyMissionSnapshot&) const = default;
};

} // namespace cx::game
