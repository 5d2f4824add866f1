#include "app/loop/presentation_item_cache.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::platform {
namespace {

using Items = std::vector<PresentationItem>;

// A dropped item in a slot, told apart from another in the same slot by its item id.
PresentationItem item(std::uint8_t slot, std::uint16_t itemId) {
    PresentationItem item;
    item.slot = slot;
    item.itemId = itemId;
    return item;
}

constexpr std::uint32_t bit(std::uint32_t index) {
    return 1u << index;
}

Items merged(PresentationItemCache& cache, std::uint64_t serial, std::uint32_t mask, Items items) {
    cache.merge(serial, mask, items);
    return items;
}

TEST(PresentationItemCache, KeepsTheIndicesItHasSlotsForInIndexOrder) {
    PresentationItemCache cache;
    // Out of order, one index past the slots, and index 4 twice: the later record wins.
    const Items out = merged(cache, 1, 0, {item(29, 7), item(30, 8), item(4, 1), item(0, 2), item(4, 3)});
    EXPECT_EQ(out, (Items{item(0, 2), item(4, 3), item(29, 7)}));
}

TEST(PresentationItemCache, AMissingItemIsHeldOneSerialWhileTheFrameStillFlagsIt) {
    struct Case {
        const char* name;
        std::uint32_t maskAtSerial2;
        std::uint32_t maskAtSerial3;
        Items atSerial2;
        Items atSerial3;
    };
    const Case cases[] = {
        {"flagged, missing for one serial", bit(5), bit(5), {item(5, 10)}, {}},
        {"not flagged", 0, 0, {}, {}},
        {"flagged by another bit", bit(6), bit(6), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentationItemCache cache;
        ASSERT_EQ(merged(cache, 1, bit(5), {item(5, 10)}), Items{item(5, 10)});
        EXPECT_EQ(merged(cache, 2, c.maskAtSerial2, {}), c.atSerial2);
        EXPECT_EQ(merged(cache, 3, c.maskAtSerial3, {}), c.atSerial3);
    }

    // Back after one missing serial: the new record is kept, and the hold starts again from it.
    PresentationItemCache cache;
    merged(cache, 1, bit(5), {item(5, 10)});
    merged(cache, 2, bit(5), {});
    EXPECT_EQ(merged(cache, 3, bit(5), {item(5, 11)}), Items{item(5, 11)});
    EXPECT_EQ(merged(cache, 4, bit(5), {}), Items{item(5, 11)});
    EXPECT_EQ(merged(cache, 5, bit(5), {}), Items{});
    // A cleared slot stays cleared: the mask alone never brings an item back.
    EXPECT_EQ(merged(cache, 6, bit(5), {}), Items{});
}

TEST(PresentationItemCache, AnItemSkippedOverTwoSerialsIsNotHeld) {
    PresentationItemCache cache;
    merged(cache, 1, bit(3), {item(3, 1)});
    // The snapshot serial jumped (a restore captured in between): the item was last seen two serials ago.
    EXPECT_EQ(merged(cache, 3, bit(3), {}), Items{});
}

TEST(PresentationItemCache, AnEarlierSerialOrAResetStartsAfresh) {
    {
        PresentationItemCache cache;
        merged(cache, 5, bit(2), {item(2, 9)});
        // Serial 4 is below the last one: the slots are cleared before the merge, so nothing is held.
        EXPECT_EQ(merged(cache, 4, bit(2), {}), Items{});
        // The cache took serial 4 as its own: serial 5 is one later and holds what 4 brings.
        merged(cache, 4, bit(1), {item(1, 3)});
        EXPECT_EQ(merged(cache, 5, bit(1), {}), Items{item(1, 3)});
    }
    {
        // The same serial again is no restart: the frame was merged twice.
        PresentationItemCache cache;
        merged(cache, 5, bit(2), {item(2, 9)});
        EXPECT_EQ(merged(cache, 5, bit(2), {}), Items{item(2, 9)});
    }
    {
        PresentationItemCache cache;
        merged(cache, 5, bit(2), {item(2, 9)});
        cache.reset();
        EXPECT_EQ(merged(cache, 6, bit(2), {}), Items{});
        // After a reset a low serial is a first merge, not a restart.
        merged(cache, 1, bit(7), {item(7, 4)});
        EXPECT_EQ(merged(cache, 2, bit(7), {}), Items{item(7, 4)});
    }
}

TEST(PresentationItemCache, MergesAfterTheFirstKeepTheListsStorage) {
    PresentationItemCache cache;
    Items items;
    cache.merge(1, 0, items);
    const PresentationItem* storage = items.data();
    const std::size_t capacity = items.capacity();
    ASSERT_GE(capacity, PresentationItemCache::kSlotCount);

    for (std::uint64_t serial = 2; serial < 40; ++serial) {
        items.clear();
        // From nothing to all thirty slots and back, so the list would grow if it were not reserved.
        const std::uint32_t count = static_cast<std::uint32_t>(serial % 31);
        for (std::uint32_t i = 0; i < count; ++i) {
            items.push_back(item(static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(serial)));
        }
        cache.merge(serial, ~0u, items);
        ASSERT_EQ(items.data(), storage) << "serial " << serial;
        ASSERT_EQ(items.capacity(), capacity);
    }
}

} // namespace
} // namespace cx::platform
