/*
 * Produces campaign save text in the layout of a chosen version. campaignSaveText writes the
 * version line and then one campaignSaveLine per slot, which adds the fields in file order as
 * later versions bring more of them. Values are not checked, so a line can hold what a test wants
 * a reader to meet.
 */
#include "support/writers/campaign_save_writer.h"

namespace cx::test {
namespace {

// The blank goes before a field, and only when the line already has one, so a line neither starts
// nor ends with a blank.
void appendField(std::string& line, std::uint64_t value) {
    if (!line.empty()) {
        line += ' ';
    }
    line += std::to_string(value);
}

} // namespace

std::string campaignSaveLine(unsigned version, std::size_t position, const SaveSlotFields& slot) {
    std::string line;
    appendField(line, slot.index.value_or(static_cast<std::uint32_t>(position)));
    appendField(line, slot.used);
    appendField(line, slot.mission);
    if (version >= 2) {
        appendField(line, slot.complete);
    }
    if (version >= 3) {
        appendField(line, slot.pending);
        appendField(line, slot.endMission);
    }
    if (version >= 4) {
        appendField(line, slot.carryPresent);
    }
    if (version >= 5) {
        appendField(line, slot.difficulty);
    }
    if (version >= 4 && slot.carry) {
        const game::CampaignCarryState& carry = *slot.carry;
        appendField(line, carry.currentWeaponSlot);
        appendField(line, carry.weaponMask);
        // Going through 16 bits first writes a negative value as its unsigned pattern: -1 becomes
        // 65535, where widening it directly to 64 bits would give a 20-digit number.
        appendField(line, static_cast<std::uint16_t>(carry.health));
        appendField(line, static_cast<std::uint16_t>(carry.armour));
        // The whole ammo table comes before the whole maximum table; the two are not interleaved
        // by weapon.
        for (const auto* table : {&carry.ammo, &carry.maximum}) {
            for (const std::int16_t value : *table) {
                appendField(line, static_cast<std::uint16_t>(value));
            }
        }
    }
    return line + '\n';
}

std::string campaignSaveText(unsigned version, std::span<const SaveSlotFields> slots) {
    std::string text = "CXPC_SAVE_V" + std::to_string(version) + '\n';
    for (std::size_t position = 0; position < slots.size(); ++position) {
        text += campaignSaveLine(version, position, slots[position]);
    }
    return text;
}

game::CampaignCarryState exampleCarryState() {
    game::CampaignCarryState carry;
    carry.currentWeaponSlot = 3;
    carry.weaponMask = 0b1011;
    carry.health = 100;
    carry.armour = 50;
    carry.ammo[0] = 12;
    carry.ammo[1] = -1;
    carry.ammo[3] = 30;
    carry.maximum[0] = 99;
    // 40000 - 65536 is -25536, which has the same 16 bits as 40000, so campaignSaveLine writes it
    // as 40000.
    carry.maximum[3] = static_cast<std::int16_t>(40000 - 65536);
    return carry;
}

} // namespace cx::test
