/*
 * Checks how a mission briefing is picked out of a list of texts, and how that list is cut from
 * two kinds of file. Overlays are scanned for runs of text bytes, while a DLF file names its text
 * region in its header; both lists then go through the same search for a time stamp. The texts
 * around the stamp form the record: two before it, the title after it, then the location. The
 * sub-level chooses which stamp counts, starting from 0, and a record that is not there raises an
 * InvalidData error.
 */
#include "formats/mission_briefing.h"
#include "support/expect_error.h"
#include "support/writers/archive_writers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::bytesOf;
using test::invalidData;
using test::thrownError;
using Strings = std::vector<std::string>;

// A DLF.RFF: the word at 0 ends the text region, the word at 20 starts it (counted from byte 24).
std::vector<std::uint8_t> dlfFile(std::uint32_t regionEnd, std::uint32_t regionStart, std::string_view rest) {
    // The header is 24 bytes, with the four words between the two that are set left at zero.
    std::vector<std::uint8_t> bytes(24);
    test::setLe32(bytes, 0, regionEnd);
    test::setLe32(bytes, 20, regionStart);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

using namespace std::string_literals;

// The five texts in slot order, read through the views where the record has them.
Strings slotsOf(const MissionBriefing& briefing) {
    return {briefing.location, std::string(briefing.titleView()), std::string(briefing.timestampView()),
            std::string(briefing.lineBeforeView()), std::string(briefing.lineTwoBeforeView())};
}

// The literal is split on purpose: F is a hex digit and would be swallowed by \x02, and digits
// right after \0 would be read as one octal escape. The s suffix keeps the embedded NULs, which a
// plain C string would stop at.
const std::string kTwoRecords = "\x01\x02"
                                "First text\0"
                                "Second text\0"
                                "12/05 21:30\0"
                                "Title line\0"
                                "New York\0"
                                "Third text\0"
                                "Fourth text\0"
                                "13/05 06:00 local\0"
                                "Second title\0"
                                "Harbour\0"s;

TEST(MissionBriefing, ReadsTheRecordAroundEachStampOfAnOverlay) {
    const auto overlay = bytesOf(kTwoRecords);
    // A title passed by the caller replaces the one in the record; an empty one lets the record's
    // title through.
    EXPECT_EQ(slotsOf(readOverlayBriefing(overlay, 0, "Given title")),
              (Strings{"New York", "Given title", "12/05 21:30", "Second text", "First text"}));
    EXPECT_EQ(slotsOf(readOverlayBriefing(overlay, 0, "")),
              (Strings{"New York", "Title line", "12/05 21:30", "Second text", "First text"}));
    // The location always comes from the first record.
    EXPECT_EQ(slotsOf(readOverlayBriefing(overlay, 1, "")),
              (Strings{"New York", "Second title", "13/05 06:00 local", "Fourth text", "Third text"}));

    EXPECT_EQ(thrownError([&] { readOverlayBriefing(overlay, 2, ""); }),
              invalidData("Mission briefing record is missing"));
}

TEST(MissionBriefing, FindsStampsOnlyWhereARecordFitsAroundThem) {
    // A stamp needs two texts before it and one after, so in a list of four texts index 2 is the
    // one place it is found. The location may be missing and is then empty. A stamp has the form
    // 00/00 00:00 with digits in those places, and line-end bytes behind it are cut off.
    const struct {
        Strings strings;
        std::uint8_t subLevel;
        const char* timestamp; // nullptr: the record is missing
        const char* location;
        const char* title;
    } cases[] = {
        {{"a", "b", "01/02 03:04", "t"}, 0, "01/02 03:04", "", "t"}, // no location after the title
        {{"a", "b", "01/02 03:04\r\n", "t", "loc"}, 0, "01/02 03:04", "loc", "t"},
        {{"01/02 03:04", "b", "c", "d"}, 0, nullptr, "", ""},
        {{"a", "01/02 03:04", "c", "d"}, 0, nullptr, "", ""},
        {{"a", "b", "c", "01/02 03:04"}, 0, nullptr, "", ""},
        {{"a", "b", "01/02 03:04"}, 0, nullptr, "", ""},
        {{}, 0, nullptr, "", ""},
        {{"a", "b", "01/02 03:0", "t"}, 0, nullptr, "", ""},
        {{"a", "b", "01-02 03:04", "t"}, 0, nullptr, "", ""},
        {{"a", "b", "01/02-03:04", "t"}, 0, nullptr, "", ""},
        {{"a", "b", "01/02 03.04", "t"}, 0, nullptr, "", ""},
        {{"a", "b", "0x/02 03:04", "t"}, 0, nullptr, "", ""},
        {{"a", "b", "01/02 03:4x", "t"}, 0, nullptr, "", ""},
        // Adjacent stamps: the second record's title is the first record's location and its texts
        // before are the first stamp and the text before it.
        {{"a", "b", "01/02 03:04", "05/06 07:08", "t"}, 1, "05/06 07:08", "t", "t"},
        {{"a", "b", "01/02 03:04", "05/06 07:08", "t"}, 2, nullptr, "", ""},
        {{"a", "b", "01/02 03:04", "t"}, 255, nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.strings) + " sub-level " + std::to_string(c.subLevel));
        if (c.timestamp == nullptr) {
            EXPECT_EQ(thrownError([&] { readMissionBriefing(c.strings, c.subLevel, ""); }),
                      invalidData("Mission briefing record is missing"));
            continue;
        }
        const MissionBriefing briefing = readMissionBriefing(c.strings, c.subLevel, "");
        EXPECT_EQ(briefing.timestamp, c.timestamp);
        EXPECT_EQ(briefing.location, c.location);
        EXPECT_EQ(briefing.title, c.title);
    }
    // The first stamp is at index 2, so the location is index 4, "t". The second is at index 3, so
    // its title is also index 4, and the texts before it are the first stamp and "b".
    EXPECT_EQ(slotsOf(readMissionBriefing({"a", "b", "01/02 03:04", "05/06 07:08", "t"}, 1, "")),
              (Strings{"t", "t", "05/06 07:08", "01/02 03:04", "b"}));
}

TEST(MissionBriefing, OverlayKeepsNulEndedRunsOfThreeOrMoreTextBytes) {
    // A byte that is not text discards the run before it, so "abc" is lost ahead of \x01, and so
    // is a run that reaches the end without a NUL. CR and LF count toward the minimum of three but
    // are trimmed from the end, which is why "\r\n\r" is kept as an empty text.
    const struct {
        std::string bytes;
        Strings strings;
    } cases[] = {
        {"ab\0abc\0"s, {"abc"}},
        {"abc\x01xyz\0"s, {"xyz"}},
        {"abc\0tail"s, {"abc"}},
        {"a\tb\0\xE9t\xE9\0"s, {"a\tb", "\xE9t\xE9"}},
        {"\xDF\xFC\xDF\0\xDE\xDE\xDE\0"s, {"\xDF\xFC\xDF"}},
        {"abc\x80"
         "def\0ghi\xFDjkl\0"s,
         {"def", "jkl"}},
        {"abc\r\n\0\r\n\r\0"s, {"abc", ""}},
        {""s, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extractOverlayStrings(bytesOf(c.bytes)), c.strings) << testing::PrintToString(c.bytes);
    }
}

TEST(MissionBriefing, DlfTextRegionLiesBetweenItsHeaderWords) {
    // Text before the region start (bytes 24 to 29) is never read.
    const std::string texts = "skip!\0ab\0x\0abc\r\n\0tail\x01"s;
    const struct {
        std::uint32_t regionEnd;
        std::string rest;
        Strings strings;
    } cases[] = {
        {0, texts, {"ab", "x", "abc\r\n"}},
        {30, texts, {"ab", "x", "abc\r\n"}},          // at the start: to the end of the file
        {33, texts, {"ab"}},                          // ends right after "ab\0"
        {32, texts, {}},                              // the NUL after "ab" lies outside
        {0xFFFFFFFFu, texts, {"ab", "x", "abc\r\n"}}, // beyond the file: to the end of the file
        {0, "skip!\0"s, {}},                          // the region is empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitDlfBriefingText(dlfFile(c.regionEnd, 6, c.rest)), c.strings) << c.regionEnd;
    }

    // A start exactly at the end of the file gives an empty region, but one byte further is an
    // error. Start 0xFFFFFFFF plus 24 would wrap to 23 in 32 bits and appear to lie inside the
    // file.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string message;
    } failures[] = {
        {std::vector<std::uint8_t>(23), "Truncated DLF header"},
        {dlfFile(0, 1, ""), "DLF briefing header is invalid"},
        {dlfFile(0, 7, "skip!\0"s), "DLF briefing header is invalid"},
        {dlfFile(0, 0xFFFFFFFFu, "abc"), "DLF briefing header is invalid"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(thrownError([&] { splitDlfBriefingText(f.bytes); }), invalidData(f.message));
    }
}

TEST(MissionBriefing, DlfBriefingKeepsShortTextsThatAnOverlayWouldDrop) {
    // Both header words are 0, so the region runs from byte 24 to the end of the file. The split
    // leaves the CR and LF on the stamp, and the record search removes them.
    const auto dlf = dlfFile(0, 0,
                             "A\0Be\0"
                             "01/02 03:04\r\n\0"
                             "Ti\0"
                             "At\0"s);
    EXPECT_EQ(slotsOf(readDlfArchiveBriefing(dlf, 0, "")), (Strings{"At", "Ti", "01/02 03:04", "Be", "A"}));
    // Read as an overlay, the same bytes lose the four texts shorter than three bytes. The stamp
    // is left without neighbours, so no record fits around it.
    EXPECT_EQ(thrownError([&] { readOverlayBriefing(dlf, 0, ""); }),
              invalidData("Mission briefing record is missing"));
}

TEST(MissionBriefing, TitleOnlyBriefingLeavesTheOtherTextsEmpty) {
    EXPECT_EQ(slotsOf(makeTitleOnlyBriefing("Subway")), (Strings{"", "Subway", "", "", ""}));
}

} // namespace
} // namespace cx::game
