/*
 * Checks how a reverse-cleared ordering table is walked into the vertex batch, and how single
 * primitives share that batch. Tests clear a table, link packets behind its entries, then parse or
 * draw from table.head() and read the outcome from GR_Batch(). The fixture empties the batch
 * before each test, so the vertex and split counts are absolute.
 */
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "submission_fixture.h"
#include "support/render/packet_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace cx::test {
namespace {

using OrderingTableTest = SubmissionTest;

// Gives one value per vertex in batch order, so a flat triangle shows up as three equal reds and
// the sequence reveals the drawing order.
std::vector<std::uint8_t> redsOfBatch() {
    std::vector<std::uint8_t> reds;
    const GR_VertexBatch& batch = GR_Batch();
    for (int index = 0; index < batch.vertexCount; ++index) {
        reds.push_back(batch.vertices[static_cast<std::size_t>(index)].colour[0]);
    }
    return reds;
}

TEST_F(OrderingTableTest, ReverseClearLinksEveryEntryToTheOneBelowAndLeavesReferencesAlone) {
    OrderingTable table;
    // Dirty values go in first, so the zeroes checked later must come from the clear; each entry's
    // own index as its reference would expose a stray write.
    for (int entry = 0; entry < kOrderingTableEntries; ++entry) {
        table[entry].length = 7;
        table[entry].spare = 1;
        table[entry].preciseReference = static_cast<std::uint16_t>(entry);
    }
    Hal_ClearOrderingTableReverse(table.data());

    // Entry 0 ends the chain, which is why the loop below skips its link check.
    EXPECT_EQ(nextTag(table[0]), &Hal_PacketTerminator);
    for (int entry = 0; entry < kOrderingTableEntries; ++entry) {
        if (entry > 0) {
            ASSERT_EQ(nextTag(table[entry]), &table[entry - 1]) << entry;
        }
        ASSERT_EQ(table[entry].length, 0) << entry;
        ASSERT_EQ(table[entry].spare, 0) << entry;
        ASSERT_EQ(table[entry].preciseReference, entry) << entry;
    }
}

TEST_F(OrderingTableTest, ClearedTableParsesToNothing) {
    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    // Cleared entries have length 0 and serve only as links, so walking them opens no split.
    ParsePrimitivesLinkedList(table.head(), false);
    EXPECT_EQ(GR_Batch().vertexCount, 0);
    EXPECT_EQ(GR_Batch().splitCount, 0);
}

TEST_F(OrderingTableTest, HigherEntriesAreDrawnFirstAndLaterInsertsFirstWithinAnEntry) {
    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    auto low = flatTriangle({3, 0, 0}, {0, 0}, {10, 0}, {0, 10});
    auto high = flatTriangle({10, 0, 0}, {0, 0}, {10, 0}, {0, 10});
    auto highLater = flatTriangle({11, 0, 0}, {0, 0}, {10, 0}, {0, 10});
    // The walk runs from entry 10 down to 3, and highLater lands ahead of high, giving reds 11,
    // 10, 3.
    linkBehind(table[3], low);
    linkBehind(table[10], high);
    linkBehind(table[10], highLater);

    ParsePrimitivesLinkedList(table.head(), false);
    EXPECT_EQ(redsOfBatch(), (std::vector<std::uint8_t>{11, 11, 11, 10, 10, 10, 3, 3, 3}));
}

TEST_F(OrderingTableTest, DrawingATableDrawsSinglePrimitivesQueuedBeforeIt) {
    auto single = flatTriangle({1, 2, 3}, {0, 0}, {10, 0}, {0, 10});
    Hal_DrawPrimitive(&single.tag);
    ASSERT_EQ(GR_Batch().vertexCount, 3);

    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    // The cleared table adds no vertices, so the count falling from 3 to 0 shows that the queued
    // triangle was flushed.
    Hal_DrawOrderingTable(table.head());
    EXPECT_EQ(GR_Batch().vertexCount, 0);
    EXPECT_EQ(GR_Batch().splitCount, 0);
}

TEST_F(OrderingTableTest, SinglePrimitiveIsQueuedWithoutPreciseVerticesAndNullIsIgnored) {
    auto single = flatTriangle({1, 2, 3}, {0, 0}, {10, 0}, {0, 10});
    single.tag.preciseReference = 3;
    Hal_DrawPrimitive(&single.tag);
    // Coming after the valid call, a null that queued or flushed anything would disturb the counts
    // below.
    Hal_DrawPrimitive(nullptr);

    EXPECT_EQ(single.tag.preciseReference, kPacketNoPreciseVertex);
    EXPECT_EQ(GR_Batch().vertexCount, 3);
    ASSERT_EQ(GR_Batch().splitCount, 1);
    // Splits are counted from 1, so the first real one is splits[1].
    EXPECT_EQ(GR_Batch().splits[1].stencilMode, kGR_StencilSinglePrimitive);
    EXPECT_EQ(GR_Batch().splits[1].vertexCount, 3);
}

// The largest primitive adds six vertices, so a single packet flushes the batch first once it could overflow.
TEST_F(OrderingTableTest, SinglePrimitiveFlushesAFullBatchFirst) {
    struct Case {
        int queued;
        int afterwards;
    };
    // The check reserves six vertices although a triangle adds three: 65517 + 6 = 65523 still fits
    // and ends at 65520, while 65518 + 6 = 65524 flushes, leaving only the new 3.
    for (const Case& c : {Case{65517, 65520}, Case{65518, 3}}) {
        // The previous case leaves its vertices queued, so each one needs its own reset.
        GR_ResetBatch();
        AddSplit(false, false, kGR_FilterNone);
        ASSERT_NE(GR_AddVertices(c.queued), nullptr);
        auto single = flatTriangle({1, 2, 3}, {0, 0}, {10, 0}, {0, 10});
        Hal_DrawPrimitive(&single.tag);
        EXPECT_EQ(GR_Batch().vertexCount, c.afterwards) << c.queued;
        // The last vertex carries the new triangle's red, so it was written after any flush, not
        // lost with it.
        EXPECT_EQ(GR_Batch().vertices[static_cast<std::size_t>(c.afterwards - 1)].colour[0], 1) << c.queued;
    }
}

} // namespace
} // namespace cx::test
