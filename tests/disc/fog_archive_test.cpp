/*
 * Builds FOG archives in memory, parses them and checks the entries, the member lookup and the
 * errors. Two writers feed the parser: one lays out members from their contents, the other takes
 * raw sector numbers and can so describe broken tables. Sizes are counted in 2048-byte sectors,
 * and sector 0 holds the header and the table, so members start at sector 1 or later. A parsed
 * archive owns its bytes, and lookups give views into them.
 */
#include "disc/fog_archive.h"
#include "support/expect_error.h"
#include "support/writers/archive_writers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::FogLayout;
using test::FogTableEntry;
using test::invalidData;
using test::thrownError;

// Gives nullopt when the layout parses and the error's kind and message when it does not, so
// accepted and refused layouts are checked the same way.
std::optional<test::ThrownError> parseFails(const FogLayout& layout) {
    return thrownError([&] { parseFogArchive(test::writeFogLayout(layout)); });
}

TEST(FogArchive, ParsesMembersAndFindsThemWithoutRegardToCase) {
    // 3000 bytes take two sectors, 1 and 2, so the second member lands at sector 3, byte 3 * 2048
    // = 6144, and the archive ends at sector 4.
    std::vector<std::uint8_t> level(3000);
    for (std::size_t i = 0; i < level.size(); ++i) {
        level[i] = static_cast<std::uint8_t>(i * 7);
    }
    const auto bytes =
        test::writeFogArchive({{"SUBWAY.BIN", level}, {"init.ovl", test::bytesOf("overlay")}}, 0xC0FFEEu);
    const FogArchive archive = parseFogArchive(bytes);

    EXPECT_EQ(archive.headerWord, 0xC0FFEEu);
    EXPECT_EQ(archive.declaredSectors, 4u);
    ASSERT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(archive.entries[1].name, "init.ovl");
    EXPECT_EQ(archive.entries[1].startSector, 3u);
    EXPECT_EQ(archive.entries[1].sectorCount, 1u);
    EXPECT_EQ(archive.entries[1].byteOffset, 6144u);
    EXPECT_EQ(archive.entries[1].byteSize, 2048u);

    // The table stores sector counts, so the view is 4096 bytes long and includes the padding
    // after the 3000 written. The size is asserted first because std::equal reads as many bytes
    // from the member as level holds.
    const auto member = archive.find("subway.bin");
    EXPECT_EQ(member.data(), archive.bytes.data() + 2048);
    ASSERT_EQ(member.size(), 4096u);
    EXPECT_TRUE(std::equal(level.begin(), level.end(), member.begin()));
    EXPECT_EQ(archive.find("INIT.OVL").data(), archive.bytes.data() + 6144);

    EXPECT_EQ(thrownError([&] { archive.find("INIT.OV"); }),
              (test::ThrownError{core::ErrorKind::NotFound, "File not found in FOG: INIT.OV"}));
}

TEST(FogArchive, MovingTheArchiveKeepsItsBuffer) {
    auto bytes = test::writeFogArchive({{"A", test::bytesOf("abc")}});
    // Taken before the move, since bytes gives up its buffer. The later match at buffer + 2048
    // holds only if no step copied the vector.
    const std::uint8_t* const buffer = bytes.data();
    const FogArchive archive = parseFogArchive(std::move(bytes));
    EXPECT_EQ(archive.find("a").data(), buffer + 2048);
}

// The declared size may equal the highest member end M, or be M - 1 or M + 1 when the file ends at M.
TEST(FogArchive, DeclaredSizeMustMatchTheHighestMemberEnd) {
    // With S whole sectors in the file and D declared, D has to lie from 2 to S + 1, or it is
    // refused before the member ends are compared. For S = 3 that refuses 0, 1 and 5, while 4
    // passes this check and fails later, because A ends at M = 2.
    const struct {
        std::uint64_t fileSectors;
        std::uint64_t extraBytes;
        std::uint32_t declared;
        std::vector<FogTableEntry> entries;
        const char* failure; // nullptr: accepted
    } cases[] = {
        {1, 0, 2, {}, "FOG file table is incomplete"},
        {3, 0, 2, {{"A", 1, 1}}, nullptr},
        {3, 0, 3, {{"A", 1, 1}}, "FOG file table is incomplete"},
        {3, 0, 4, {{"A", 1, 1}}, "FOG file table is incomplete"},
        {2, 0, 3, {{"A", 1, 1}}, nullptr},
        {3, 0, 2, {{"A", 1, 2}}, nullptr},                        // M = D + 1 = S
        {3, 2047, 2, {{"A", 1, 2}}, nullptr},                     // a partial last sector does not count
        {4, 0, 2, {{"A", 1, 2}}, "FOG file table is incomplete"}, // M = D + 1 but the file runs on
        {3, 0, 4, {{"A", 2, 1}, {"B", 1, 1}}, nullptr},           // M = S, D = S + 1, members out of order
        {3, 0, 0, {{"A", 1, 1}}, "FOG declared size is invalid"},
        {3, 0, 1, {{"A", 1, 1}}, "FOG declared size is invalid"},
        {3, 0, 5, {{"A", 1, 1}}, "FOG declared size is invalid"},
        {3, 0, 0xFFFFFFFFu, {{"A", 1, 1}}, "FOG declared size is invalid"},
        {3, 0, 2, {{"A", 1, 0}}, "FOG file table is incomplete"}, // the only entry is skipped
    };
    for (const auto& c : cases) {
        FogLayout layout;
        layout.fileSectors = c.fileSectors;
        layout.extraBytes = c.extraBytes;
        layout.declaredSectors = c.declared;
        layout.entries = c.entries;
        const auto failure = parseFails(layout);
        SCOPED_TRACE("sectors " + std::to_string(c.fileSectors) + " declared " + std::to_string(c.declared));
        if (c.failure == nullptr) {
            EXPECT_EQ(failure, std::nullopt);
        } else {
            EXPECT_EQ(failure, invalidData(c.failure));
        }
    }
}

TEST(FogArchive, RejectsBrokenHeadersAndTables) {
    FogLayout valid;
    valid.fileSectors = 4;
    valid.declaredSectors = 4;
    valid.entries = {{"A.BIN", 1, 1}, {"B.DAT", 2, 2}};
    // Works on a copy, so changes do not add up from case to case.
    const auto with = [&](auto change) {
        FogLayout layout = valid;
        change(layout);
        return layout;
    };
    // Proves that the base layout parses, so a failure below comes from the one change made to it.
    ASSERT_EQ(parseFails(valid), std::nullopt);

    const struct {
        FogLayout layout;
        std::string message;
    } cases[] = {
        {with([](FogLayout& l) { l.reserved8 = 1; }), "FOG reserved header fields are invalid"},
        {with([](FogLayout& l) { l.reserved12 = 0x80000000u; }), "FOG reserved header fields are invalid"},
        {with([](FogLayout& l) { l.entries[1].name = "B\x7F"; }), "FOG file name is not ASCII"},
        {with([](FogLayout& l) { l.entries[1].name = "B\tX"; }), "FOG file name is not ASCII"},
        {with([](FogLayout& l) { l.entries[1].name = "\x80"; }), "FOG file name is not ASCII"},
        // The name is checked before a zero count skips the entry.
        {with([](FogLayout& l) {
             l.entries.insert(l.entries.begin(), {"\x01", 1, 0});
         }),
         "FOG file name is not ASCII"},
        {with([](FogLayout& l) { l.entries[0].startSector = 0; }),
         "FOG entry extent is invalid: A.BIN start=0 count=1 archive=4"},
        {with([](FogLayout& l) { l.entries[1].sectorCount = 3; }),
         "FOG entry extent is invalid: B.DAT start=2 count=3 archive=4"},
        {with([](FogLayout& l) {
             // Both numbers are at the 32-bit maximum, so their sum does not fit 32 bits.
             l.entries[1] = {"B.DAT", 0xFFFFFFFFu, 0xFFFFFFFFu};
         }),
         "FOG entry extent is invalid: B.DAT start=4294967295 count=4294967295 archive=4"},
        {with([](FogLayout& l) { l.entries[1].startSector = 1; }), "FOG entry extents overlap"},
        {with([](FogLayout& l) {
             // A now takes sector 3, which B also holds with 2 and 3. The entry that comes first
             // in the table starts later, so overlap cannot be judged from table order alone.
             l.entries[0] = {"A.BIN", 3, 1};
         }),
         "FOG entry extents overlap"},
        {with([](FogLayout& l) { l.entries[1].name = "a.bin"; }), "FOG contains duplicate file names"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFails(c.layout), invalidData(c.message)) << c.message;
    }
    EXPECT_EQ(thrownError([] { parseFogArchive(std::vector<std::uint8_t>(2047)); }),
              invalidData("FOG header sector is truncated"));
}

TEST(FogArchive, TableWalkSkipsEmptyEntriesAndStopsAtTheEndMarker) {
    FogLayout layout;
    // The kept members end at sector 3, which equals the declared size. 0xCD is not ASCII, so the
    // marker has to be recognised before the name check that refuses other such bytes.
    layout.fileSectors = 3;
    layout.declaredSectors = 3;
    // The skipped entry would overlap and duplicate a name if it were kept; the entries after 0xCD would
    // break the end rule if they were read.
    layout.entries = {{"A", 1, 1}, {"a", 1, 0}, {"B", 2, 1}, {"\xCD", 3, 1}, {"C", 5, 9}};
    const FogArchive archive = parseFogArchive(test::writeFogLayout(layout));
    ASSERT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(archive.entries[0].name, "A");
    EXPECT_EQ(archive.entries[1].name, "B");
}

TEST(FogArchive, ReadsFullLengthNamesAndAFullTable) {
    FogLayout layout;
    layout.entries.push_back({"ABCDEFGHIJKLMNOP", 1, 1}); // 16 characters, no NUL
    // Fills the table: 16 header bytes and 84 entries of 24 bytes end at 2032. M83 takes sector
    // 84, so the archive ends at 85.
    for (std::uint32_t k = 1; k < 84; ++k) {
        // Appended, not "M" + ...: g++ 12 at -O3 reports a false -Wrestrict on that form here.
        layout.entries.push_back({std::string("M").append(std::to_string(k)), k + 1, 1});
    }
    layout.fileSectors = 85;
    layout.declaredSectors = 85;
    auto bytes = test::writeFogLayout(layout);
    // The last 16 bytes of the header sector could only start an 85th entry; they must not be read.
    std::fill(bytes.begin() + 2032, bytes.begin() + 2048, std::uint8_t{'Z'});
    const FogArchive archive = parseFogArchive(std::move(bytes));
    ASSERT_EQ(archive.entries.size(), 84u);
    EXPECT_EQ(archive.entries[0].name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(archive.entries[0].startSector, 1u);
    EXPECT_EQ(archive.entries[0].sectorCount, 1u);
    EXPECT_EQ(archive.entries[83].name, "M83");
    EXPECT_EQ(archive.find("abcdefghijklmnop").data(), archive.bytes.data() + 2048);
}

} // namespace
} // namespace cx::game
