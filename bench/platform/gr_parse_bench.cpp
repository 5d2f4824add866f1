// A frame's worth of packets parsed into the vertex batch: 10,000 Gouraud textured quads, 10,000 flat textured
// triangles and 2,000 free-size sprites in ordering tables, against a memcpy of the same tag and packet bytes
// (packets and table entries). The parse may cost at most 20 times the copy. The packets are linked at random
// depths, as a frame sorts them (argument 1), or in the order they lie in memory (argument 0), which shows what
// the walk's cache misses cost.
//
// No GL context: the parser calls GL only to flush a full batch, so the packets are split over two tables of
// 51,000 vertices each, below the flush threshold, and the batch is reset before each table. The timed loops
// must not allocate.
#include "allocation_counter.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/render/parse/packets.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "support/render/packet_builder.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

namespace {

using cx::test::OrderingTable;

constexpr int kQuads = 10000;
constexpr int kTriangles = 10000;
constexpr int kSprites = 2000;
constexpr int kTables = 2;
// Per table: 6 vertices a quad and a sprite, 3 a triangle.
constexpr int kVerticesPerTable = (6 * kQuads + 3 * kTriangles + 6 * kSprites) / kTables;
static_assert(kVerticesPerTable < kGR_BatchFlushThreshold, "a table must never fill the batch to a flush");

// A 4-bit page at VRAM (320, 0) and a CLUT at (0, 480), shared by every packet so that they form one split.
constexpr std::uint16_t kTexturePage = 5;
constexpr std::uint16_t kClut = 480 * 64;

// A fixed linear congruential sequence: the same workload every run.
struct Sequence {
    std::uint32_t state = 12345;
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
    float coordinate(std::uint32_t bound) { return static_cast<float>(next(bound)); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next(256)); }
};

struct Workload {
    std::vector<GouraudTexturedQuadPacket> quads = std::vector<GouraudTexturedQuadPacket>(kQuads);
    std::vector<FlatTexturedTrianglePacket> triangles = std::vector<FlatTexturedTrianglePacket>(kTriangles);
    std::vector<SpritePacket> sprites = std::vector<SpritePacket>(kSprites);
    std::vector<OrderingTable> tables = std::vector<OrderingTable>(kTables);

    explicit Workload(bool randomDepths) {
        Sequence random;
        for (OrderingTable& table : tables) {
            Hal_ClearOrderingTableReverse(table.data());
        }
        // Packet i goes into table i % 2, behind a random entry; or, for memory order, every packet behind the
        // entry below the head (each kind linked last to first, the sprites first, so that the walk meets them in
        // memory order).
        const auto link = [&](int i, auto& packet) {
            const int entry = randomDepths ? static_cast<int>(random.next(kOrderingTableEntries - 1))
                                           : kOrderingTableEntries - 2;
            cx::test::linkBehind(tables[static_cast<std::size_t>(i % kTables)][entry], packet);
        };
        for (int i = 0; i < kQuads; ++i) {
            GouraudTexturedQuadPacket& p = quads[static_cast<std::size_t>(i)];
            p.tag = cx::test::packetTag(kGouraudTexturedQuadWords);
            p.code = 0x3C;
            const float x = random.coordinate(300);
            const float y = random.coordinate(220);
            cx::test::setPosition(p.x0, p.y0, {x, y});
            cx::test::setPosition(p.x1, p.y1, {x + 16.5f, y + 1.25f});
            cx::test::setPosition(p.x2, p.y2, {x - 0.75f, y + 15.0f});
            cx::test::setPosition(p.x3, p.y3, {x + 17.0f, y + 16.5f});
            p.r0 = p.r1 = p.r2 = p.r3 = random.byte();
            p.g0 = p.g1 = p.g2 = p.g3 = random.byte();
            p.b0 = p.b1 = p.b2 = p.b3 = random.byte();
            p.u0 = p.u2 = random.byte() / 2;
            p.v0 = p.v1 = random.byte() / 2;
            p.u1 = p.u3 = static_cast<std::uint8_t>(p.u0 + 32);
            p.v2 = p.v3 = static_cast<std::uint8_t>(p.v0 + 32);
            p.clut = kClut;
            p.tpage = kTexturePage;
        }
        for (int i = 0; i < kTriangles; ++i) {
            FlatTexturedTrianglePacket& p = triangles[static_cast<std::size_t>(i)];
            p.tag = cx::test::packetTag(kFlatTexturedTriangleWords);
            cx::test::setColour(p, {random.byte(), random.byte(), random.byte()}, 0x24);
            const float x = random.coordinate(300);
            const float y = random.coordinate(220);
            cx::test::setPosition(p.x0, p.y0, {x, y});
            cx::test::setPosition(p.x1, p.y1, {x + 12.25f, y + 3.5f});
            cx::test::setPosition(p.x2, p.y2, {x + 2.0f, y + 14.75f});
            p.u0 = random.byte() / 2;
            p.v0 = random.byte() / 2;
            p.u1 = static_cast<std::uint8_t>(p.u0 + 24);
            p.v1 = p.v0;
            p.u2 = p.u0;
            p.v2 = static_cast<std::uint8_t>(p.v0 + 24);
            p.clut = kClut;
            p.tpage = kTexturePage;
        }
        for (int i = 0; i < kSprites; ++i) {
            SpritePacket& p = sprites[static_cast<std::size_t>(i)];
            p.tag = cx::test::packetTag(4);
            cx::test::setColour(p, {0x80, 0x80, 0x80}, 0x64);
            cx::test::setPosition(p.x0, p.y0, {random.coordinate(300), random.coordinate(220)});
            p.u0 = random.byte() / 2;
            p.v0 = random.byte() / 2;
            p.clut = kClut;
            cx::test::setPosition(p.w, p.h, {20.0f, 12.0f});
        }
        for (int i = kSprites - 1; i >= 0; --i) {
            link(i, sprites[static_cast<std::size_t>(i)]);
        }
        for (int i = kTriangles - 1; i >= 0; --i) {
            link(i, triangles[static_cast<std::size_t>(i)]);
        }
        for (int i = kQuads - 1; i >= 0; --i) {
            link(i, quads[static_cast<std::size_t>(i)]);
        }
    }

    // Every tag and packet byte, in the order they lie in memory.
    std::vector<std::span<const std::byte>> regions() const {
        std::vector<std::span<const std::byte>> out{std::as_bytes(std::span(quads)),
                                                        std::as_bytes(std::span(triangles)),
                                                        std::as_bytes(std::span(sprites))};
        for (const OrderingTable& table : tables) {
            out.push_back(std::as_bytes(std::span(*table.entries)));
        }
        return out;
    }
};

Workload& workload(bool randomDepths) {
    static Workload sorted(true);
    static Workload inMemoryOrder(false);
    return randomDepths ? sorted : inMemoryOrder;
}

void prepare() {
    GR_ResetDrawEnv(320, 240);
    GR_ResetDisplayEnv(320, 240);
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 0;
}

void BM_ParseOrderingTables(benchmark::State& state) {
    Workload& work = workload(state.range(0) != 0);
    prepare();
    // Outside the timed loop: each table fills the batch with all its vertices, so none was dropped or flushed.
    for (OrderingTable& table : work.tables) {
        GR_ResetBatch();
        ParsePrimitivesLinkedList(table.head(), false);
        if (GR_Batch().vertexCount != kVerticesPerTable) {
            state.SkipWithError("a table did not parse into the expected vertices");
            return;
        }
    }
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        for (OrderingTable& table : work.tables) {
            GR_ResetBatch();
            ParsePrimitivesLinkedList(table.head(), false);
        }
        benchmark::DoNotOptimize(GR_Batch().vertexCount);
        benchmark::ClobberMemory();
    }
    cx::bench::reportAllocations(state, before);
    state.counters["splits"] = GR_Batch().splitCount;
    state.SetItemsProcessed(state.iterations() * (kQuads + kTriangles + kSprites));
}
BENCHMARK(BM_ParseOrderingTables)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_CopyPacketBytes(benchmark::State& state) {
    const std::vector<std::span<const std::byte>> regions = workload(true).regions();
    std::size_t bytes = 0;
    for (const auto& region : regions) {
        bytes += region.size();
    }
    std::vector<std::byte> destination(bytes);
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        std::byte* out = destination.data();
        for (const auto& region : regions) {
            std::memcpy(out, region.data(), region.size());
            out += region.size();
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    cx::bench::reportAllocations(state, before);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * (kQuads + kTriangles + kSprites));
}
BENCHMARK(BM_CopyPacketBytes)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
