/*
 * Copies an actor's part transforms from the guest record into a slot's fixed-size block, and
 * folds the record's identifying fields into one 64-bit hash that the object import compares
 * between frames to tell whether a record still stands for the same actor.
 */
#include "game/session/objects/mission_object_slot.h"

#include "game/session/guest_fields.h"

#include <algorithm>
#include <array>

namespace cx::game {

void copyActorPoseBlock(ActorPoseBlock& block, const LegacyActorRecord& record,
                        bool hasHeightOverride) noexcept {
    const std::span<const LegacyGteMatrix> parts = guest_fields::partPoses(record);
    const std::size_t count = std::min(parts.size(), ActorPoseBlock::kMaxParts);
    for (std::size_t i = 0; i < count; ++i) {
        // The record keeps its translations with y negated, as the block does.
        block.parts[i].rotation = parts[i].rotation;
        block.parts[i].translation = {parts[i].translation[0], parts[i].translation[1],
                                      parts[i].translation[2]};
    }
    // Entries from count onwards keep their earlier contents, so readers must stop at partCount.
    block.partCount = static_cast<std::uint8_t>(count);
    block.withoutPartPoses = count == 0 && !hasHeightOverride ? 1 : 0;
}

std::uint64_t actorIdentityHash(const LegacyActorRecord& record) noexcept {
    namespace f = guest_fields;
    // The 16-bit cast keeps a negative class from spreading its sign over the upper half: -1
    // becomes 0xFFFF.
    std::uint64_t h = (std::uint64_t{static_cast<std::uint16_t>(f::objectClass(record))} << 32) |
                      std::uint64_t{f::templateIndex(record)};
    const f::GuestWorldPoint copy = f::positionCopy(record);
    const std::array<std::uint64_t, 8> values = {
        static_cast<std::uint32_t>(copy.x),
        static_cast<std::uint32_t>(copy.y),
        static_cast<std::uint32_t>(copy.z),
        f::positionCopyWordA(record),
        f::positionCopyWordB(record),
        f::weaponWord(record),
        f::wordC1(record),
        f::wordC2(record),
    };
    for (const std::uint64_t v : values) {
        // The running hash feeds into each step, so the order of the values counts, not just their
        // set.
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return h == 0 ? 1 : h;
}

} // namespace cx::game
