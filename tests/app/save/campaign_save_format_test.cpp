/*
 * Tests the campaign save text format from both ends: what the reader accepts or refuses, and what
 * the writer produces. Small helpers turn an array of slot fields into save text through the
 * support writer, then damage that text or those fields in one place. The table test writes each
 * text to a temporary file, reads it back and compares the status and slots. The second test
 * formats slots in memory and parses the result again. The last one checks how save ids map to
 * file names.
 */
#include "app/save/campaign_save_file.h"
#include "app/save/campaign_save_format.h"
#include "support/temp_dir.h"
#include "support/writers/campaign_save_writer.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using test::SaveSlotFields;
using FieldSlots = std::array<SaveSlotFields, kCampaignSaveSlotCount>;

std::string saveText(unsigned version, const FieldSlots& slots) {
    return test::campaignSaveText(version, slots);
}

// Five unused slots but one.
std::string saveWithSlot(unsigned version, std::size_t position, const SaveSlotFields& slot) {
    FieldSlots slots{};
    slots[position] = slot;
    return saveText(version, slots);
}

// Takes the slot by value, so the caller's fields stay as they were. The presence flag and the
// carry are set together, and callers may then change single values through slot.carry.
SaveSlotFields carrying(SaveSlotFields slot) {
    slot.carryPresent = 1;
    slot.carry = test::exampleCarryState();
    return slot;
}

// Changes only the first match. A missing match fails the test but returns the text unchanged, so
// a stale search string is reported instead of passing as a damaged file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The header keeps its plain LF, because a CR there is refused by the reader while a CR on slot
// lines is accepted. Without any newline, npos + 1 wraps to 0 and the whole text counts as slot
// lines.
std::string slotLinesEndingInCrLf(const std::string& text) {
    const std::size_t header = text.find('\n') + 1;
    std::string out = text.substr(0, header);
    for (const char c : text.substr(header)) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// Pads with trailing spaces, which the reader tolerates, so only the size decides the result. A
// text longer than size would be cut.
std::string paddedTo(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

// Covers a plain slot, a pending end with carry, a slot with default difficulty, an unused slot
// and a completed campaign. Several cases search its text for exact lines, so changing a value
// here can break their replacements.
const FieldSlots kMixedV5 = {
    SaveSlotFields{.used = 1, .mission = 2, .difficulty = 1},
    carrying({.used = 1, .mission = 3, .pending = 1, .endMission = 3, .difficulty = 2}),
    SaveSlotFields{.used = 1, .mission = 7},
    SaveSlotFields{},
    SaveSlotFields{.used = 1, .mission = 19, .complete = 1},
};

// One file text with its expected outcome. A null check means that the status alone is enough for
// an accepted file.
struct FormatCase {
    const char* name;
    std::string text;
    std::uint8_t status; // of readCampaignSaveFile: 1 valid, 2 refused
    std::function<void(const CampaignSaveSlots&)> check = nullptr;
};

// Neighbouring cases pin each limit from both sides: carry is refused at mission 5 but accepted at
// 6, and 8,192 bytes pass while 8,193 do not. A pending end must name the slot's own mission, and
// completion is accepted at 19 but not at 18, and there only without carry.
TEST(CampaignSaveFormatTest, FilesAreReadAsTheirVersionAndEverySlotsRulesAllow) {
    const std::string v5 = saveText(5, kMixedV5);
    const std::vector<FormatCase> cases = {
        {"V2 header: no pending end, no carry, Normal",
         saveText(2, {SaveSlotFields{.used = 1, .mission = 3},
                      {},
                      {},
                      {},
                      SaveSlotFields{.used = 1, .mission = 19, .complete = 1}}),
         1,
         [](const CampaignSaveSlots& slots) {
             // Version 2 text has no values for these fields, so the reader must fill them in; the
             // end mission falls back to the slot's mission, even for unused slots.
             for (const CampaignSaveSlot& slot : slots) {
                 EXPECT_FALSE(slot.endOfLevelPending);
                 EXPECT_FALSE(slot.carryPresent);
                 EXPECT_EQ(slot.difficulty, 0);
                 EXPECT_EQ(slot.endOfLevelMission, slot.mission);
             }
             EXPECT_TRUE(slots[0].used);
             EXPECT_EQ(slots[0].mission, 3u);
             EXPECT_TRUE(slots[4].campaignComplete);
         }},
        {"V5 with every field", v5, 1,
         [](const CampaignSaveSlots& slots) {
             EXPECT_EQ(slots[0].difficulty, 1);
             EXPECT_TRUE(slots[1].endOfLevelPending);
             EXPECT_EQ(slots[1].endOfLevelMission, 3u);
             EXPECT_TRUE(slots[1].carryPresent);
             EXPECT_EQ(slots[1].carry, test::exampleCarryState());
             // Nothing is pending here and the file holds 0 as end mission, yet the slot reads
             // back 7, its own mission.
             EXPECT_EQ(slots[2].endOfLevelMission, 7u);
             EXPECT_FALSE(slots[3].used);
         }},
        {"header ending in CR", replaced(v5, "V5\n", "V5\r\n"), 2},
        {"slot lines ending in CR LF", slotLinesEndingInCrLf(v5), 1},
        {"unknown version 6", replaced(v5, "V5", "V6"), 2},
        {"slots out of order",
         replaced(saveText(3, {}), "0 0 0 0 0 0\n1 0 0 0 0 0\n", "1 0 0 0 0 0\n0 0 0 0 0 0\n"), 2},
        {"a trailing word", v5 + "0\n", 2},
        {"trailing blank lines", v5 + "\n\n \t\n", 1},
        {"a missing slot", replaced(v5, "4 1 19 1 0 0 0 0\n", ""), 2},
        {"a signed number", replaced(v5, "2 1 7 0", "2 +1 7 0"), 2},
        {"a flag of 2", saveWithSlot(5, 2, {.used = 2, .mission = 7}), 2},
        {"an end mission without a pending end",
         saveWithSlot(5, 2, {.used = 1, .mission = 7, .endMission = 7}), 2},
        {"a pending end at another mission",
         saveWithSlot(5, 2, {.used = 1, .mission = 7, .pending = 1, .endMission = 6}), 2},
        {"an unused slot with difficulty 1", saveWithSlot(5, 3, {.difficulty = 1}), 2},
        {"carry into mission 5", saveWithSlot(5, 0, carrying({.used = 1, .mission = 5})), 2},
        {"carry into mission 6", saveWithSlot(5, 0, carrying({.used = 1, .mission = 6})), 1},
        {"pending at 4 with carry",
         saveWithSlot(5, 0, carrying({.used = 1, .mission = 4, .pending = 1, .endMission = 4})), 2},
        {"pending at 4 without carry",
         saveWithSlot(5, 0, {.used = 1, .mission = 4, .pending = 1, .endMission = 4}), 1},
        {"pending at 19 with carry",
         saveWithSlot(5, 0, carrying({.used = 1, .mission = 19, .pending = 1, .endMission = 19})), 2},
        {"complete at 18", saveWithSlot(5, 0, {.used = 1, .mission = 18, .complete = 1}), 2},
        {"complete at 19 without carry", saveWithSlot(5, 0, {.used = 1, .mission = 19, .complete = 1}), 1},
        {"complete at 19 with carry", saveWithSlot(5, 0, carrying({.used = 1, .mission = 19, .complete = 1})),
         2},
        {"mission 20", saveWithSlot(5, 0, {.used = 1, .mission = 20}), 2},
        {"a carried weapon not held",
         [] {
             SaveSlotFields slot = carrying({.used = 1, .mission = 6});
             // The example carry does not hold slot 2, so selecting it contradicts the weapon
             // mask.
             slot.carry->currentWeaponSlot = 2;
             return saveWithSlot(5, 0, slot);
         }(),
         2},
        {"a carried weapon above slot 21",
         [] {
             SaveSlotFields slot = carrying({.used = 1, .mission = 6});
             // Bit 22 is the first one past the highest permitted slot, 21.
             slot.carry->weaponMask |= 1u << 22;
             return saveWithSlot(5, 0, slot);
         }(),
         2},
        {"negative health",
         [] {
             SaveSlotFields slot = carrying({.used = 1, .mission = 6});
             slot.carry->health = -1;
             return saveWithSlot(5, 0, slot);
         }(),
         2},
        {"a round count above 16 bits",
         replaced(saveWithSlot(5, 0, carrying({.used = 1, .mission = 6})), " 40000", " 65536"), 2},
        {"a carry cut short", replaced(saveWithSlot(5, 0, carrying({.used = 1, .mission = 6})), " 40000", ""),
         2},
        {"8,192 bytes", paddedTo(v5, 8192), 1},
        {"8,193 bytes", paddedTo(v5, 8193), 2},
    };
    test::TempDir dir;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir / "save.sav";
        // Every case reuses the same path, so each write has to replace the previous text
        // entirely.
        test::writeFile(path, c.text);
        const CampaignSaveData read = readCampaignSaveFile(path);
        EXPECT_EQ(read.status, c.status);
        if (c.status != 1) {
            // A refused file must yield default slots, with nothing left over from lines that
            // parsed before the error.
            EXPECT_EQ(read.slots, CampaignSaveSlots{});
        } else if (c.check) {
            c.check(read.slots);
        }
    }
}

TEST(CampaignSaveFormatTest, TheWriterPutsDownVersionFiveWithRoundsAsUnsignedHalfwords) {
    CampaignSaveSlots slots{};
    slots[1] = {.used = true,
                .mission = 3,
                .endOfLevelMission = 3,
                .endOfLevelPending = true,
                .carry = test::exampleCarryState(),
                .carryPresent = true,
                .difficulty = 2};
    // The end mission repeats the mission although nothing is pending, because the reader restores
    // it that way and the round trip below compares whole slots.
    slots[2] = {.used = true, .mission = 7, .endOfLevelMission = 7};
    slots[4] = {.used = true, .mission = 19, .campaignComplete = true, .endOfLevelMission = 19};

    const std::string text = formatCampaignSave(slots);
    EXPECT_EQ(
        text,
        saveText(5, {SaveSlotFields{},
                     carrying({.used = 1, .mission = 3, .pending = 1, .endMission = 3, .difficulty = 2}),
                     SaveSlotFields{.used = 1, .mission = 7}, SaveSlotFields{},
                     SaveSlotFields{.used = 1, .mission = 19, .complete = 1}}));
    // The end mission of 7 is written as 0 when no end is pending.
    EXPECT_NE(text.find("\n2 1 7 0 0 0 0 0\n"), std::string::npos);
    EXPECT_NE(text.find(" 12 65535 0 30 "), std::string::npos); // the -1 of weapon 1's rounds
    EXPECT_EQ(parseCampaignSave(text), slots);
    // Rounds are signed in memory but unsigned in the file: -1 is written as 65536 - 1 = 65535 and
    // must come back as -1.
    EXPECT_EQ(slots[1].carry.ammo[1], -1);
}

// Replacement works per byte: the two-byte character at the end of the third id becomes two
// underscores, after the one already there. An empty id gets a fixed name.
TEST(CampaignSaveFormatTest, SaveIdsBecomeFileNames) {
    const std::array<std::pair<const char*, const char*>, 4> cases = {{
        {"QXUS-61738", "QXUS-61738"},
        {"a/b", "a_b"},
        {"x y.\\z_\xC3\xA9", "x_y__z___"},
        {"", "unsupported"},
    }};
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(sanitizeSaveId(id), name) << id;
    }
}

} // namespace
} // namespace cx::game
