#pragma once

// The guest field map: the one place where the session reads the bridge's frame records by the role a field
// plays. The records name their fields after where the readers find them in guest RAM; the session names what
// they mean. Every accessor below says which field it reads, so a role that moves (or gains a reader) changes
// here and nowhere else.
//
// Space: the session works in guest world units with y growing downwards. Accessors that return points return
// them that way and say how the field is stored: most positions as the guest keeps them (y down), the camera
// target and every pose translation (part poses, the player's node matrix) with y negated, and the VM's
// line-of-sight points (LegacyNativePoint) as (x, -y, z).
//
// Source table (role: record field):
//   snapshot   camera eye: cameraEye (y down) | camera target: cameraTarget (y negated)
//              stored distance word and field angle: projectionDistance, fieldOfView
//              guest player position and rotation: playerTranslation (y negated), playerRotation, hasPlayerPose
//              current room: currentRoom | extra rooms: visibleRooms | colours: roomVertexColours (world model:
//              room, section: mesh) | lights: lightSources | effects: guestEffects (y negated) | flame ribbons:
//              flameRibbonSources (y negated)
//              scanner target: scannerActor | weapon events: weaponEvents (kind, weaponSlot)
//              objects: actors, in guest order
//   object     guest object index: index | template: kindIndex | class: kind | routine word: kindValue
//              weapon word: word36 | health: health | position: position (y down) | instance: instance
//              flags word (bit 6): coordinateFlags | scale: scale | rotation: nodeRotation
//              part poses: nodeMatrices, nodeCount (y negated) | height override: groundValue (negated),
//              hasGroundValue
//   status     view state: modeByte | view mode: viewKind | letterbox level: statusWordB
//              player object and actor index: playerIndex | health, armour | current weapon, owned mask,
//              loaded and reserve rounds: inventory (currentWeaponSlot, weaponMask, ammo, maximum)
//              player action word: statusWordA | completion flags: missionComplete, statusFlagA
//              failure flags: missionFailed, failedFlagC | object word: modeObjectWord
//              six status words: flagWord, flagFollowingWords
//   frame      prompts: LegacyFrameStatus::attachedTexts
// Every other role has no reader in this build: it is a field of its record that keeps the value of ordinary
// play (see the records), and the authored-object count is the definition count capped at the record count.

#include "game/bridge/presentation/legacy_mission_status.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/vm/core/legacy_vm_records.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cx::game::guest_fields {

// A point in the session's world space: guest units, y growing downwards.
struct GuestWorldPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    bool operator==(const GuestWorldPoint&) const = default;
};

// The routine word of a skinned actor.
inline constexpr std::uint32_t kSkinnedActorRoutine = 0x80061874;
// The action word of an actor that looks at the player.
inline constexpr std::uint16_t kLooksAtPlayerAction = 83;

// Negation that wraps instead of overflowing: a guest word of 0x80000000 stays what it is.
constexpr std::int32_t negated(std::int32_t value) noexcept {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}
constexpr GuestWorldPoint fromStored(const LegacyGuestPoint& p) noexcept {
    return {p[0], p[1], p[2]};
}
constexpr GuestWorldPoint fromStoredNegatedY(const LegacyGuestPoint& p) noexcept {
    return {p[0], negated(p[1]), p[2]};
}
// The VM's line-of-sight points and back.
constexpr GuestWorldPoint fromNativePoint(const LegacyNativePoint& p) noexcept {
    return {p.x, negated(p.y), p.z};
}
constexpr LegacyNativePoint toNativePoint(const GuestWorldPoint& p) noexcept {
    return {p.x, negated(p.y), p.z};
}

// ---- snapshot ----

constexpr GuestWorldPoint cameraEye(const LegacyMissionSnapshot& s) noexcept { return fromStored(s.cameraEye); }
constexpr GuestWorldPoint cameraTarget(const LegacyMissionSnapshot& s) noexcept {
    return fromStoredNegatedY(s.cameraTarget);
}
// The camera's stored distance word and field angle (4096 per turn), as legacyCameraProjectionDistance takes them.
constexpr std::int32_t cameraStoredDistance(const LegacyMissionSnapshot& s) noexcept { return s.projectionDistance; }
constexpr std::int32_t cameraFieldAngle(const LegacyMissionSnapshot& s) noexcept { return s.fieldOfView; }

constexpr bool inPlay(const LegacyMissionSnapshot& s) noexcept { return s.inPlay; }
constexpr bool playerBusyA(const LegacyMissionSnapshot& s) noexcept { return s.playerBusyA; }
constexpr bool playerBusyB(const LegacyMissionSnapshot& s) noexcept { return s.playerBusyB; }
constexpr bool restricted(const LegacyMissionSnapshot& s) noexcept { return s.restricted; }
constexpr bool restrictedOverride(const LegacyMissionSnapshot& s) noexcept { return s.restrictedOverride; }
constexpr bool cinematic(const LegacyMissionSnapshot& s) noexcept { return s.cinematic; }
constexpr bool throwActive(const LegacyMissionSnapshot& s) noexcept { return s.throwActive; }
constexpr bool throwBlocked(const LegacyMissionSnapshot& s) noexcept { return s.throwBlocked; }

// The guest player's position and rotation; nothing when the snapshot has no player pose.
constexpr std::optional<GuestWorldPoint> guestPlayerPosition(const LegacyMissionSnapshot& s) noexcept {
    if (!s.hasPlayerPose) {
        return std::nullopt;
    }
    return fromStoredNegatedY(s.playerTranslation);
}
constexpr const std::array<std::int16_t, 9>& guestPlayerRotation(const LegacyMissionSnapshot& s) noexcept {
    return s.playerRotation;
}

constexpr std::int16_t currentRoom(const LegacyMissionSnapshot& s) noexcept { return s.currentRoom; }
inline std::span<const std::uint16_t> extraRooms(const LegacyMissionSnapshot& s) noexcept { return s.visibleRooms; }
inline std::span<const LegacyRoomVertexColours> roomVertexColours(const LegacyMissionSnapshot& s) noexcept {
    return s.roomVertexColours;
}
// The world model and the section whose vertex colours a colour record carries.
constexpr std::uint16_t colourWorldModel(const LegacyRoomVertexColours& c) noexcept { return c.room; }
constexpr std::uint16_t colourSection(const LegacyRoomVertexColours& c) noexcept { return c.mesh; }
constexpr const std::array<LegacyLightSource, 2>& lightSources(const LegacyMissionSnapshot& s) noexcept {
    return s.lightSources;
}
inline std::span<const LegacyGuestEffect> guestEffects(const LegacyMissionSnapshot& s) noexcept {
    return s.guestEffects;
}
inline std::span<const LegacyFlameRibbonSource> flameRibbonSources(const LegacyMissionSnapshot& s) noexcept {
    return s.flameRibbonSources;
}
// A guest effect stands in an empty record while its stored y holds the empty marker.
constexpr bool isEmptyEffect(const LegacyGuestEffect& e) noexcept {
    return e.position[1] == LegacyGuestEffect::kEmptyY;
}
constexpr GuestWorldPoint effectPosition(const LegacyGuestEffect& e) noexcept {
    return fromStoredNegatedY(e.position);
}
constexpr GuestWorldPoint ribbonStart(const LegacyFlameRibbonSource& r) noexcept {
    return fromStoredNegatedY(r.start);
}
constexpr GuestWorldPoint ribbonEnd(const LegacyFlameRibbonSource& r) noexcept {
    return fromStoredNegatedY(r.end);
}
inline std::span<const LegacyWeaponEvent> weaponEvents(const LegacyMissionSnapshot& s) noexcept {
    return s.weaponEvents;
}
constexpr std::optional<std::int32_t> scannerTarget(const LegacyMissionSnapshot& s) noexcept { return s.scannerActor; }
constexpr bool markerShown(const LegacyMissionSnapshot& s) noexcept { return s.markerShown; }
constexpr std::uint64_t markerWide(const LegacyMissionSnapshot& s) noexcept { return s.markerWide; }
constexpr std::uint32_t markerValue(const LegacyMissionSnapshot& s) noexcept { return s.markerValue; }
constexpr std::uint8_t highlightKind(const LegacyMissionSnapshot& s) noexcept { return s.highlightKind; }
constexpr std::int16_t highlightIndex(const LegacyMissionSnapshot& s) noexcept { return s.highlightIndex; }
constexpr bool dangerPresent(const LegacyMissionSnapshot& s) noexcept { return s.dangerPresent; }
constexpr std::int32_t dangerValue(const LegacyMissionSnapshot& s) noexcept { return s.dangerValue; }
constexpr bool dangerFull(const LegacyMissionSnapshot& s) noexcept { return s.dangerFull; }

inline std::span<const LegacyActorRecord> objects(const LegacyMissionSnapshot& s) noexcept { return s.actors; }
// The records that stand for authored objects: the first definitionCount, as far as the snapshot has them.
constexpr std::size_t authoredObjectCount(const LegacyMissionSnapshot& s, std::size_t definitionCount) noexcept {
    return std::min(definitionCount, s.actors.size());
}

// ---- weapon event ----

constexpr std::uint8_t eventKind(const LegacyWeaponEvent& e) noexcept { return e.kind; }
constexpr std::uint8_t eventWeapon(const LegacyWeaponEvent& e) noexcept { return e.weaponSlot; }
constexpr std::int16_t eventTargetObject(const LegacyWeaponEvent& e) noexcept { return e.targetObjectId; }
constexpr std::uint32_t eventResultWord(const LegacyWeaponEvent& e) noexcept { return e.resultWord; }
constexpr GuestWorldPoint eventImpact(const LegacyWeaponEvent& e) noexcept { return fromStored(e.impactPosition); }

// ---- object record ----

constexpr std::int32_t guestObjectIndex(const LegacyActorRecord& r) noexcept { return r.index; }
constexpr std::uint32_t templateIndex(const LegacyActorRecord& r) noexcept { return r.kindIndex; }
constexpr std::int16_t objectClass(const LegacyActorRecord& r) noexcept { return r.kind; } // 0: the player
constexpr std::uint32_t secondClassWord(const LegacyActorRecord& r) noexcept { return r.secondKindWord; }
constexpr std::uint32_t routineWord(const LegacyActorRecord& r) noexcept { return r.kindValue; }
constexpr bool isSkinnedActor(const LegacyActorRecord& r) noexcept { return r.kindValue == kSkinnedActorRoutine; }
constexpr std::uint16_t weaponWord(const LegacyActorRecord& r) noexcept { return r.word36; }
constexpr std::uint8_t weaponOf(const LegacyActorRecord& r) noexcept { return static_cast<std::uint8_t>(r.word36); }
constexpr std::uint32_t wordC1(const LegacyActorRecord& r) noexcept { return r.wordC1; }
constexpr std::uint32_t wordC2(const LegacyActorRecord& r) noexcept { return r.wordC2; }
constexpr std::int16_t health(const LegacyActorRecord& r) noexcept { return r.health; }
constexpr std::int16_t maximumHealth(const LegacyActorRecord& r) noexcept { return r.maximumHealth; }
constexpr GuestWorldPoint position(const LegacyActorRecord& r) noexcept { return fromStored(r.position); }
constexpr GuestWorldPoint positionCopy(const LegacyActorRecord& r) noexcept { return fromStored(r.positionCopy); }
constexpr std::uint32_t positionCopyWordA(const LegacyActorRecord& r) noexcept { return r.positionCopyWordA; }
constexpr std::uint32_t positionCopyWordB(const LegacyActorRecord& r) noexcept { return r.positionCopyWordB; }
constexpr std::uint32_t instanceWord(const LegacyActorRecord& r) noexcept { return r.instance; } // 0: empty
constexpr std::uint32_t motionWord(const LegacyActorRecord& r) noexcept { return r.motionWord; }
constexpr std::uint32_t flagsWord(const LegacyActorRecord& r) noexcept { return r.coordinateFlags; }
constexpr const std::array<std::int16_t, 3>& scale(const LegacyActorRecord& r) noexcept { return r.scale; }
constexpr std::uint8_t scaleByte(const LegacyActorRecord& r) noexcept { return r.scaleByte; }
constexpr std::uint32_t actionActiveWord(const LegacyActorRecord& r) noexcept { return r.actionActiveWord; }
constexpr std::uint32_t activeWord(const LegacyActorRecord& r) noexcept { return r.activeWord; }
constexpr std::uint32_t actorWord(const LegacyActorRecord& r) noexcept { return r.actorWord; }
constexpr std::uint8_t stateByte(const LegacyActorRecord& r) noexcept { return r.stateByte; }
constexpr bool opened(const LegacyActorRecord& r) noexcept { return (r.stateByte & 0x20) != 0; }
constexpr bool destroyed(const LegacyActorRecord& r) noexcept { return (r.stateByte & 0x80) != 0; }
constexpr std::uint8_t visibilityFlags(const LegacyActorRecord& r) noexcept { return r.visibilityFlags; }
constexpr bool hidden(const LegacyActorRecord& r) noexcept { return (r.visibilityFlags & 0x02) != 0; }
constexpr std::uint8_t shotCounter(const LegacyActorRecord& r) noexcept { return r.shotCounter; }
constexpr std::uint16_t movementWord(const LegacyActorRecord& r) noexcept { return r.movementWord; }
constexpr bool variantGait(const LegacyActorRecord& r) noexcept { return ((r.movementWord >> 8) & 0xF) == 4; }
constexpr std::uint8_t sideByte(const LegacyActorRecord& r) noexcept { return r.sideByte; }
constexpr std::uint16_t actionWord(const LegacyActorRecord& r) noexcept { return r.actionWord; }
constexpr bool looksAtPlayer(const LegacyActorRecord& r) noexcept { return r.actionWord == kLooksAtPlayerAction; }
constexpr std::uint8_t actionCode(const LegacyActorRecord& r) noexcept { return r.actionCode; }
constexpr std::uint8_t actionStep(const LegacyActorRecord& r) noexcept { return r.actionStep; }
constexpr bool present(const LegacyActorRecord& r) noexcept { return r.present; }
constexpr bool inRoom(const LegacyActorRecord& r) noexcept { return r.inRoom; }
constexpr bool alert(const LegacyActorRecord& r) noexcept { return r.alert; }
constexpr const std::array<std::int16_t, 9>& rotation(const LegacyActorRecord& r) noexcept { return r.nodeRotation; }
// Whether the record carries a rotation at all: only a record with a coordinate matrix does.
constexpr bool hasRotation(const LegacyActorRecord& r) noexcept { return r.hasCoordinate; }
// The part poses the guest resolved, translations with y negated as every pose keeps it.
inline std::span<const LegacyGteMatrix> partPoses(const LegacyActorRecord& r) noexcept {
    return std::span(r.nodeMatrices).first(std::min<std::size_t>(r.nodeCount, LegacyActorRecord::kMaxNodes));
}
// The ground height the guest holds for the object, y down; nothing without one. Its presence is also the
// player's grounded flag.
constexpr std::optional<std::int32_t> heightOverride(const LegacyActorRecord& r) noexcept {
    if (!r.hasGroundValue) {
        return std::nullopt;
    }
    return negated(r.groundValue);
}

// ---- status ----

constexpr std::uint8_t viewKind(const LegacyMissionStatus& s) noexcept { return s.viewKind; }
// The guest's view-state byte (2 and 3 its scopes, 5 the scanner) and its letterbox level (12 full).
constexpr std::uint8_t viewState(const LegacyMissionStatus& s) noexcept { return s.modeByte; }
constexpr std::int32_t letterboxLevel(const LegacyMissionStatus& s) noexcept { return s.statusWordB; }
constexpr std::int32_t viewAngle(const LegacyMissionStatus& s) noexcept { return s.viewAngle; }
// The player's guest object index; actor records stand one per object, so it is the player's actor index too.
constexpr std::int16_t playerObjectIndex(const LegacyMissionStatus& s) noexcept { return s.playerIndex; }
constexpr std::int16_t playerActorIndex(const LegacyMissionStatus& s) noexcept { return s.playerIndex; }
constexpr std::int16_t health(const LegacyMissionStatus& s) noexcept { return s.health; }
constexpr bool healthValid(const LegacyMissionStatus& s) noexcept { return s.health >= 0; } // top bit clear
constexpr std::int16_t armour(const LegacyMissionStatus& s) noexcept { return s.armour; }
constexpr const std::array<std::uint32_t, 2>& statusWords(const LegacyMissionStatus& s) noexcept {
    return s.statusWords;
}
constexpr const std::vector<std::string>& objectiveStrings(const LegacyMissionStatus& s) noexcept {
    return s.objectiveStrings;
}
constexpr const std::vector<std::string>& parameterStrings(const LegacyMissionStatus& s) noexcept {
    return s.parameterStrings;
}
constexpr std::uint32_t flagWord(const LegacyMissionStatus& s) noexcept { return s.flagWord; }
constexpr const std::array<std::uint32_t, 5>& flagFollowingWords(const LegacyMissionStatus& s) noexcept {
    return s.flagFollowingWords;
}
// The six status words: the flag word and the five that follow it.
constexpr std::array<std::uint32_t, 6> missionStatusWords(const LegacyMissionStatus& s) noexcept {
    const std::array<std::uint32_t, 5>& after = s.flagFollowingWords;
    return {s.flagWord, after[0], after[1], after[2], after[3], after[4]};
}
constexpr std::uint8_t currentWeapon(const LegacyMissionStatus& s) noexcept {
    return static_cast<std::uint8_t>(s.inventory.currentWeaponSlot);
}
constexpr std::uint32_t ownedWeaponMask(const LegacyMissionStatus& s) noexcept { return s.inventory.weaponMask; }
constexpr const std::array<std::uint16_t, kLegacyWeaponSlotCount>& loadedRounds(const LegacyMissionStatus& s) noexcept {
    return s.inventory.ammo;
}
constexpr const std::array<std::uint16_t, kLegacyWeaponSlotCount>& reserveRounds(const LegacyMissionStatus& s) noexcept {
    return s.inventory.maximum;
}
// -5 while the player may change weapons.
constexpr std::int32_t playerActionWord(const LegacyMissionStatus& s) noexcept { return s.statusWordA; }
constexpr bool weaponSelectionFlagA(const LegacyMissionStatus& s) noexcept { return s.weaponSelectionFlagA; }
constexpr bool weaponSelectionFlagB(const LegacyMissionStatus& s) noexcept { return s.weaponSelectionFlagB; }
constexpr std::uint8_t weaponLock(const LegacyMissionStatus& s) noexcept { return s.weaponLock; }
constexpr bool completionFlagA(const LegacyMissionStatus& s) noexcept { return s.missionComplete; }
constexpr bool completionFlagB(const LegacyMissionStatus& s) noexcept { return s.statusFlagA; }
constexpr bool failureFlagA(const LegacyMissionStatus& s) noexcept { return s.missionFailed; }
constexpr bool failureFlagB(const LegacyMissionStatus& s) noexcept { return s.failedFlagC; }
inline std::span<const std::uint32_t> statusEntries(const LegacyMissionStatus& s) noexcept { return s.statusEntries; }
constexpr const std::optional<std::vector<std::uint32_t>>& routeRecord(const LegacyMissionStatus& s) noexcept {
    return s.routeRecord;
}
constexpr bool lockBlockedA(const LegacyMissionStatus& s) noexcept { return s.lockBlockedA; }
constexpr bool lockBlockedB(const LegacyMissionStatus& s) noexcept { return s.lockBlockedB; }
constexpr std::int16_t lockTargetIndex(const LegacyMissionStatus& s) noexcept { return s.lockTargetIndex; }
constexpr std::int16_t lockOnCandidateIndex(const LegacyMissionStatus& s) noexcept { return s.lockOnCandidateIndex; }
constexpr std::int16_t aimedTargetIndex(const LegacyMissionStatus& s) noexcept { return s.aimedTargetIndex; }
constexpr std::uint32_t objectWord(const LegacyMissionStatus& s) noexcept { return s.modeObjectWord; }
constexpr std::int32_t targetValue(const LegacyMissionStatus& s) noexcept { return s.targetValue; }
constexpr std::uint32_t alertWord(const LegacyMissionStatus& s) noexcept { return s.alertWord; }
constexpr std::uint8_t alertByte(const LegacyMissionStatus& s) noexcept { return s.alertByte; }
inline std::span<const LegacyDangerEntry> dangerList(const LegacyMissionStatus& s) noexcept { return s.dangerList; }

// ---- frame status ----

// The labelled prompts: guest object index (actor), text and flag (selected).
inline std::span<const LegacyAttachedText> prompts(const LegacyFrameStatus& s) noexcept { return s.attachedTexts; }

} // namespace cx::game::guest_fields
