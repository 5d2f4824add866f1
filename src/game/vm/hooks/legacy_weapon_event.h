#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

using LegacyGuestPoint = std::array<std::int32_t, 3>; // x, y, z as the guest stores them (y not negated)

// One shot's traced segment.
struct LegacyWeaponSegment {
    LegacyGuestPoint start{};
    LegacyGuestPoint end{};
    std::int16_t targetIndex = -1; // actor hit, -1 when none
    std::int16_t argument = 0;
    std::uint32_t focusMode = 0;
    bool noTarget = false; // the trace had no target actor (targetIndex then -1)

    bool operator==(const LegacyWeaponSegment&) const = default;
};

// One shot of the player's weapon, captured during a guest frame. Renderers read the fields by name. A new
// event is all zero but the segments' and the shot's target indices.
struct LegacyWeaponEvent {
    static constexpr std::size_t kMaxSegments = 16;

    std::uint8_t kind = 0;       // 0..7
    std::uint8_t weaponSlot = 0; // 0..25
    std::int16_t shooterIndex = 0;
    std::int16_t focusActorIndex = 0; // -1: no actor in focus
    std::uint32_t focusMode = 0;
    LegacyGuestPoint playerPosition{};
    LegacyGuestPoint secondPoint{};
    std::array<LegacyWeaponSegment, kMaxSegments> segments{};
    std::uint8_t segmentCount = 0; // the first segmentCount segments are in use
    bool viewModeTwoOrThree = false;
    bool kindFourArgument = false;
    // What the shot did, as the session reads it. No hook of this build fills these: they keep the values of
    // a shot that hit nothing, and tests set them in frames of their own.
    std::int16_t targetObjectId = -1; // the object hit, -1 when none
    std::uint32_t resultWord = 0;     // non-zero: the shot was resolved (a miss unless it hit)
    LegacyGuestPoint impactPosition{};

    bool operator==(const LegacyWeaponEvent&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyWeaponEvent>);

} // namespace cx::game
