#include "ui/menu/retail_cheats.h"

#include <array>

namespace cx::game {
namespace {

constexpr std::array<std::string_view, kRetailCheatCount> kNames = {
    "all-weapons-infinite-ammo", "one-shot-kills", "stage-select", "weak-enemies", "movie-theater",
};

// The pause menu's screens and rows that the contexts name.
constexpr std::uint32_t kRootTabsScreen = 0;
constexpr std::uint32_t kOptionsListScreen = 2;
constexpr std::uint32_t kWeaponsScreen = 10;
constexpr std::uint32_t kMapTab = 0;
constexpr std::uint32_t kObjectivesTab = 1;
constexpr std::uint32_t kWeaponsTab = 4;
constexpr std::uint32_t kSelectMissionRow = 3;
constexpr std::uint32_t kUnlockingWeaponField = 1;

// A combination: every required button held and none of the forbidden ones. Each pair together names every
// button but START (0x0008), which a combination neither needs nor spoils.
struct Combination {
    std::uint32_t context;
    std::uint16_t required;
    std::uint16_t forbidden;
    std::uint64_t cheat;
};

// In table order: where a context has two forms, the first is tried first.
constexpr std::array<Combination, 8> kCombinations = {{
    {1, 0x1a04, 0xe5f3, 3},
    {1, 0x2b01, 0xd4f6, 4},
    {2, 0x0c12, 0xf3e5, 1},
    {3, 0x8a04, 0x75f3, 0},
    {3, 0x1c42, 0xe3b5, 0},
    {4, 0x5a12, 0xa5e5, 1},
    {5, 0x3a14, 0xc5e3, 2},
    {5, 0x7b02, 0x84f5, 2},
}};

} // namespace

std::string_view retailCheatName(std::uint64_t id) noexcept {
    return id < kNames.size() ? kNames[id] : "unknown";
}

std::uint8_t retailCheatFlag(std::span<const std::uint8_t, kRetailCheatCount> flags,
                             std::uint64_t id) noexcept {
    return id < flags.size() ? flags[id] : 0;
}

std::uint64_t retailCheatIdForRow(std::uint64_t row) noexcept {
    return row < kRetailCheatCount ? row : kRetailCheatCount - 1;
}

std::uint32_t retailCheatMenuContext(const RetailCheatMenuPosition& menu) noexcept {
    switch (menu.topScreen) {
    case kRootTabsScreen:
        switch (menu.cursor) {
        case kMapTab:
            return 1;
        case kObjectivesTab:
            return 2;
        case kWeaponsTab:
            return 3;
        default:
            return 0;
        }
    case kWeaponsScreen:
        return menu.selectedWeaponField == kUnlockingWeaponField ? 4 : 0;
    case kOptionsListScreen:
        return menu.cursor == kSelectMissionRow ? 5 : 0;
    default:
        return 0;
    }
}

std::optional<std::uint64_t> matchRetailCheatCombo(std::uint16_t held, std::uint32_t context) noexcept {
    for (const Combination& combination : kCombinations) {
        if (combination.context == context && (held & combination.required) == combination.required &&
            (held & combination.forbidden) == 0) {
            return combination.cheat;
        }
    }
    return std::nullopt;
}

} // namespace cx::game
