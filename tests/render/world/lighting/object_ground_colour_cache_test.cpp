/*
 * Checks when a cache of ground-colour entries, one per object slot, may carry its entries over
 * from one frame to the next. Each beginFrame call passes the current room, the ordered list of
 * visible rooms and the object count; entries survive only if all three match the previous call,
 * and otherwise every slot comes back as a default entry. The tests fill slots through entries()
 * between two such calls and compare the result.
 */
#include "render/world/lighting/object_ground_colour_cache.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <span>

namespace cx::platform::test {
namespace {

// An entry as the ground-colour computation leaves it after finding a floor under an object.
GroundColourCacheEntry sampledEntry() {
    GroundColourCacheEntry entry;
    entry.placement.m[0][0] = entry.placement.m[1][1] = entry.placement.m[2][2] = 4096;
    entry.placement.t[0] = 1200;
    entry.room = 3;
    entry.mesh = 2;
    entry.polygon = 17;
    entry.vertexSlots = {1, 3, 2};
    entry.found = 1;
    entry.valid = 1;
    return entry;
}

TEST(ObjectGroundColourCache, SamplesLastWhileTheRoomsAndObjectSlotsStay) {
    constexpr std::array<std::uint16_t, 3> kRooms{3, 4, 9};
    constexpr std::array<std::uint16_t, 3> kReordered{4, 3, 9};
    constexpr std::array<std::uint16_t, 2> kFewer{3, 4};
    const struct {
        const char* name;
        std::uint16_t room;
        std::span<const std::uint16_t> rooms;
        std::uint64_t objects;
        bool kept;
    } cases[] = {
        {"the same rooms and slots", 3, kRooms, 5, true},
        {"another room", 4, kRooms, 5, false},
        {"the visible rooms reordered", 3, kReordered, 5, false},
        {"a visible room less", 3, kFewer, 5, false},
        {"more object slots", 3, kRooms, 6, false},
        {"fewer object slots", 3, kRooms, 2, false},
        {"no object slots", 3, kRooms, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectGroundColourCache cache;
        cache.beginFrame(3, kRooms, 5);
        // Fatal on a wrong size, because slots 1 and 4 are written by index further down.
        ASSERT_EQ(cache.entries().size(), 5u);
        for (const GroundColourCacheEntry& entry : cache.entries()) {
            EXPECT_EQ(entry, GroundColourCacheEntry{});
        }
        // Slot 4 is the last of the five, while slot 1 also exists when the count drops to 2. That
        // case therefore shows that a remaining slot is cleared, not just that the list is cut
        // short.
        cache.entries()[1] = sampledEntry();
        cache.entries()[4] = sampledEntry();

        cache.beginFrame(c.room, c.rooms, c.objects);
        ASSERT_EQ(cache.entries().size(), c.objects);
        for (std::size_t i = 0; i < c.objects; ++i) {
            // Even in the kept case the slots never filled must still hold the default entry.
            const bool sampled = c.kept && (i == 1 || i == 4);
            EXPECT_EQ(cache.entries()[i], sampled ? sampledEntry() : GroundColourCacheEntry{})
                << "entry " << i;
        }
    }
}

TEST(ObjectGroundColourCache, ANewCacheStartsWithNoSampleEvenForRoomZeroAndNoRooms) {
    // Room 0 with an empty list is what a new cache holds: its slots still need entries.
    ObjectGroundColourCache cache;
    cache.beginFrame(0, {}, 3);
    ASSERT_EQ(cache.entries().size(), 3u);
    EXPECT_EQ(cache.entries()[2], GroundColourCacheEntry{});
}

} // namespace
} // namespace cx::platform::test
