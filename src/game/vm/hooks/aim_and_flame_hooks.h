#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// Two observing hooks through which the native side decides what the retail game would compute itself: where
// the player's first-person shots go, and whether the Park2 flame unit sees the player. Bound by
// LegacyGameplayVm::bindCorvaneUsaV11HostAimRayHook and bindCorvaneUsaV11Park2FlameLosHook
// (aim_and_flame_hooks.cpp), each host call holding its own copy of its profile.
namespace cx::game {

// The retail aim-ray routine of the supported build and the calls of it that the host camera steers. The
// routine's a0 points at a ray record whose words at the two offsets point at the start and end points (three
// signed guest words x, y, z each).
struct LegacyHostAimRayProfile {
    std::uint32_t hookAddress = 0x8003A3C8; // entry of the retail aim-ray routine
    // Return addresses of the three calls that the hook serves.
    std::array<std::uint32_t, 3> callerAddresses = {0x8003A8A4, 0x8003A99C, 0x8003AA34};
    std::uint32_t startPointerOffset = 0;
    std::uint32_t endPointerOffset = 4;
    std::int32_t rayLength = 6400; // guest units from the start to the end point

    bool operator==(const LegacyHostAimRayProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyHostAimRayProfile>);

// The retail line-of-sight routine and the two calls of it by which the Park2 flame unit (object 9, actor kind
// 60) looks for the player, recognised by their return addresses, the call and delay-slot instructions before
// them and the arguments they pass.
struct LegacyPark2FlameLosProfile {
    std::uint32_t hookAddress = 0x80015364; // entry of the retail line-of-sight routine
    std::array<std::uint32_t, 2> callerAddresses = {0x801480E4, 0x801483EC};
    std::uint32_t callWord = 0x0C0054D9;      // at RA - 8: jal 0x80015364
    std::uint32_t delaySlotWord = 0xAFA0001C; // at RA - 4: sw zero, 0x1C(sp)
    std::uint32_t targetWordAddress = 0x80116AB0; // guest word that a3 equals: the player's index
    std::uint32_t expectedA0 = 13;
    std::uint32_t expectedA1 = 5;
    std::uint32_t expectedA2 = 666;

    bool operator==(const LegacyPark2FlameLosProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyPark2FlameLosProfile>);

} // namespace cx::game
