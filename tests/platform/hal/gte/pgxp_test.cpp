/*
 * Exercises the projected vertex list, the three-entry FIFO and the step that attaches texture
 * coordinates to a triangle already in the list. Appending a vertex raises the count and sets
 * filledThisFrame; the UV step then works backwards from that count, so the three vertices must be
 * appended before it runs. The tests reach the list through a mutable reference, which lets them
 * clear the flag or force the count as other users of the list would.
 */
#include "pgxp_fixture.h"
#include "platform/hal/gte/pgxp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace cx::test {
namespace {

using Pgxp = PgxpTest;

// Tags a vertex with its number so a test can tell which append landed in which entry; a float
// holds whole numbers of this size exactly. The non-zero w separates a written entry from an
// untouched one, whose w is 0.
PGXP_ProjectedVertex numbered(std::uint32_t n) {
    PGXP_ProjectedVertex vertex;
    vertex.preciseScreenX = static_cast<float>(n);
    vertex.w = 1000.0f;
    return vertex;
}

TEST_F(Pgxp, TheListTakes65535EntriesAndIgnoresTheRest) {
    PGXP_VertexList& list = PGXP_GetVertexList();
    EXPECT_FALSE(list.filledThisFrame);
    for (std::uint32_t n = 0; n < 65535; ++n) {
        ASSERT_TRUE(PGXP_AppendProjectedVertex(numbered(n)));
    }
    EXPECT_EQ(list.count, 65535u);
    EXPECT_TRUE(list.filledThisFrame);
    EXPECT_EQ(list.entries[65534].preciseScreenX, 65534.0f);

    list.filledThisFrame = false; // a packet took its reference
    EXPECT_FALSE(PGXP_AppendProjectedVertex(numbered(99999)));
    EXPECT_EQ(list.count, 65535u);
    EXPECT_FALSE(list.filledThisFrame) << "a vertex the list refused fills nothing";
    EXPECT_EQ(list.entries[65535].w, 0.0f) << "index 0xFFFF is never written";

    PGXP_ResetFrame();
    EXPECT_EQ(list.count, 0u);
    EXPECT_FALSE(list.filledThisFrame);
    // After the reset the next append must land at index 0 again, so the tag 7 replaces the 0 left
    // by the first fill.
    ASSERT_TRUE(PGXP_AppendProjectedVertex(numbered(7)));
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].preciseScreenX, 7.0f);
}

TEST_F(Pgxp, EveryPushMovesTheFifoOnByOne) {
    // Four pushes into three entries: 1 drops out, and 2, 3, 4 remain with the newest at index 2.
    for (int n = 1; n <= 4; ++n) {
        PGXP_FifoEntry entry;
        entry.viewZ = static_cast<float>(n);
        entry.depth = static_cast<std::uint16_t>(n);
        PGXP_PushFifo(entry);
    }
    const PGXP_Fifo& fifo = PGXP_GetFifo();
    EXPECT_EQ(fifo.entries[0].viewZ, 2.0f);
    EXPECT_EQ(fifo.entries[1].viewZ, 3.0f);
    EXPECT_EQ(fifo.entries[2].viewZ, 4.0f);
    EXPECT_EQ(fifo.entries[2].depth, 4);
}

TEST_F(Pgxp, TriangleUvsGoToTheLastThreeEntriesWithFlooredAndCeiledBounds) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    using Bounds = std::array<std::uint8_t, 4>;
    struct Case {
        const char* name;
        // Interleaved as u, v for each corner in turn; the bounds are ordered minimum u, minimum
        // v, maximum u, maximum v.
        std::array<float, 6> uv;
        std::optional<Bounds> given;
        Bounds packed;
    };
    // In the first case u spans 10.2 to 40 and gives 10 and 40, while v spans 3 to 300 and gives 3
    // and 255. In the NaN case only that u is left out: its partner v, 5.5, still supplies the
    // minimum 5.
    const Case cases[] = {
        {"floor and ceiling, v clamped to 255",
         {10.2f, 3.9f, 40.0f, 3.0f, 12.0f, 300.0f},
         std::nullopt,
         {10, 3, 40, 255}},
        {"whole numbers stay", {0.0f, 255.0f, 128.0f, 64.0f, 255.0f, 0.0f}, std::nullopt, {0, 0, 255, 255}},
        {"below zero clamps to 0", {-3.5f, -0.5f, -1.0f, 0.25f, 2.5f, -7.0f}, std::nullopt, {0, 0, 3, 1}},
        {"fractions on both sides",
         {3.0001f, 254.9f, 7.5f, 100.25f, 5.0f, 200.0f},
         std::nullopt,
         {3, 100, 8, 255}},
        {"just above 254 ceils to 255",
         {254.01f, 1.0f, 200.0f, 1.0f, 100.0f, 1.0f},
         std::nullopt,
         {100, 1, 255, 1}},
        {"a NaN coordinate", {kNaN, 5.5f, 20.0f, 6.0f, 30.0f, 7.0f}, std::nullopt, {20, 5, 30, 7}},
        {"given bounds are packed as they are",
         {10.2f, 3.9f, 40.0f, 3.0f, 12.0f, 300.0f},
         Bounds{1, 2, 250, 251},
         {1, 2, 250, 251}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        // Four entries for a three-corner triangle, so entry 0 shows whether the UV step reaches
        // back too far.
        for (std::uint32_t n = 0; n < 4; ++n) {
            PGXP_AppendProjectedVertex(numbered(n));
        }
        PGXP_ApplyTriangleUVs(c.uv, c.given ? &*c.given : nullptr);
        const PGXP_VertexList& list = PGXP_GetVertexList();
        EXPECT_EQ(list.entries[0].hasUv, 0u) << "the entry before the triangle";
        EXPECT_EQ(list.entries[0].uvBounds, (Bounds{}));
        for (std::uint32_t corner = 0; corner < 3; ++corner) {
            const PGXP_ProjectedVertex& entry = list.entries[1 + corner];
            EXPECT_EQ(entry.hasUv, 1u);
            EXPECT_EQ(entry.uvBounds, c.packed);
            const float u = c.uv[2 * corner];
            // NaN never equals itself, so a stored NaN needs its own test.
            EXPECT_TRUE(entry.u == u || (std::isnan(entry.u) && std::isnan(u))) << corner;
            EXPECT_EQ(entry.v, c.uv[2 * corner + 1]) << corner;
            EXPECT_EQ(entry.preciseScreenX, static_cast<float>(1 + corner)) << "the rest of the entry stays";
        }
    }
}

TEST_F(Pgxp, TriangleUvsNeedThreeEntriesAppendedThisFrame) {
    const std::array<float, 6> uv{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    PGXP_VertexList& list = PGXP_GetVertexList();
    PGXP_AppendProjectedVertex(numbered(0));
    PGXP_AppendProjectedVertex(numbered(1));
    PGXP_ApplyTriangleUVs(uv, nullptr);
    EXPECT_EQ(list.entries[0].hasUv + list.entries[1].hasUv, 0u) << "two entries";

    PGXP_AppendProjectedVertex(numbered(2));
    // Three entries now exist, so only the cleared flag can stop the UVs.
    list.filledThisFrame = false;
    PGXP_ApplyTriangleUVs(uv, nullptr);
    EXPECT_EQ(list.entries[2].hasUv, 0u) << "the flag was cleared by a packet";

    // A count that a native pass set past the array is bounded by it.
    list.filledThisFrame = true;
    // With the count limited to 65536, the corners fall on entries 65533 to 65535, so the first
    // corner's u, 1.0, is expected at 65533.
    list.count = 70000;
    PGXP_ApplyTriangleUVs(uv, nullptr);
    EXPECT_EQ(list.entries[65535].hasUv, 1u);
    EXPECT_EQ(list.entries[65533].u, 1.0f);
}

} // namespace
} // namespace cx::test
