#pragma once

#include "game/profiles/legacy_inventory_record.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/hooks/legacy_guest_text_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {

class LegacyGameplayVm;

// The text record that shows the mission timer.
struct LegacyMissionTimerCaption {
    std::uint32_t timerValue = 0;
    std::uint16_t captionKey = 0; // text record index | checksum byte << 8
    std::vector<LegacyGuestTextItem> items;

    bool operator==(const LegacyMissionTimerCaption&) const = default;
};

// One entry of the status's danger list: a threat to the guest object it targets.
struct LegacyDangerEntry {
    std::int16_t target = -1; // guest object index
    std::int32_t value = 0;
    std::uint8_t kind = 0;
    std::uint32_t strengthWord = 0; // the strength in the low 14 bits
    bool active = false;
    bool armed = false;

    bool operator==(const LegacyDangerEntry&) const = default;
};

// The player-and-mission half of what the bridge reads out of guest RAM after each guest update: the player,
// the inventory, the mission's status words and outcome flags, the two retail string lists, the on-screen
// texts and the mission timer caption.
struct LegacyMissionStatus {
    static constexpr std::size_t kMissionWordCount = 6;

    std::int16_t playerIndex = -1; // the player's object index
    std::int16_t health = 0;
    std::int16_t armour = 0;
    std::uint32_t stringCountA = 0;
    std::uint32_t stringCountB = 0;
    std::vector<std::string> stringsA;
    std::vector<std::string> stringsB;
    std::array<std::uint32_t, kMissionWordCount> missionWords{}; // mission block words +16..+36
    std::int32_t statusWordA = -5;
    bool statusFlagF = false;
    std::uint8_t statusByteC2 = 0;
    std::int32_t statusWordB = 13; // -1..13
    std::uint8_t modeByte = 0;
    std::uint32_t modeObjectWord = 0;
    bool statusFlagC = false;
    bool statusFlagD = false;
    LegacyInventoryRecord inventory;
    bool missionComplete = false;
    bool statusFlagA = false;
    bool missionFailed = false;
    bool failedFlagC = false;
    std::vector<LegacyGuestTextRecord> textEntries;
    std::optional<LegacyMissionTimerCaption> timerCaption;

    // Roles that the session reads and no reader of this build fills: they keep the values of ordinary play
    // (weapon selection open, nothing locked, aimed at or alert, no danger), and tests set them in frames of
    // their own. The status entries and the route record are carried as words the session only copies.
    static constexpr std::size_t kMaxDangerEntries = 64;
    static constexpr std::size_t kMaxCarriedWords = 256;
    std::uint8_t viewKind = 0;
    std::int32_t viewAngle = 0; // 4096 per turn
    std::array<std::uint32_t, 2> statusWords{};
    std::vector<std::string> objectiveStrings; // at most 32 of at most 4096 characters, as the texts
    std::vector<std::string> parameterStrings;
    std::uint32_t flagWord = 0; // bits 0-3
    std::array<std::uint32_t, 5> flagFollowingWords{};
    bool weaponSelectionFlagA = true; // both set: the guest takes a weapon step
    bool weaponSelectionFlagB = true;
    std::uint8_t weaponLock = 0; // 0: free
    std::vector<std::uint32_t> statusEntries;              // at most kMaxCarriedWords
    std::optional<std::vector<std::uint32_t>> routeRecord; // at most kMaxCarriedWords
    bool lockBlockedA = false;
    bool lockBlockedB = false;
    std::int16_t lockTargetIndex = -1;
    std::int16_t lockOnCandidateIndex = -1;
    std::int16_t aimedTargetIndex = -1;
    std::int32_t targetValue = 0; // clamped to 0..100 where it is used
    std::uint32_t alertWord = 0;
    std::uint8_t alertByte = 0;
    std::vector<LegacyDangerEntry> dangerList; // at most kMaxDangerEntries

    // The player is dead: found, and without health.
    bool playerDead() const noexcept { return playerIndex >= 0 && health <= 0; }

    bool operator==(const LegacyMissionStatus&) const = default;
};

// Reads the status through the profile. Absent when anything on the way is refused or out of bounds; the
// reader also records the texts it matches to guest text records in vm.textRecordOriginals.
std::optional<LegacyMissionStatus> readLegacyMissionStatus(LegacyGameplayVm& vm,
                                                           const LegacyNativeMissionBridgeProfile& profile) noexcept;
// The same into status, whose lists and texts keep their storage: a caller that reads into one record frame
// after frame allocates nothing once they have grown. True with the complete status in it; false (also when
// memory runs out) with its contents unspecified.
bool readLegacyMissionStatus(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
                             LegacyMissionStatus& status) noexcept;

// The count (at most 32) NUL-terminated strings that the guest pointer table at table points to, each 1..255
// printable characters (32..126, tab, line feed, carriage return) inside guest RAM, read into the strings out
// already holds. False, with out emptied, when any of them is not.
bool readGuestStringList(LegacyGameplayVm& vm, std::uint32_t table, std::uint32_t count,
                         std::vector<std::string>& out);

// The text items of the guest text record at record: its item pointer (word +0) and count (halfword +12),
// the items lying within the first limit items of the pool. False, with out emptied, when the items are out
// of bounds or one of them does not read.
bool readGuestCountedList(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile, std::uint32_t record,
                          std::uint32_t pool, std::uint32_t limit, std::vector<LegacyGuestTextItem>& out);

} // namespace cx::game
