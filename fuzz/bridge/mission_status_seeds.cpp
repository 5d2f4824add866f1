// Guest RAM of valid mission statuses written by the tests' guest-RAM builder: the bare status, one with
// strings, texts matched to captured texts, a text box and a timer caption, lists at their limits, and a
// cycle of text-list nodes.
#include "game/vm/core/guest_memory.h"
#include "mission_status_fuzz.h"
#include "seeds.h"
#include "support/machine/guest_ram_builder.h"
#include "support/writers/mission_status_writer.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace ms = cx::fuzz::mission_status;
using cx::test::GuestRamBuilder;

// One captured text as the tests describe it; input() packs it into a fixed slot of
// kCapturedTextBytes.
struct CapturedText {
    // Lands in bit 0 of the slot's first byte, so it must be 0 or 1 to leave the length bits
    // alone.
    std::uint8_t kind;
    std::string text; // at most 7 bytes
};

// Packs one fuzz input: five little-endian words, then the captured-text slots, then the guest RAM
// regions. The RAM is read from cpu during the call, so a seed must finish its writes first.
std::vector<std::uint8_t> input(cx::psx::R3000Cpu& cpu, std::uint32_t stringTable, std::uint32_t stringCount,
                                const std::vector<CapturedText>& captured) {
    const cx::game::LegacyNativeMissionBridgeProfile p;
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : {stringTable, stringCount, cx::test::missionTextRecordAddress(p, 3),
                                      p.textItemPool, p.textItemLimit}) {
        cx::fuzz::appendLe(bytes, value, 4);
    }
    // Every slot is written, zeroed when captured has no entry for it, so the RAM bytes start at
    // the same offset in each seed. Entries past kCapturedTexts are dropped.
    for (std::size_t i = 0; i < ms::kCapturedTexts; ++i) {
        std::uint8_t text[ms::kCapturedTextBytes]{};
        if (i < captured.size()) {
            const std::string& t = captured[i].text;
            // The shift binds before the OR: kind 1 with "BOX" gives 1 | 3 << 1 = 7, and kind 0
            // with "RADIO" gives 10.
            text[0] = static_cast<std::uint8_t>(captured[i].kind | t.size() << 1);
            std::copy_n(t.begin(), std::min<std::size_t>(t.size(), ms::kCapturedTextBytes - 1), text + 1);
        }
        bytes.insert(bytes.end(), std::begin(text), std::end(text));
    }
    const std::vector<std::uint8_t> ram = ms::readRegions(cpu);
    bytes.insert(bytes.end(), ram.begin(), ram.end());
    return bytes;
}

// Writes one text item; seed goes into two of its fields so that neighbouring items differ.
void item(GuestRamBuilder& ram, std::uint32_t address, std::uint8_t seed) {
    cx::test::writeMissionTextItem(ram, address,
                                   {.at4 = -12, .at6 = 40, .at14 = seed, .at15 = 1, .at8 = 200, .at10 = 16,
                                    .at20 = 0x80, .at21 = seed, .at22 = 3});
}

} // namespace

// Each block has its own CPU, so no seed inherits RAM from another. The base status goes in first,
// and the block's own writes follow it.
CX_FUZZ_SEEDS(mission_status_fuzz) {
    namespace t = cx::test;
    const cx::game::LegacyNativeMissionBridgeProfile p;
    constexpr std::uint32_t kTableA = t::kMissionStatusStringTableA;
    constexpr std::uint32_t kTableB = t::kMissionStatusStringTableB;
    constexpr std::uint32_t kNode = t::kMissionStatusNodes;
    {
        cx::psx::R3000Cpu cpu;
        GuestRamBuilder ram(cpu);
        t::writeMissionStatusBase(ram);
        seeds.add("base", input(cpu, 0, 0, {}));
    }
    {
        cx::psx::R3000Cpu cpu;
        GuestRamBuilder ram(cpu);
        t::writeMissionStatusBase(ram);
        // The first list has two strings, matching the kTableA and count 2 passed to input()
        // below; the second of them carries a tab and a line break.
        t::writeMissionStringLists(ram, {"OBJECTIVE", "GO\tNOW\r\n"}, {"B"});
        ram.byte(p.statusByteA, 1);
        ram.byte(p.statusByteB, 1);
        ram.byte(p.statusByteE, 1);
        ram.word(p.currentWeapon, 3);
        ram.word(p.weaponMask, 0xF);
        // Each pair takes 4 bytes: the value 99, then the pair's own index, up to 25.
        for (std::uint32_t i = 0; i < 26; ++i) {
            ram.half(p.inventoryPairs + 4 * i, 99);
            ram.half(p.inventoryPairs + 4 * i + 2, static_cast<std::uint16_t>(i));
        }
        // List 1 holds records 3 and 4 (chained), list 6 record 5 with the box; the caption is record 7.
        t::writeMissionTextListHead(ram, 1, kNode);
        t::writeMissionTextNode(ram, kNode, t::missionTextRecordAddress(p, 3));
        // Items are 44 bytes apart. Record 3 starts at item 2 and counts two, so items 2 and 3 are
        // filled in below; its last argument chains it to record 4.
        t::writeMissionTextRecord(ram, 3, p.textItemPool + 44 * 2, 2, cx::game::checksum8("RADIO"),
                                  t::missionTextRecordAddress(p, 4));
        item(ram, p.textItemPool + 44 * 2, 1);
        item(ram, p.textItemPool + 44 * 3, 2);
        // No items at all, and no next record, so the chain from record 3 ends here.
        t::writeMissionTextRecord(ram, 4, 0, 0, cx::game::checksum8("HELP"));
        t::writeMissionTextListHead(ram, 6, kNode + 0x10);
        t::writeMissionTextNode(ram, kNode + 0x10, t::missionTextRecordAddress(p, 5));
        t::writeMissionTextRecord(ram, 5, p.textItemPool + 44 * 119, 1, cx::game::checksum8("BOX"));
        item(ram, p.textItemPool + 44 * 119, 3);
        ram.word(p.textBoxEnabled, 1);
        ram.word(p.textBoxColour, 0x02204060);
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Both halves of a corner word get the same number: 16, 32, 48, then 64.
            ram.word(p.textBoxCorners + 4 * i, 0x00100010 * (i + 1));
        }
        // The low byte 7 is the record's index and the high byte 0x3C equals the checksum given to
        // record 7 below, so the two must change together.
        ram.half(p.timerCaption, 0x3C07);
        ram.word(p.missionTimer, 5400);
        t::writeMissionTextRecord(ram, 7, p.timerTextItemPool, 8, 0x3C);
        for (std::uint32_t i = 0; i < 8; ++i) {
            item(ram, p.timerTextItemPool + 44 * i, static_cast<std::uint8_t>(i));
        }
        // "RADIO", "BOX" and "HELP" are the texts whose checksums records 3, 5 and 4 hold; "OTHER"
        // belongs to none of them.
        seeds.add("texts-box-and-caption",
                  input(cpu, kTableA, 2, {{0, "RADIO"}, {1, "BOX"}, {0, "OTHER"}, {0, "HELP"}}));
    }
    {
        cx::psx::R3000Cpu cpu;
        GuestRamBuilder ram(cpu);
        t::writeMissionStatusBase(ram);
        // input() below names kTableB with count 1, which selects the single 255-character string
        // rather than the 32 short ones.
        t::writeMissionStringLists(ram, std::vector<std::string>(32, "STRING"), {std::string(255, '~')});
        // 40 nodes on list 0, each with one record.
        t::writeMissionTextListHead(ram, 0, kNode);
        // Nodes lie 16 bytes apart and each links to the next; node 39 gets link 0, which ends the
        // list.
        for (std::uint32_t i = 0; i < 40; ++i) {
            t::writeMissionTextNode(ram, kNode + 16 * i, t::missionTextRecordAddress(p, i),
                                    i + 1 < 40 ? kNode + 16 * (i + 1) : 0);
        }
        seeds.add("lists-at-their-limits", input(cpu, kTableB, 1, {}));
    }
    {
        cx::psx::R3000Cpu cpu;
        GuestRamBuilder ram(cpu);
        t::writeMissionStatusBase(ram);
        t::writeMissionTextListHead(ram, 2, kNode);
        t::writeMissionTextNode(ram, kNode, t::missionTextRecordAddress(p, 1), kNode + 0x20);
        // Links back to the first node, so following links until a zero would never finish.
        t::writeMissionTextNode(ram, kNode + 0x20, t::missionTextRecordAddress(p, 2), kNode);
        seeds.add("node-cycle", input(cpu, 0, 0, {}));
    }
}
