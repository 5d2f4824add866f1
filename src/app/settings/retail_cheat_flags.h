#pragma once

#include <array>
#include <cstdint>

namespace cx::platform {

// The retail cheats a mission-running host starts with, one byte per retail cheat id; 1 means on.
enum class RetailCheat : std::uint8_t {
    AllWeaponsInfiniteAmmo = 0,
    OneShotKills = 1,
    StageSelect = 2,
    WeakEnemies = 3,
    MovieTheatre = 4,
};

struct RetailCheatFlags {
    std::array<std::uint8_t, 5> bytes{};

    std::uint8_t& operator[](RetailCheat cheat) { return bytes[static_cast<std::size_t>(cheat)]; }
    std::uint8_t operator[](RetailCheat cheat) const { return bytes[static_cast<std::size_t>(cheat)]; }
    friend bool operator==(const RetailCheatFlags&, const RetailCheatFlags&) = default;
};

} // namespace cx::platform
