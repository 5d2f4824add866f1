/*
 * Writes mission status records straight into guest memory, some at addresses taken from the
 * bridge profile and some in a fixed pool. The base function sets up the player and the pointers
 * to the other records; the remaining functions each fill one kind of record, for strings or for
 * text. They don't connect records by themselves: the caller passes the addresses that link items,
 * records, nodes and lists.
 */
#include "support/writers/mission_status_writer.h"

namespace cx::test {

void writeMissionStatusBase(GuestRamBuilder& ram) {
    const game::LegacyNativeMissionBridgeProfile& p = ram.profile();
    constexpr std::uint32_t kObjects = 4;
    // These three records sit between the player's actor at the start of the pool and the object
    // table at +0x100, so they have to stay below that.
    constexpr std::uint32_t kLink = kMissionStatusPool + 0x80;
    constexpr std::uint32_t kPosition = kMissionStatusPool + 0xC0;
    constexpr std::uint32_t kTransform = kMissionStatusPool + 0xE0;
    ram.playerActor(kMissionStatusPlayerActor);
    ram.objectTable(kMissionStatusObjectTable, kObjects);
    // Only object 2 refers to an actor; the other three get a null one.
    for (std::uint32_t i = 0; i < kObjects; ++i) {
        ram.object(i, {.actor = i == kMissionStatusPlayerObject ? kMissionStatusPlayerActor : 0});
    }
    ram.actor(kMissionStatusPlayerActor, {.index = kMissionStatusPlayerObject,
                                          .link = kLink,
                                          .position = kPosition,
                                          .life = kMissionStatusLife});
    // The transform is reached through the link record, not from the actor directly.
    ram.word(kLink + 12, kTransform);
    ram.half(kMissionStatusLife + 6, static_cast<std::uint16_t>(kMissionStatusArmour));
    ram.half(kMissionStatusLife + 8, static_cast<std::uint16_t>(kMissionStatusHealth));

    // Only the pointer is set here; the block's counts and table addresses come from
    // writeMissionStringLists.
    ram.word(p.missionBlock, kMissionStatusBlock);
    ram.word(p.modeWord, 0);
    ram.word(p.modeObjectPointer, kMissionStatusModeObject);
    ram.word(p.statusWordB, 0);
    ram.half(p.timerCaption, 0xFFFF);
}

// The first string starts right after the table and the rest follow without alignment. For two
// strings and a table at 0x1000, "AB" lies at 0x1008 and the next one at 0x100B.
void writeGuestStrings(GuestRamBuilder& ram, std::uint32_t table, const std::vector<std::string>& strings) {
    std::uint32_t at = table + 4 * static_cast<std::uint32_t>(strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
        ram.word(table + 4 * static_cast<std::uint32_t>(i), at);
        for (const char c : strings[i]) {
            ram.byte(at++, static_cast<std::uint8_t>(c));
        }
        ram.byte(at++, 0);
    }
}

void writeMissionStringLists(GuestRamBuilder& ram, const std::vector<std::string>& a,
                             const std::vector<std::string>& b) {
    ram.word(kMissionStatusBlock, static_cast<std::uint32_t>(a.size()));
    ram.word(kMissionStatusBlock + 4, kMissionStatusStringTableA);
    ram.word(kMissionStatusBlock + 8, static_cast<std::uint32_t>(b.size()));
    ram.word(kMissionStatusBlock + 12, kMissionStatusStringTableB);
    // Table A and its strings must fit in the 0x800 bytes before table B, since B is written
    // second and would overwrite the overlap.
    writeGuestStrings(ram, kMissionStatusStringTableA, a);
    writeGuestStrings(ram, kMissionStatusStringTableB, b);
}

std::uint32_t missionTextRecordAddress(const game::LegacyNativeMissionBridgeProfile& profile, std::uint32_t index) {
    return profile.textRecords + profile.textRecordStride * index;
}

// Stores items as an address only, so the items themselves need their own writeMissionTextItem
// calls.
void writeMissionTextRecord(GuestRamBuilder& ram, std::uint32_t index, std::uint32_t items, std::uint16_t count,
                            std::uint8_t checksum, std::uint32_t next) {
    const std::uint32_t at = missionTextRecordAddress(ram.profile(), index);
    ram.word(at, items);
    ram.half(at + 12, count);
    ram.byte(at + 21, checksum);
    ram.word(at + 24, next);
}

// Each field's name gives its byte offset in the item; bytes outside these fields keep what memory
// held.
void writeMissionTextItem(GuestRamBuilder& ram, std::uint32_t address, const game::LegacyGuestTextItem& item) {
    ram.half(address + 4, static_cast<std::uint16_t>(item.at4));
    ram.half(address + 6, static_cast<std::uint16_t>(item.at6));
    ram.half(address + 8, item.at8);
    ram.half(address + 10, item.at10);
    ram.byte(address + 14, item.at14);
    ram.byte(address + 15, item.at15);
    ram.byte(address + 20, item.at20);
    ram.byte(address + 21, item.at21);
    ram.byte(address + 22, item.at22);
}

// The head pointer is at +16 of the list's entry.
void writeMissionTextListHead(GuestRamBuilder& ram, std::uint32_t list, std::uint32_t node) {
    const game::LegacyNativeMissionBridgeProfile& p = ram.profile();
    ram.word(p.textLists + p.textListStride * list + 16, node);
}

void writeMissionTextNode(GuestRamBuilder& ram, std::uint32_t node, std::uint32_t record, std::uint32_t next) {
    ram.word(node, record);
    ram.word(node + 8, next);
}

} // namespace cx::test
