#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

// One call inside a retail weapon routine that goes off when the player's weapon fires: the hook is bound at
// the call instruction and records an event of its kind.
struct LegacyWeaponFireSite {
    std::uint32_t address = 0;      // the call instruction
    std::uint32_t callWord = 0;     // the instruction expected at address
    std::uint32_t argumentWord = 0; // the instruction expected in its delay slot
    std::uint8_t kind = 0;          // event kind; each accepts its own weapon slots

    bool operator==(const LegacyWeaponFireSite&) const = default;
};

// Where the supported retail build (US 1.1) fires the player's weapons and traces shots, and the guest words
// that the hooks copy into each LegacyWeaponEvent.
struct LegacyWeaponEventHookProfile {
    std::array<LegacyWeaponFireSite, 7> fireSites = {{
        {0x800261D8, 0x0C011961, 0x02402021, 0}, // jal 0x80046584, a0 = s2
        {0x80026554, 0x0C011961, 0x02402021, 1}, // jal 0x80046584, a0 = s2
        {0x80025FC4, 0x0C00A3CF, 0x2405003D, 2}, // jal 0x80028F3C, a1 = 61
        {0x800264DC, 0x0C00A3CF, 0x2405000D, 3}, // jal 0x80028F3C, a1 = 13
        {0x800264A8, 0x0C009064, 0x00000000, 4}, // jal 0x80024190
        {0x8008D6A0, 0x0C009481, 0x24050022, 5}, // jal 0x80025204, a1 = 34
        {0x800905DC, 0x0C009481, 0x24050022, 6}, // jal 0x80025204, a1 = 34
    }};
    std::uint32_t playerActor = 0x80116B9C;        // word: the player's actor record (+2 its actor index)
    std::uint32_t currentWeapon = 0x80115FB8;      // word: the player's weapon slot
    std::uint32_t viewMode = 0x80115E80;           // word: the retail view mode
    std::uint32_t focusMode = 0x80115E90;          // word: the retail focus mode
    std::uint32_t focusActor = 0x80115E94;         // halfword: actor index in focus, -1 none
    std::uint32_t playerPosition = 0x80119550;     // three words x, y, z
    std::uint32_t secondPoint = 0x80119560;        // three words x, y, z
    std::uint32_t segmentHookAddress = 0x8006784C; // the routine that traces a shot from one point to another
    std::array<std::uint32_t, 4> segmentHookWords = {0x27BDFDE8, 0xAFB5020C, 0x0080A821, 0xAFB40208};
    std::uint32_t maxEvents = 16; // per frame; 1..16

    bool operator==(const LegacyWeaponEventHookProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyWeaponEventHookProfile>);

} // namespace cx::game
