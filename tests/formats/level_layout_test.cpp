/*
 * Writes level-layout files from a description and checks the room and resident model lists that
 * parseLevelLayout reads back. The lists are byte strings in which 0xFF ends a list and, in a room
 * record, 0xFE moves on to the second list, so model numbers have to stay below those markers. The
 * caller passes the model count it expects, which must equal the one in the file; rooms and models
 * share that count as their limit. Malformed files must raise InvalidData with an exact message,
 * while a bad room index on a parsed layout is an InvalidArgument.
 */
#include "core/error.h"
#include "formats/level_layout.h"
#include "support/expect_error.h"
#include "support/writers/level_layout_writer.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using cx::test::LevelLayoutSpec;
using cx::test::writeLevelLayout;
using Models = std::vector<std::uint16_t>;

// A layout of count rooms whose records are all empty.
LevelLayoutSpec emptyLayout(std::uint32_t count) {
    LevelLayoutSpec fixture;
    fixture.modelCount = count;
    fixture.roomRecords.assign(count, {});
    return fixture;
}

TEST(LevelLayout, ReadsResidentModelsAndBothListsOfEveryRoom) {
    LevelLayoutSpec fixture = emptyLayout(20);
    fixture.initialRoom = 19;
    fixture.residentBytes = {4, 0, 19};
    fixture.roomRecords[0] = {0xFF, 1, 2}; // bytes behind the terminator are not read
    // One 0xFE splits the record into primary {1} and secondary {2}. Further markers, as in rooms
    // 2 and 3, change nothing: reading stays in the second list, so room 3 gives {3} and {4, 5}.
    fixture.roomRecords[1] = {0x01, 0xFE, 0x02};
    fixture.roomRecords[2] = {0xFE, 0xFE, 0x05};
    fixture.roomRecords[3] = {3, 0xFE, 4, 0xFE, 5};
    fixture.roomRecords[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}; // 14 models and the terminator
    std::vector<std::uint8_t> bytes = writeLevelLayout(fixture);
    bytes.insert(bytes.end(), 7, 0xAB); // the rest of the file is not read

    const LevelLayout layout = parseLevelLayout(bytes, 20);
    EXPECT_EQ(layout.initialRoom, 19);
    EXPECT_EQ(layout.residentModels, (Models{4, 0, 19}));
    ASSERT_EQ(layout.rooms.size(), 20u);
    const struct {
        std::size_t room;
        Models primary, secondary;
    } rooms[] = {
        {0, {}, {}},      {1, {1}, {2}}, {2, {}, {5}},
        {3, {3}, {4, 5}}, {4, {}, {}},   {19, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {}},
    };
    for (const auto& r : rooms) {
        EXPECT_EQ(layout.room(r.room).primaryModels, r.primary) << "room " << r.room;
        EXPECT_EQ(layout.room(r.room).secondaryModels, r.secondary) << "room " << r.room;
    }
    // The accessor returns a reference to the stored room and not a copy. Index 20 is one past the
    // last room and must throw instead of reading beyond the vector.
    EXPECT_EQ(&layout.room(19), &layout.rooms.back());
    EXPECT_TRUE(cx::test::throwsError([&] { layout.room(20); }, core::ErrorKind::InvalidArgument,
                                      "Invalid level room index"));
}

TEST(LevelLayout, AcceptsTheLargestModelCount) {
    // With 253 models the highest number is 252, or 0xFC, which stays clear of both marker bytes.
    // It is used here as initial room, resident model and room entry at once.
    LevelLayoutSpec fixture = emptyLayout(253);
    fixture.initialRoom = 252;
    fixture.residentBytes = {252};
    fixture.roomRecords[252] = {252, 0xFE, 0};
    const std::vector<std::uint8_t> bytes = writeLevelLayout(fixture);
    // The size is 253 records of 15 bytes, 3795 in all, plus 144 bytes for the rest of the layout.
    ASSERT_EQ(bytes.size(), 3939u);
    const LevelLayout layout = parseLevelLayout(bytes, 253);
    EXPECT_EQ(layout.rooms.size(), 253u);
    EXPECT_EQ(layout.room(252).primaryModels, (Models{252}));
    EXPECT_EQ(layout.residentModels, (Models{252}));
}

TEST(LevelLayout, RefusesMalformedFiles) {
    const auto layout = [](auto change) {
        // Each case starts from its own valid four-room layout, so the change passed in is its
        // sole fault.
        LevelLayoutSpec fixture = emptyLayout(4);
        change(fixture);
        return writeLevelLayout(fixture);
    };
    std::vector<std::uint8_t> short139 = writeLevelLayout(emptyLayout(4));
    short139.resize(139);
    // Losing one byte means the four room records no longer fit. That is reported as a bad model
    // count, unlike the 139-byte file, which fails while an integer is being read.
    std::vector<std::uint8_t> shortRooms = writeLevelLayout(emptyLayout(4));
    shortRooms.pop_back();

    // Counts 0 and 254 are refused even though the caller expects the same number. The expected
    // count 0x100000004 would shrink to 4 and match if it were cut to 32 bits, so the comparison
    // must keep its full width.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t expected;
        std::string message;
    } cases[] = {
        {"139 bytes", short139, 4, "Truncated level-layout integer"},
        {"count 0", layout([](auto& s) { s.modelCount = 0; }), 0, "Level-layout model count is invalid"},
        {"count 254", writeLevelLayout(emptyLayout(254)), 254, "Level-layout model count is invalid"},
        {"count one above expected", layout([](auto&) {}), 3, "Level-layout model count is invalid"},
        {"count one below expected", layout([](auto&) {}), 5, "Level-layout model count is invalid"},
        {"expected count past 32 bits", layout([](auto&) {}), 0x100000004u,
         "Level-layout model count is invalid"},
        {"room records cut short", shortRooms, 4, "Level-layout model count is invalid"},
        {"initial room equal to C", layout([](auto& s) { s.initialRoom = 4; }), 4,
         "Level-layout initial room is invalid"},
        {"initial room 2^32-1", layout([](auto& s) { s.initialRoom = 0xFFFFFFFF; }), 4,
         "Level-layout initial room is invalid"},
        {"resident marker 0xFE", layout([](auto& s) {
             // The resident models form a single list, so the marker that splits a room record is
             // an error here.
             s.residentBytes = {1, 0xFE};
         }),
         4, "Invalid resident model marker"},
        {"resident unterminated", layout([](auto& s) { s.residentBytes.assign(16, 1); }), 4,
         "Resident model list is unterminated"},
        // A bad resident entry is reported against the initial room.
        {"resident model equal to C", layout([](auto& s) {
             s.initialRoom = 3;
             s.residentBytes = {0, 4};
         }),
         4, "Level room 3 references an invalid model"},
        {"first-list model equal to C", layout([](auto& s) {
             // Valid models are 0 to 3 in these four-room files, so 4 is the first number out of
             // range.
             s.roomRecords[2] = {1, 4};
         }),
         4, "Level room 2 references an invalid model"},
        {"second-list model 0xFD", layout([](auto& s) {
             s.roomRecords[1] = {0xFE, 0xFD};
         }),
         4, "Level room 1 references an invalid model"},
        {"room of 15 models", layout([](auto& s) { s.roomRecords[3].assign(15, 0); }), 4,
         "Level room 3 is unterminated"},
        {"room of markers only", layout([](auto& s) { s.roomRecords[0].assign(15, 0xFE); }), 4,
         "Level room 0 is unterminated"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(cx::test::throwsError([&] { parseLevelLayout(c.bytes, c.expected); },
                                          core::ErrorKind::InvalidData, c.message))
            << c.name;
    }
}

TEST(LevelLayout, EmptyResidentList) {
    LevelLayoutSpec fixture = emptyLayout(1);
    // Either byte behind the terminator would be refused if it were read: 0xFE is no resident
    // marker, and 7 is out of range for one model.
    fixture.residentBytes = {0xFF, 0xFE, 7}; // nothing behind the terminator is looked at
    EXPECT_TRUE(parseLevelLayout(writeLevelLayout(fixture), 1).residentModels.empty());
}

} // namespace
} // namespace cx::game
