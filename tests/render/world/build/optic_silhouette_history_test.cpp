// The night-vision history: which records it keeps, which it draws as trails with which kind and place, and
// that a repeated guest frame changes nothing.

#include "render/world/build/optic_silhouette_history.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::platform::test {
namespace {

using Kind = OpticSilhouetteKind;

// All triangles get the same depth, so one record can be told from another by its count and its
// depth.
OpticSilhouetteList listOf(std::size_t triangles, std::uint32_t depth) {
    OpticSilhouetteList list;
    list.triangles.resize(triangles);
    for (OpticSilhouetteTriangle& t : list.triangles) {
        t.depth = depth;
    }
    return list;
}

// The keys of the trails, in drawing order, 0 for an empty trail.
std::vector<std::uint64_t> trailKeys(const OpticSilhouetteHistory& history) {
    std::vector<std::uint64_t> keys;
    for (const auto& trail : history.trails()) {
        // An empty trail has a null slot. Zero can stand for it because the trail test starts its
        // keys at 1.
        keys.push_back(trail.slot != nullptr ? trail.slot->key : 0);
    }
    return keys;
}

// Key 0 and the largest key are both stale before the first push, so neither may serve as a hidden
// mark for an empty slot.
TEST(OpticSilhouetteHistory, AFreshOrClearedHistoryIsStaleForEveryKeyAndDrawsNoTrail) {
    OpticSilhouetteHistory history;
    EXPECT_TRUE(history.isStale(0));
    EXPECT_TRUE(history.isStale(~std::uint64_t{0}));
    EXPECT_EQ(trailKeys(history), (std::vector<std::uint64_t>{0, 0, 0}));
    OpticSilhouetteList list = listOf(3, 9);
    EXPECT_TRUE(history.push(0, list));
    EXPECT_FALSE(history.isStale(0));
    history.clear();
    EXPECT_TRUE(history.isStale(0));
    EXPECT_EQ(history.totalTriangleCount(), 0u);
    EXPECT_EQ(history.writeIndex(), 0u);
    // The push above emptied the list, so it is filled again for the next one.
    list = listOf(1, 9);
    EXPECT_TRUE(history.push(5, list));
    EXPECT_TRUE(history.slots()[0].occupied);
    EXPECT_EQ(history.slots()[0].key, 5u);
}

TEST(OpticSilhouetteHistory, TheThreeRecordsBeforeTheNewestAreTheTrailsOldestFirst) {
    OpticSilhouetteHistory history;
    struct Step {
        std::uint64_t key;
        std::vector<std::uint64_t> trails; // after the push
    };
    const Step steps[]{
        {1, {0, 0, 0}}, {2, {0, 0, 1}}, {3, {0, 1, 2}}, {4, {1, 2, 3}},
        {5, {2, 3, 4}}, {6, {3, 4, 5}}, // the sixth push overwrites the first
    };
    for (const Step& step : steps) {
        // The key doubles as the triangle count, which lets the total at the end show which
        // records remain.
        OpticSilhouetteList list = listOf(static_cast<std::size_t>(step.key), 100);
        ASSERT_TRUE(history.push(step.key, list));
        EXPECT_TRUE(list.triangles.empty());
        EXPECT_EQ(trailKeys(history), step.trails) << "after key " << step.key;
    }
    // The five latest records: 2 + 3 + 4 + 5 + 6 triangles.
    EXPECT_EQ(history.totalTriangleCount(), 20u);
    // The place is the index in drawing order. trails[0] holds key 3, the earliest of the three,
    // and carries TrailNewest, while trails[2] holds key 5 and carries TrailOldest, so the kind
    // must not be read as the record's age.
    const auto trails = history.trails();
    EXPECT_EQ(trails[0].kind, Kind::TrailNewest);
    EXPECT_EQ(trails[0].place, 0u);
    EXPECT_EQ(trails[2].kind, Kind::TrailOldest);
    EXPECT_EQ(trails[2].place, 2u);
}

// A second push of the same key returns false yet still empties the caller's list. The stored
// record keeps its two triangles of depth 7, and the write index stays at 1.
TEST(OpticSilhouetteHistory, ARepeatedKeyIsDiscardedAndChangesNothing) {
    OpticSilhouetteHistory history;
    OpticSilhouetteList first = listOf(2, 7);
    ASSERT_TRUE(history.push(9, first));
    OpticSilhouetteList again = listOf(5, 8);
    EXPECT_FALSE(history.push(9, again));
    EXPECT_TRUE(again.triangles.empty());
    EXPECT_EQ(history.writeIndex(), 1u);
    EXPECT_EQ(history.totalTriangleCount(), 2u);
    EXPECT_EQ(history.slots()[0].triangles.triangles[0].depth, 7u);
}

} // namespace
} // namespace cx::platform::test
