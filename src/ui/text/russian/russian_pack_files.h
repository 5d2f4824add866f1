#pragma once

// The two binary files of the Russian pack folder: mission_menu.dat, the (English, Russian) pairs of each
// mission's objective, parameter and other texts, and briefings.dat, briefings the program has no row of its
// own for. Both are untrusted: every count, length and offset is bounded, and a damaged file is rejected
// whole, so the translation falls back to the built-in tables and the English text.
//
// Layout, integers unsigned 32-bit little-endian, strings a u32 byte count (at most 0x10000) and the bytes:
//   mission_menu.dat: "CXLMNU2\0", mission count M (<= 128), M records of: pair count P (<= 128), P pairs of
//                     two strings (English, Russian game text).
//   briefings.dat:    "CXLBRF1\0", briefing count B (<= 128), B records of five strings in the order of
//                     LocalizedBriefing.

#include "game/mission/mission_language.h"
#include "ui/text/text_encoding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cx::game {

using MissionMenuPairs = std::vector<std::pair<std::string, std::string>>;
// One entry a mission, in mission-number order.
using MissionMenuPack = std::vector<MissionMenuPairs>;

inline constexpr std::uint32_t kPackStringLimit = 0x10000;
inline constexpr std::uint32_t kMissionMenuMissionLimit = 128;
inline constexpr std::uint32_t kMissionMenuPairLimit = 128;
inline constexpr std::uint32_t kBriefingRecordLimit = 128;
inline constexpr std::uint32_t kBuiltInBriefingMissions = 20;

// Reads a length-prefixed string at offset. Fewer than four bytes left leaves offset alone; otherwise offset
// moves past the length even when the string is then refused (too long, or cut off by the end).
std::optional<std::string> readLengthPrefixedString(std::span<const std::uint8_t> bytes,
                                                    std::uint64_t& offset);

// The pairs of mission_menu.dat bytes, or nothing for a file that is short, of another kind, over a limit or
// cut off anywhere inside its records.
std::optional<MissionMenuPack> parseMissionMenu(std::span<const std::uint8_t> bytes);

// Record `mission` of briefings.dat bytes, or nothing when the file or any record before it is damaged.
std::optional<LocalizedBriefing> parseBriefingRecord(std::span<const std::uint8_t> bytes,
                                                     std::uint32_t mission);

// The mission menu with the index that the line translation searches: the folded English keys of every pair
// (the first of a key wins, in mission and pair order) and the pairs whose key is a pattern.
struct MissionMenuIndex {
    struct Place {
        std::uint32_t mission = 0;
        std::uint32_t pair = 0;
    };
    struct Pattern {
        Place place;
        std::string foldedKey;
    };
    std::unordered_map<std::string, Place, TextKeyHash, std::equal_to<>> folded;
    std::vector<Pattern> patterns;
    // The patterns by the first byte of their folded key, as ascending positions in `patterns`: a key that
    // starts with a literal can only match a text that starts with the same byte, so a text is tried only
    // against its byte's list and the list of keys that start with a placeholder ('%').
    std::array<std::vector<std::uint32_t>, 256> patternsByLead;
};

struct MissionMenuCache {
    std::uint64_t generation = 0;
    bool loaded = false;
    std::optional<MissionMenuPack> pack;
    MissionMenuIndex index;
};

MissionMenuIndex indexMissionMenu(const MissionMenuPack& pack);

// The pack's mission menu, read on first use and again after the language or the pack folder changed; a
// missing or rejected file gives an empty content that is not read again. Loaded under a lock, since the
// mission-start worker translates too; the content then stays put until main changes the pack, which it does
// only before any other thread runs.
const MissionMenuCache& loadIndexedRussianMissionMenu();
const std::optional<MissionMenuPack>& loadRussianMissionMenu();
// Forgets the loaded mission menu: main calls it when it sets the pack folder and when the language changes.
void clearRussianMissionMenuCache();

// Record `mission` of the pack's briefings.dat, read anew on every call.
std::optional<LocalizedBriefing> loadRussianBriefing(std::uint32_t mission);

// A briefing the program carries itself: the header and texts in Russian UTF-8, the title in English (a key
// of the built-in tables), the timestamp in ASCII.
struct BuiltInBriefing {
    std::uint32_t mission = 0;
    std::string_view header;
    std::string_view title;
    std::string_view timestamp;
    std::string_view textBefore;
    std::string_view textTwoBefore;
};

// The Russian briefing of a mission: the built-in row when there is one, else the pack's briefings.dat record
// (for any mission, so a pack can carry every briefing); nothing in another language or without either.
std::optional<LocalizedBriefing> localizedBriefing(int mission);
std::optional<LocalizedBriefing> localizedBriefingFrom(std::span<const BuiltInBriefing> builtIn, int mission);

} // namespace cx::game
