#pragma once

// A mission object as the session draws and collides it: model, pose and the part poses of a skinned actor.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "math/gte_matrix.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

// One part transform of a skinned actor; the translation's y is negated, as every pose keeps it.
struct ActorPartPose {
    std::array<std::int16_t, 9> rotation{}; // 4096 = 1.0, row by row
    std::array<std::int32_t, 3> translation{};

    bool operator==(const ActorPartPose&) const = default;
};

// The part poses of a slot, in the slot's field order.
struct ActorPoseBlock {
    static constexpr std::size_t kMaxParts = 15;

    std::uint8_t withoutPartPoses = 0; // the guest's "pose-source byte": no part poses were handed over
    std::array<ActorPartPose, kMaxParts> parts{};
    std::uint8_t partCount = 0; // at most kMaxParts

    bool operator==(const ActorPoseBlock&) const = default;
};

struct MissionObjectSlot {
    std::uint16_t modelIndex = 0;
    cx::math::GteMatrix pose; // the translation's y holds the negated world y
    std::uint32_t objectClass = 0;
    std::uint16_t definitionIndex = 0; // the authored object this slot belongs to; 0xFFFF for none
    std::uint16_t replacementModelIndex = 0;
    std::uint8_t hasReplacement = 0;
    std::uint8_t hitPointsKind = 0; // the guest's "kind byte"; 0: no hit points (classifyEffectModelSlot)
    std::uint32_t templateIndex = 0;
    std::uint8_t templateBound = 0;
    std::uint8_t swapped = 0; // shows the replacement model
    ActorPoseBlock partPoses;
    // The guest record's scale words (its "ambient terms", 4096 = 1.0), the byte after them and its flags
    // word, copied by the object import.
    std::array<std::int16_t, 3> scale{};
    std::uint8_t scaleByte = 0;
    std::uint32_t flagsWord = 0;

    bool operator==(const MissionObjectSlot&) const = default;
};
static_assert(std::is_trivially_copyable_v<MissionObjectSlot>);

// Copies the record's part transforms (at most 15) into the block and clears its without-part-poses flag; a
// record without parts leaves the count 0 and sets the flag unless the record carries a height
// override.
void copyActorPoseBlock(ActorPoseBlock& block, const LegacyActorRecord& record,
                        bool hasHeightOverride) noexcept;

// A hash of what stays fixed while a guest actor lives (class, template, spawn position, weapon and two
// further words); never 0, so 0 can stand for "no hash".
std::uint64_t actorIdentityHash(const LegacyActorRecord& record) noexcept;

} // namespace cx::game
