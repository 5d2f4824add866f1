/*
 * Tests readAttachedText, which walks a list of text items in guest RAM and turns the attached
 * ones into texts paired with their actors. The fixture plants three strings and the numbers of
 * actors B and C; a test then writes items, links them with list() and calls run(), which empties
 * the previous result before reading. RAM and context keep their values between runs of one test.
 * Some odd input merely drops a text while other input fails the whole read, and the tests keep
 * the two apart.
 */
#include "support/bridge/snapshot_stage_rig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game::snapshot_reader {
namespace {

constexpr std::uint32_t kTextNodes = 0x80170000; // list nodes, 16 bytes apart
constexpr std::uint32_t kStrings = 0x80172000;
constexpr std::uint8_t kAttached = 0x02;

class AttachedTextStage : public testing::Test {
protected:
    test::SnapshotStageRig rig;
    // A reference into rig, so rig has to be declared first; edits to rig.profile show through p
    // as well.
    const LegacyMissionSnapshotProfile& p = rig.profile;

    AttachedTextStage() {
        rig.context.actorCount = 4;
        rig.context.textActorB = 2;
        rig.context.textActorC = 3;
        string(p.textPointerAAddress, kStrings, "selected");
        // The strings are 0x100 bytes apart, enough for the longest one tested: 96 characters and
        // a terminator.
        string(p.textPointerBAddress, kStrings + 0x100, "string B");
        string(p.textPointerCAddress, kStrings + 0x200, "string C");
    }

    std::uint32_t itemAt(std::uint32_t i) const { return p.textItemTableAddress + p.textItemSize * i; }
    void item(std::uint32_t i, std::uint8_t flags, std::int16_t actor, std::uint8_t checksum = 0) {
        rig.ram.byte(itemAt(i) + 20, flags);
        rig.ram.byte(itemAt(i) + 21, checksum);
        rig.halfSigned(itemAt(i) + 22, actor);
    }
    // The list of the given items, in order; the last node's next word is last.
    void list(const std::vector<std::uint32_t>& items, std::uint32_t last = 0) {
        // Nodes left from a longer list stay in RAM but are no longer linked.
        rig.ram.word(p.textListHeadAddress, items.empty() ? 0 : kTextNodes);
        for (std::uint32_t k = 0; k < items.size(); ++k) {
            rig.ram.word(kTextNodes + 16 * k, items[k]);
            rig.ram.word(kTextNodes + 16 * k + 8, k + 1 < items.size() ? kTextNodes + 16 * (k + 1) : last);
        }
    }
    void string(std::uint32_t pointer, std::uint32_t at, const std::string& text) {
        rig.ram.word(pointer, at);
        // The loop runs one step past the text to write its zero terminator.
        for (std::uint32_t i = 0; i <= text.size(); ++i) {
            rig.ram.byte(at + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        }
    }
    bool run() {
        rig.snapshot.attachedTexts.clear();
        return readAttachedText(rig.context);
    }
};

TEST_F(AttachedTextStage, TextComesFromTheCapturedOriginalElseFromTheGuestsStringPointers) {
    // An original holds an item address, a text and a checksum. Item 0 carries 7 and matches; item
    // 1 carries 2 against 1, so its captured text is not used.
    rig.vm->textRecordOriginals.push_back({itemAt(0), "captured", 7});
    rig.vm->textRecordOriginals.push_back({itemAt(1), "stale", 1});
    rig.vm->textRecordOriginals.push_back({itemAt(4), "", 0});
    item(0, kAttached, 1, 7); // its original still matches
    item(1, kAttached, 2, 2); // changed since: actor B's string
    item(2, kAttached, 3);    // actor C's string
    item(3, kAttached, 0);    // no string for actor 0
    item(4, kAttached, 3);    // an empty original counts as none
    item(5, 0x01, 2);         // not attached
    list({itemAt(0), itemAt(1), itemAt(2), itemAt(3), itemAt(4), itemAt(5)});
    ASSERT_TRUE(run());
    // Six items give four texts, in list order. Item 3 has no string and item 5 lacks the attached
    // bit, yet neither fails the read.
    const std::vector<LegacyAttachedText> expected{
        {1, "captured", false}, {2, "string B", false}, {3, "string C", false}, {3, "string C", false}};
    EXPECT_EQ(rig.snapshot.attachedTexts, expected);
}

TEST_F(AttachedTextStage, TheSelectedItemMatchesTheKeysChecksumAndNumberAndTakesStringA) {
    item(6, kAttached, 2, 0x12);
    list({itemAt(6)});
    // The key's high byte is matched with the checksum and its low byte with the item number, so
    // 0x1206 means checksum 0x12 and item 6. 0x1207 misses on the number and 0x0006 on the
    // checksum.
    const struct {
        std::uint16_t key;
        bool selected;
        const char* text;
    } cases[] = {{0x1206, true, "selected"},
                 {0x1207, false, "string B"},
                 {0x0006, false, "string B"},
                 {0xFFFF, false, "string B"}};
    for (const auto& c : cases) {
        rig.context.selectedTextKey = c.key;
        ASSERT_TRUE(run());
        ASSERT_EQ(rig.snapshot.attachedTexts.size(), 1u) << c.key;
        EXPECT_EQ(rig.snapshot.attachedTexts[0].selected, c.selected) << c.key;
        EXPECT_EQ(rig.snapshot.attachedTexts[0].text, c.text) << c.key;
    }
}

TEST_F(AttachedTextStage, AStringWithoutATerminatorWithinNinetyFiveCharactersGivesNoText) {
    item(0, kAttached, 2);
    list({itemAt(0)});
    // With 95 characters the terminator sits at index 95 and the text passes. With 96 it sits one
    // further on, and the text is dropped while the read still succeeds.
    string(p.textPointerBAddress, kStrings + 0x100, std::string(95, 'x'));
    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.attachedTexts.size(), 1u);
    EXPECT_EQ(rig.snapshot.attachedTexts[0].text.size(), 95u);
    string(p.textPointerBAddress, kStrings + 0x100, std::string(96, 'x'));
    ASSERT_TRUE(run());
    EXPECT_TRUE(rig.snapshot.attachedTexts.empty());
}

TEST_F(AttachedTextStage, OnlyFiveTextsAreKeptAndTheListIsBounded) {
    std::vector<std::uint32_t> items;
    for (std::uint32_t i = 0; i < 6; ++i) {
        item(i, kAttached, 2);
        items.push_back(itemAt(i));
    }
    list(items);
    ASSERT_TRUE(run()) << "a sixth attachable item is passed over";
    EXPECT_EQ(rig.snapshot.attachedTexts.size(), 5u);

    // The nodes share one item whose flags are 0, so the node count alone decides the outcome.
    items.assign(40, itemAt(39));
    item(39, 0, 0);
    list(items);
    EXPECT_TRUE(run()) << "40 nodes";
    items.push_back(itemAt(39));
    list(items);
    EXPECT_FALSE(run()) << "41 nodes";
}

TEST_F(AttachedTextStage, BrokenListsFail) {
    item(0, kAttached, 1);
    // The loop's second node leads back to the first, so the walk has no end of its own. Address
    // 0x801FFFF8 is still in RAM, but the next word at +8 would lie at 0x80200000, just past the 2
    // MB of main RAM.
    const struct {
        const char* name;
        std::vector<std::uint32_t> items;
        std::uint32_t last;
    } cases[] = {
        {"a loop", {itemAt(0), itemAt(0)}, kTextNodes},
        {"an item outside RAM", {0x00001000}, 0},
        {"an unaligned item", {itemAt(0) + 2}, 0},
        {"a node past RAM", {itemAt(0)}, 0x801FFFF8},
    };
    for (const auto& c : cases) {
        list(c.items, c.last);
        EXPECT_FALSE(run()) << c.name;
    }
    rig.profile.textNodeLimit = 4; // below the five texts kept
    // The list is well formed again, so the failure comes from the limit alone.
    list({itemAt(0)});
    EXPECT_FALSE(run());
}

} // namespace
} // namespace cx::game::snapshot_reader
