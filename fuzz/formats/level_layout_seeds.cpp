// Level layouts, each with the model count in the first byte (the target takes it as the expected count):
// one room, rooms with secondary lists and full records, and the largest count of 253.
#include "seeds.h"
#include "support/writers/level_layout_writer.h"

namespace {

std::vector<std::uint8_t> layout(const cx::test::LevelLayoutSpec& spec) {
    std::vector<std::uint8_t> bytes = cx::test::writeLevelLayout(spec);
    bytes[0] = static_cast<std::uint8_t>(spec.modelCount);
    return bytes;
}

} // namespace

CX_FUZZ_SEEDS(level_layout_fuzz) {
    cx::test::LevelLayoutSpec one;
    one.residentBytes = {0};
    one.roomRecords = {{0}};
    seeds.add("one-room", layout(one));

    cx::test::LevelLayoutSpec five;
    five.modelCount = 5;
    five.initialRoom = 2;
    five.residentBytes = {4, 3};
    five.roomRecords = {
        {0, 1, 0xFE, 2},
        {},
        {0xFE, 4, 3},
        {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 0xFE}, // fourteen bytes, then the end marker
        {4},
    };
    seeds.add("secondary-lists", layout(five));

    // Fifteen resident entries (the sixteenth byte ends the list) and 253 rooms.
    cx::test::LevelLayoutSpec largest;
    largest.modelCount = 253;
    largest.initialRoom = 252;
    for (std::uint8_t i = 0; i < 15; ++i) {
        largest.residentBytes.push_back(static_cast<std::uint8_t>(i * 16));
    }
    for (int room = 0; room < 253; ++room) {
        largest.roomRecords.push_back(
            {static_cast<std::uint8_t>(room), 0xFE, static_cast<std::uint8_t>(252 - room)});
    }
    seeds.add("253-rooms", layout(largest));
}
