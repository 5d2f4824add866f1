// The guest's own primitives put back into the native picture, against what the frame does with them anyway.
//
// BM_ReemitGuestPrimitives draws 512 unanchored guest sprites and 512 guest lines (the presentation frame's
// bounds) into a cleared guest primitive table, against parsing the packets of the same pass into the vertex
// batch: the re-emission should cost at most as much as that parse ("guest primitives/parse"). BM_PlaceChains
// places 160 line chains of 10 segments each (the chain table's bound), against transforming every segment's
// two end points through a chain's similarity transform bare ("chains/transform"): at most three times. The
// timed loops must allocate nothing.
//
// No GL context: the parser calls GL only to flush a full batch, and one pass's packets stay below it.
#include "allocation_counter.h"
#include "game/mission/mission_package.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "render/models/stand_in/stand_in_model_drawing.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/passes/guest_primitives.h"
#include "support/session/synthetic_mission.h"
#include "timed_comparison.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace cx::platform;

constexpr std::size_t kSprites = 512;
constexpr std::size_t kLines = 512;
constexpr std::size_t kChains = 160;
constexpr std::int16_t kSegments = 10;

constexpr std::uint32_t xy(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint16_t>(x) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16;
}

// A synthetic level's session and a frame of guest records, its tables and a locked store.
struct Scene {
    cx::game::MissionPackage package = cx::test::SyntheticMission(1, 3).package();
    std::unique_ptr<cx::game::GameplaySession> session =
        std::make_unique<cx::game::GameplaySession>(package, false);
    cx::game::MissionTextureResidency residency{package};
    cx::game::ActorAnimationCatalog catalogue;
    std::unique_ptr<ModelDrawing> drawing = makeStandInModelDrawing();
    RenderSnapshot snapshot;
    cx::math::GteMatrix camera;
    std::unique_ptr<WorldOrderingTables> tables = std::make_unique<WorldOrderingTables>();
    std::unique_ptr<WorldPacketStore> store = std::make_unique<WorldPacketStore>();
    WorldFrameStats stats;

    Scene() {
        snapshot.camera = {.eye = {0, 0, 0}, .target = {0, 0, 1000}};
        snapshot.guestCamera = snapshot.camera;
        for (std::size_t i = 0; i < kSprites; ++i) {
            cx::game::LegacyEffectRecord r;
            r.guestAddress = static_cast<std::uint32_t>(0x80100000 + 68 * i);
            r.value4 = static_cast<std::int16_t>(i % 300 - 150);
            r.value6 = static_cast<std::int16_t>(i % 200 - 100);
            r.word8 = 16;
            r.word10 = 16;
            r.kind = static_cast<std::uint16_t>(i % 32);
            r.word28 = 4096;
            r.word30 = 4096;
            r.word32 = static_cast<std::uint32_t>(i % 3 == 0 ? 360 * 512 : 0); // a third rotate
            r.word36 = static_cast<std::uint32_t>(i * 7 % 4096);
            snapshot.guestEffectRecords.push_back(r);
        }
        for (std::size_t i = 0; i < kLines; ++i) {
            cx::game::LegacyMarkerRecord line;
            line.word0 = i % 2 == 0 ? 0x50000000u : 0;
            line.halves4 = xy(static_cast<std::int32_t>(i % 100), 0);
            line.halves8 = xy(static_cast<std::int32_t>(i % 100 + 40), 30);
            snapshot.guestEffectPoints.push_back(line);
        }
        store->retailGuestSprites.reserve(kSprites);
        store->retailGuestLines.reserve(kLines);
        store->retailGuestLineModes.reserve(kLines);
        camera = buildGteCameraMatrix(snapshot.camera);
        PGXP_ResetFrame();
        registerPreciseCamera(&camera, snapshot.camera);
        worldNearDistance = 34.0;
    }

    void draw() {
        store->beginFrame();
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        Hal_ClearOrderingTableReverse(tables->guestPrimitive.data());
        PGXP_GetVertexList().count = 0;
        drawRetailGuestPrimitives({.session = *session,
                                   .residency = residency,
                                   .snapshot = snapshot,
                                   .catalogue = catalogue,
                                   .cameraSprites = {},
                                   .cameraPrimitives = {},
                                   .camera = camera,
                                   .tables = *tables,
                                   .store = *store,
                                   .stats = stats,
                                   .drawing = *drawing});
    }
};

Scene& scene() {
    static Scene entry;
    return entry;
}

void BM_ReemitGuestPrimitives(benchmark::State& state) {
    Scene& s = scene();
    GR_ResetDrawEnv(320, 240);
    GR_ResetDisplayEnv(320, 240);
    GR_Batch().singlePrimitive = 0;
    // The packets the baseline parses: one pass's, left in place.
    s.draw();
    if (s.store->retailGuestSprites.size() != kSprites || s.store->retailGuestLines.size() != kLines) {
        state.SkipWithError("the pass did not draw every record");
        return;
    }
    auto parsed = std::make_unique<WorldOrderingTables::Table>(s.tables->guestPrimitive);
    // The work relinks into its own store and table: the parsed packets stay where the copy points.
    auto work = std::make_unique<Scene>();
    cx::bench::timeAgainst(
        state, "guest primitives/parse", 8, [&] { work->draw(); },
        [&] {
            GR_ResetBatch();
            ParsePrimitivesLinkedList(&(*parsed)[kOrderingTableEntries - 1], false);
        });
    state.SetItemsProcessed(state.iterations() * (kSprites + kLines));
}
BENCHMARK(BM_ReemitGuestPrimitives)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PlaceChains(benchmark::State& state) {
    std::vector<LegacyRawPrimitiveRecord> records;
    for (std::size_t c = 0; c < kChains; ++c) {
        for (std::int16_t i = 0; i < kSegments; ++i) {
            LegacyRawPrimitiveRecord r;
            r.wordCount = 4;
            r.command = 0x50;
            r.word4 = 100;
            const auto y = static_cast<std::int32_t>(c % 200 - 100);
            r.words = {0x50000000u, xy(10 * i - 100, y), 0, xy(10 * i - 90, y + 3), 0, 0, 0};
            r.controller = static_cast<std::int16_t>(c);
            r.chainIndex = i;
            r.chainLength = kSegments;
            records.push_back(r);
        }
    }
    RenderSnapshot snapshot;
    const GuestLineChainPlacement p{.guestStartX = 10,
                                    .guestStartY = 5,
                                    .nativeStartX = 30,
                                    .nativeStartY = 7,
                                    .cosScale = 0.8,
                                    .sinScale = 0.1};
    volatile double sink = 0;
    cx::bench::timeAgainst(
        state, "chains/transform", 1,
        [&] {
            const GuestLineChainTable table =
                placeGuestLineChains(snapshot, std::nullopt, std::nullopt, records);
            benchmark::DoNotOptimize(table.count);
        },
        [&] {
            double acc = 0;
            for (const LegacyRawPrimitiveRecord& r : records) {
                for (const std::uint32_t word : {r.words[1], r.words[3]}) {
                    const double gx = static_cast<std::int16_t>(word & 0xFFFF) + 192.0 - p.guestStartX;
                    const double gy = static_cast<std::int16_t>(word >> 16) + 120.0 - p.guestStartY;
                    acc += p.nativeStartX + p.cosScale * gx - p.sinScale * gy;
                    acc += p.nativeStartY + p.sinScale * gx + p.cosScale * gy;
                }
            }
            sink = sink + acc;
        });
    state.SetItemsProcessed(state.iterations() * kChains);
}
BENCHMARK(BM_PlaceChains)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
