/*
 * Tests the readers of two binary pack files, the mission menu and the briefings, starting from
 * the length-prefixed string read. Byte images come from writer helpers and are then cut, patched
 * or given false counts to reach the rejection paths. The menu is rejected as a whole on damage
 * and cached for the active pack, while briefings are looked up by mission and show a rewritten
 * file at once. Built-in briefing rows are tried before the pack's records.
 */
#include "support/active_language.h"
#include "support/temp_dir.h"
#include "support/writers/language_pack_writer.h"
#include "support/writers/le_bytes.h"
#include "ui/text/russian/russian_pack_files.h"
#include "ui/text/text_encoding.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::PackBriefing;
using test::PackPairs;

// A Russian pack folder with the files the test writes, active for the test's scope.
class RussianPackFolder {
public:
    // folder_ is declared first because language_ takes its path. Both locale folders are created
    // here so that write can fill them whatever the language.
    explicit RussianPackFolder(Language language = Language::Russian)
        : language_(language, folder_.path() / "locales" / "ru-zem") {
        std::filesystem::create_directories(folder_.path() / "locales" / "ru-zem");
        std::filesystem::create_directories(folder_.path() / "locales" / "pt-br");
    }
    // The same bytes go to both locale folders, so when another language finds nothing, a missing
    // file is not the reason.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test::writeFile(folder_.path() / "locales" / "ru-zem" / name, bytes);
        test::writeFile(folder_.path() / "locales" / "pt-br" / name, bytes);
    }

private:
    test::TempDir folder_;
    test::ActiveLanguage language_;
};

// The stated length and the number of bytes that follow are separate, which lets a case claim more
// than it holds: (5, 4) is a string cut off by one byte.
std::vector<std::uint8_t> lengthThenBytes(std::uint32_t length, std::size_t present) {
    std::vector<std::uint8_t> out;
    test::appendLe32(out, length);
    out.resize(out.size() + present, 'x');
    return out;
}

TEST(RussianPackFiles, LengthPrefixedStringsAreBoundedAndMoveTheOffsetAsDocumented) {
    // An empty size means the read must fail, and end is where the offset must stand afterwards,
    // on success or failure.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint64_t start;
        std::optional<std::size_t> size;
        std::uint64_t end;
    };
    // 0x10000 is the longest length accepted; 0x10001 fails although all its bytes are there. The
    // last case starts at 2^64 - 2, where adding 4 would wrap to 2 and appear to lie inside the
    // buffer, so the bounds check must not rely on that sum.
    const std::vector<Case> cases = {
        {lengthThenBytes(0, 0), 0, 0u, 4},
        {lengthThenBytes(3, 3), 0, 3u, 7},
        {lengthThenBytes(0x10000, 0x10000), 0, 0x10000u, 0x10004},
        {lengthThenBytes(0x10001, 0x10001), 0, std::nullopt, 4}, // too long: the length is still passed
        {lengthThenBytes(5, 4), 0, std::nullopt, 4},             // cut off
        {lengthThenBytes(0xFFFFFFFF, 8), 0, std::nullopt, 4},
        {{1, 0, 0}, 0, std::nullopt, 0},             // fewer than four bytes: the offset stays
        {lengthThenBytes(0, 0), 5, std::nullopt, 5}, // past the end
        {lengthThenBytes(0, 0), ~std::uint64_t{0} - 1, std::nullopt, ~std::uint64_t{0} - 1},
    };
    for (const Case& c : cases) {
        std::uint64_t offset = c.start;
        const std::optional<std::string> text = readLengthPrefixedString(c.bytes, offset);
        // Has to be an ASSERT: the size is dereferenced below whenever a text was read, which is
        // valid only if the case expects one.
        ASSERT_EQ(text.has_value(), c.size.has_value()) << c.bytes.size() << " @" << c.start;
        if (text) {
            EXPECT_EQ(text->size(), *c.size);
        }
        EXPECT_EQ(offset, c.end);
    }
}

TEST(RussianPackFiles, AMissionMenuIsReadWholeOrRejectedWhole) {
    const PackPairs pairs = {{"Rescue the pilot", "\xFBilot"}, {"Kills %d", "y\xFB %d"}};
    // A mission without pairs and a pair of empty strings are both valid and must not be taken for
    // damage.
    const std::vector<PackPairs> missions = {pairs, {}, {{"", ""}}};

    const std::optional<MissionMenuPack> read = parseMissionMenu(test::writeMissionMenu(missions));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0], pairs); // the Russian side as stored, never converted
    EXPECT_TRUE((*read)[1].empty());
    EXPECT_EQ((*read)[2], (PackPairs{{"", ""}}));

    // A file with zero missions gives an empty menu, which is different from no value, the sign of
    // a rejected file.
    const std::optional<MissionMenuPack> none = parseMissionMenu(test::writeMissionMenu({}));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    // Bytes after the last mission are ignored, so the result equals the one read without them.
    std::vector<std::uint8_t> trailing = test::writeMissionMenu(missions);
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_EQ(parseMissionMenu(trailing), read);
    // 128 missions is the largest count accepted; the rejected list below holds the 129 case.
    EXPECT_TRUE(parseMissionMenu(test::writeMissionMenu(std::vector<PackPairs>(128, pairs))).has_value());

    // Dropping one byte shortens the last string, the Russian side of the second pair, so the
    // first pair is still intact and must be discarded with it.
    std::vector<std::uint8_t> cutSecond = test::writeMissionMenu({pairs});
    cutSecond.resize(cutSecond.size() - 1);
    std::vector<std::uint8_t> badMagic = test::writeMissionMenu(missions);
    badMagic[6] = '1';
    const std::vector<std::uint8_t> header = test::writeMissionMenu({});
    std::vector<std::uint8_t> tooManyPairs;
    {
        // Built by hand: the mission count at byte 8 becomes 1, then a pair count of 129 follows
        // with no pair data behind it.
        tooManyPairs = test::writeMissionMenu({});
        test::putLe32(tooManyPairs, 8, 1);
        test::appendLe32(tooManyPairs, 129);
    }
    // The header slice keeps 11 bytes, one short of the full header, whose mission count takes
    // bytes 8 to 11.
    const std::vector<std::vector<std::uint8_t>> rejected = {
        test::writeMissionMenu(std::vector<PackPairs>(129)),
        test::writeMissionMenu(missions, 4), // claims a mission it does not hold
        cutSecond,
        badMagic,
        tooManyPairs,
        std::vector<std::uint8_t>(header.begin(), header.begin() + 11),
        {},
    };
    for (std::size_t i = 0; i < rejected.size(); ++i) {
        EXPECT_FALSE(parseMissionMenu(rejected[i]).has_value()) << i;
    }
}

TEST(RussianPackFiles, TheMissionMenuCacheBelongsToThePackInForce) {
    const RussianPackFolder pack;
    pack.write("mission_menu.dat", test::writeMissionMenu({{{"Rescue the pilot", "\xFBilot"}}}));
    // Kept as a reference so that the address check below can show that a second call returns the
    // same cached object.
    const std::optional<MissionMenuPack>& menu = loadRussianMissionMenu();
    ASSERT_TRUE(menu.has_value());
    ASSERT_EQ(menu->size(), 1u);
    EXPECT_EQ(&loadRussianMissionMenu(), &menu);
    // A damaged file is not read again for the same pack: the cache keeps what it found.
    pack.write("mission_menu.dat", test::writeMissionMenu(std::vector<PackPairs>(129)));
    EXPECT_TRUE(loadRussianMissionMenu().has_value());
    // Dropping the cache forces a new read, which now meets the file with 129 missions and yields
    // no value.
    clearRussianMissionMenuCache();
    EXPECT_FALSE(loadRussianMissionMenu().has_value());
    {
        // A new folder makes a different pack active, and its two missions are found without
        // clearing the cache by hand.
        const RussianPackFolder other;
        other.write("mission_menu.dat", test::writeMissionMenu({{}, {}}));
        ASSERT_TRUE(loadRussianMissionMenu().has_value());
        EXPECT_EQ(loadRussianMissionMenu()->size(), 2u);
    }
    const RussianPackFolder english(Language::English);
    english.write("mission_menu.dat", test::writeMissionMenu({{}}));
    EXPECT_FALSE(loadRussianMissionMenu().has_value()); // English reads no pack
}

TEST(RussianPackFiles, BriefingsComeFromThePackForEveryMissionWithoutABuiltInRow) {
    std::vector<PackBriefing> records;
    // 21 records number the missions 0 to 20, just enough to reach the first mission above the
    // range of built-in rows. The day uses i % 10 to stay at two digits, so record 13 gets
    // "01/03".
    for (int i = 0; i < 21; ++i) {
        const std::string n = std::to_string(i);
        records.push_back({"place " + n, "title " + n, "01/0" + std::to_string(i % 10) + " 12:00",
                           "first " + n, "second " + n});
    }
    const RussianPackFolder pack;
    // Fixes the order of a record's five strings: header, title, timestamp, then the two text
    // lines.
    const auto briefing = [](const PackBriefing& record) {
        return LocalizedBriefing{record[0], record[1], record[2], record[3], record[4]};
    };

    // Only missions 0 to 19 are written at first. The full file replaces it two steps later and is
    // seen without clearing anything, unlike the mission menu.
    pack.write("briefings.dat",
               test::writeBriefings(std::vector<PackBriefing>(records.begin(), records.begin() + 20)));
    EXPECT_FALSE(localizedBriefing(20).has_value()); // B = 20 holds no mission 20
    pack.write("briefings.dat", test::writeBriefings(records));
    EXPECT_EQ(localizedBriefing(20), briefing(records[20]));
    EXPECT_EQ(localizedBriefing(3), briefing(records[3])); // no built-in row: the pack's record
    EXPECT_FALSE(localizedBriefing(21).has_value());
    EXPECT_FALSE(localizedBriefing(-1).has_value());

    // A built-in row wins over the pack's record of its mission; its title goes through the tables.
    const BuiltInBriefing builtIn[] = {
        {.mission = 3,
         .header = "Москва",
         .title = "Not a table key",
         .timestamp = "05/14 06:30",
         .textBefore = "Юг",
         .textTwoBefore = "OK"},
        {.mission = 25,
         .header = "Never",
         .title = "used",
         .timestamp = "",
         .textBefore = "",
         .textTwoBefore = ""},
    };
    // Header and text are converted from UTF-8 to glyph bytes, so the two letters of textBefore
    // become 0xDF 0xF1. The title is found in no table and stays as written.
    EXPECT_EQ(
        localizedBriefingFrom(builtIn, 3),
        (LocalizedBriefing{utf8ToGameGlyphs("Москва"), "Not a table key", "05/14 06:30", "\xDF\xF1", "OK"}));
    EXPECT_EQ(localizedBriefingFrom(builtIn, 4), briefing(records[4]));
    EXPECT_EQ(localizedBriefingFrom(builtIn, 20), briefing(records[20])); // rows cover missions below 20 only

    std::vector<std::uint8_t> cut = test::writeBriefings(records);
    // The lost byte belongs to the last string of record 20, so that record fails while 19 still
    // reads: damage costs the records from that point on, not the whole file.
    cut.resize(cut.size() - 1);
    pack.write("briefings.dat", cut);
    EXPECT_EQ(localizedBriefing(19), briefing(records[19]));
    EXPECT_FALSE(localizedBriefing(20).has_value());
    // The header claims 129 records. That rejects the file outright, even for mission 0, whose own
    // record is complete.
    pack.write("briefings.dat", test::writeBriefings(records, 129));
    EXPECT_FALSE(localizedBriefing(0).has_value());
}

// The file holds a valid record for mission 0 in both locale folders, so the empty result comes
// from the language and not from the data.
TEST(RussianPackFiles, OtherLanguagesHaveNoPackBriefing) {
    for (const Language language : {Language::Portuguese, Language::English}) {
        const RussianPackFolder pack(language);
        pack.write("briefings.dat", test::writeBriefings({{"a", "b", "c", "d", "e"}}));
        EXPECT_FALSE(localizedBriefing(0).has_value());
        EXPECT_FALSE(localizedBriefing(20).has_value());
    }
}

} // namespace
} // namespace cx::game
