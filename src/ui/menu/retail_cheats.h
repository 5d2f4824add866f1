#pragma once

// The retail game's five cheats as the pause menu and the overlay know them: their ids and names, the
// switches' rows, and the pad-button combinations that unlock them while certain menu entries are selected.
// Plain tables; applying a cheat to the running mission is the gameplay loop's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cx::game {

// Ids 0 all weapons with infinite ammunition, 1 one-shot kills, 2 stage select, 3 weak enemies, 4 movie
// theatre.
inline constexpr std::size_t kRetailCheatCount = 5;

// What a combination's context needs of the pause menu: its top screen, the cursor on it, and the first u32
// field of the weapon-list entry under the cursor (empty when the list has no entry there).
struct RetailCheatMenuPosition {
    std::uint32_t topScreen = 0;
    std::uint32_t cursor = 0;
    std::optional<std::uint32_t> selectedWeaponField;

    friend bool operator==(const RetailCheatMenuPosition&, const RetailCheatMenuPosition&) = default;
};

// "all-weapons-infinite-ammo", "one-shot-kills", "stage-select", "weak-enemies", "movie-theater"; any other
// id is "unknown".
std::string_view retailCheatName(std::uint64_t id) noexcept;

// The flag byte of the id; 0 for an id past the table.
std::uint8_t retailCheatFlag(std::span<const std::uint8_t, kRetailCheatCount> flags,
                             std::uint64_t id) noexcept;

// The cheat a menu or overlay row switches: rows 0..4 are the ids themselves, any row past them the movie
// theatre.
std::uint64_t retailCheatIdForRow(std::uint64_t row) noexcept;

// 1 Map tab, 2 Objectives tab, 3 Weapons tab, 4 a weapon-list entry whose first field is 1, 5 the options'
// Select Mission row; 0 anywhere else, where no combination unlocks anything.
std::uint32_t retailCheatMenuContext(const RetailCheatMenuPosition& menu) noexcept;

// The cheat whose combination the held buttons (pad bits, 1 = held) make in the context: every required
// button held and no forbidden one. Empty when none matches.
std::optional<std::uint64_t> matchRetailCheatCombo(std::uint16_t held, std::uint32_t context) noexcept;

} // namespace cx::game
