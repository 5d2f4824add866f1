#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

// One muzzle event of the gameplay session. The session keeps at most kMaxListed of them, oldest first, and
// numbers each new one from a running counter; readers outside the session copy records whole and read only
// kind and shotNumber. It lives here, below the session, because the presentation's recent shots carry these
// records to the next draw.
struct ShotEvent {
    static constexpr std::size_t kMaxListed = 160;
    static constexpr std::uint8_t kShot = 0; // the kind of a shot; kind 4 is never aged by the session

    std::uint8_t kind = kShot;
    std::array<double, 3> position{};
    std::array<double, 3> direction{};
    double intensity = 0.0;
    std::uint16_t life = 0;       // steps left; 1 when added
    std::uint16_t secondWord = 0; // 1 when added
    std::uint32_t shotNumber = 0;
    std::uint8_t sourceKind = 0; // 2 for an actor's shot
    std::uint16_t sourceSlot = 0;
    std::uint64_t spareWordA = 0; // the last three stay 0
    std::uint64_t spareWordB = 0;
    double spareValue = 0.0;

    bool operator==(const ShotEvent&) const = default;
};
static_assert(std::is_trivially_copyable_v<ShotEvent>);

} // namespace cx::game
