#pragma once

#include "game/vm/hooks/legacy_guest_text_record.h"
#include "support/machine/guest_ram_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cx::test {

// Guest records of a mission status, written at the bridge profile's addresses with the records they point to
// placed from kMissionStatusPool on. The base layout reads as a valid status: the player (object 2, health
// kHealth, armour kArmour), a mission block with no strings, no texts and no timer caption.
inline constexpr std::uint32_t kMissionStatusPool = 0x80180000;
inline constexpr std::uint32_t kMissionStatusPlayerActor = kMissionStatusPool;
inline constexpr std::uint32_t kMissionStatusObjectTable = kMissionStatusPool + 0x100;
inline constexpr std::uint32_t kMissionStatusLife = kMissionStatusPool + 0x400;
inline constexpr std::uint32_t kMissionStatusBlock = kMissionStatusPool + 0x500;
inline constexpr std::uint32_t kMissionStatusModeObject = kMissionStatusPool + 0x1000; // its field at +3084
inline constexpr std::uint32_t kMissionStatusNodes = kMissionStatusPool + 0x2000;     // text-list nodes
inline constexpr std::uint32_t kMissionStatusStrings = kMissionStatusPool + 0x3000;   // string tables, strings
inline constexpr std::uint32_t kMissionStatusPlayerObject = 2;
inline constexpr std::int16_t kMissionStatusHealth = 90;
inline constexpr std::int16_t kMissionStatusArmour = 40;

void writeMissionStatusBase(GuestRamBuilder& ram);

// A pointer table at table whose strings follow it; sets nothing in the mission block.
void writeGuestStrings(GuestRamBuilder& ram, std::uint32_t table, const std::vector<std::string>& strings);
// The mission block's two string lists, their tables at kMissionStatusStringTableA and B.
inline constexpr std::uint32_t kMissionStatusStringTableA = kMissionStatusStrings;
inline constexpr std::uint32_t kMissionStatusStringTableB = kMissionStatusStrings + 0x800;
void writeMissionStringLists(GuestRamBuilder& ram, const std::vector<std::string>& a,
                             const std::vector<std::string>& b);

// Text record index: its item pointer, item count, checksum byte and next record (0 = none).
std::uint32_t missionTextRecordAddress(const game::LegacyNativeMissionBridgeProfile& profile, std::uint32_t index);
void writeMissionTextRecord(GuestRamBuilder& ram, std::uint32_t index, std::uint32_t items, std::uint16_t count,
                            std::uint8_t checksum, std::uint32_t next = 0);
// A 44-byte text item at address, from the fields the reader copies.
void writeMissionTextItem(GuestRamBuilder& ram, std::uint32_t address, const game::LegacyGuestTextItem& item);
// Text list j (0..6) starts at node; a node holds its first text record (+0) and the next node (+8).
void writeMissionTextListHead(GuestRamBuilder& ram, std::uint32_t list, std::uint32_t node);
void writeMissionTextNode(GuestRamBuilder& ram, std::uint32_t node, std::uint32_t record, std::uint32_t next = 0);

} // namespace cx::test
