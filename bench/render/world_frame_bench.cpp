// A presented frame of the running mission: the world build of the retail-shaped mission's scene, and the
// whole frame around it.
//
// BM_WorldBuildSteady builds the scene's tables in frames that keep the frame key, as every presented frame
// between two guest steps does: the frame lighting, the lighting caches, the terrain of the visible rooms (from
// its lighting cache) and the passes, with the recording model drawing standing in for the model and effect
// drawing. "build/parse" is that over parsing the tables it built into the vertex batch, the least the frame
// renderer does with them, and should stay at or below 1.5. BM_WorldBuildKeyChange builds frames whose key
// changed (the count and reservation run again, into buffers already big enough) against the steady build:
// "key change/steady", at most 3. No build may allocate once the store, the caches and the lighting have grown.
//
// BM_WholeFrame is the frame renderer's whole frame of the same scene into a 640 x 480 target (render and the
// GL flush, no swap) against one runFrame of the mission with retail-size guest frames: "frame/runFrame" should
// stay at or below 1, and "cpu/runFrame", the renderer's CPU work up to its first table draw, at or below 0.1.
// A steady frame allocates nothing.
//
// Each case is one function over the shared Scene; a new case adds its function and its BENCHMARK line.
#include "allocation_counter.h"
#include "app/loop/render/mission_frame_renderer.h"
#include "gl_platform.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/pages/vlf_texture_map.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/snapshot/render_snapshot.h"
#include "retail_mission_play.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/retail_shaped_session.h"
#include "timed_comparison.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <epoxy/gl.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using cx::platform::WorldFrameStats;

// The gameplay steps played before the frame is captured: the actors have moved and the lists have grown.
constexpr std::uint32_t kStepsBeforeCapture = 12;

// The retail-shaped mission at a gameplay frame, with everything the frame renderer keeps for it.
struct Scene {
    std::unique_ptr<cx::test::RetailShapedPackage> mission;
    std::unique_ptr<cx::game::GameplaySession> session;
    std::unique_ptr<cx::game::MissionTextureResidency> residency;
    std::unique_ptr<cx::game::CombatEffectTextures> combat;
    cx::game::ActorAnimationCatalog catalogue;
    cx::platform::RenderSnapshot snapshot;
    cx::math::GteMatrix camera{};
    std::vector<std::uint16_t> visibleRooms;
    std::unique_ptr<cx::platform::WorldOrderingTables> tables = std::make_unique<cx::platform::WorldOrderingTables>();
    std::unique_ptr<cx::platform::WorldPacketStore> store = std::make_unique<cx::platform::WorldPacketStore>();
    cx::platform::OpticSilhouetteHistory history;
    cx::platform::FrameLightingState lighting;
    cx::platform::WorldLightingCache terrainCache;
    cx::platform::ObjectGroundColourCache groundColours;
    cx::test::RecordingModelDrawing drawing;
    std::string error; // empty when the scene was set up

    Scene() {
        mission = std::make_unique<cx::test::RetailShapedPackage>(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
        session = cx::bench::startRetailPlaying(mission->package(), 0);
        if (!session) {
            error = "the retail-shaped mission did not reach gameplay";
            return;
        }
        for (std::uint32_t i = 0; i < kStepsBeforeCapture; ++i) {
            if (!session->update({})) {
                error = "a gameplay step was not due";
                return;
            }
            session->runGuestUpdate();
            session->finishGuestUpdate();
        }
        cx::platform::captureRenderSnapshot(*session, snapshot, 1);
        residency = std::make_unique<cx::game::MissionTextureResidency>(mission->package());
        residency->updateForScene(*session, {}, {}, {});
        combat = std::make_unique<cx::game::CombatEffectTextures>(mission->package());
        const auto active = session->activeWorldModels();
        visibleRooms.assign(active.begin(), active.end());

        // The frame-wide settings the frame renderer makes before the build.
        cx::platform::worldNearDistance = 34.0;
        cx::platform::depthCueParameters = {};
        cx::platform::gHasGuestFrame = snapshot.hasGuestFrame ? 1 : 0;
        PGXP_ResetFrame();
        camera = cx::platform::buildGteCameraMatrix(snapshot.camera);
        cx::platform::registerPreciseCamera(&camera, snapshot.camera);
    }

    cx::platform::WorldBuildInputs inputs() {
        return {.session = *session,
                .visibleRooms = visibleRooms,
                .residency = *residency,
                .combatTextures = *combat,
                .catalogue = catalogue,
                .latestSnapshot = snapshot,
                .snapshot = snapshot,
                .camera = camera,
                .tables = *tables,
                .opticHistory = history,
                .frameLighting = lighting,
                .terrainLighting = terrainCache,
                .groundColours = groundColours,
                .store = *store,
                .vlfTexturePageMask = cx::game::gVlfTexturePageMask};
    }

    WorldFrameStats build(bool statistics = false) {
        drawing.clearCalls(); // the recording keeps its storage
        // A frame's precise vertices are the frame's: the list starts empty each frame.
        PGXP_GetVertexList().count = 0;
        cx::platform::WorldBuildInputs in = inputs();
        in.statistics = statistics;
        return cx::platform::buildWorldOrderingTables(in, drawing);
    }

    // What the frame renderer does with the tables at the least: each parsed into the vertex batch.
    void parse() {
        for (auto* table : {&tables->main, &tables->shadow, &tables->guestPrimitive, &tables->effect}) {
            GR_ResetBatch();
            ParsePrimitivesLinkedList(&(*table)[kOrderingTableEntries - 1], false);
        }
        benchmark::DoNotOptimize(GR_Batch().vertexCount);
    }
};

Scene& scene() {
    static Scene shared;
    return shared;
}

bool ready(benchmark::State& state, Scene& s) {
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    GR_ResetDrawEnv(320, 240);
    GR_ResetDisplayEnv(320, 240);
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 0;
    // The store, the caches and the lighting grow to the scene before the timing.
    s.store->invalidateFrameKey();
    s.build();
    s.build();
    s.store->invalidateFrameKey();
    const WorldFrameStats stats = s.build(true);
    state.counters["submitted"] = static_cast<double>(stats.submitted);
    state.counters["rejected"] = static_cast<double>(stats.rejected);
    if (s.store->terrainQuads.size() + s.store->terrainTriangles.size() == 0) {
        state.SkipWithError("the scene drew no terrain");
        return false;
    }
    std::uint64_t polygons = 0;
    for (const std::uint16_t room : s.visibleRooms) {
        polygons += s.session->worldModels()[room].model.polygonCount();
    }
    state.counters["terrain polygons"] = static_cast<double>(polygons);
    state.counters["terrain packets"] =
        static_cast<double>(s.store->terrainQuads.size() + s.store->terrainTriangles.size());
    return true;
}

void BM_WorldBuildSteady(benchmark::State& state) {
    Scene& s = scene();
    if (!ready(state, s)) {
        return;
    }
    cx::bench::timeAgainst(
        state, "build/parse", 8, [&] { s.build(); }, [&] { s.parse(); });
}
BENCHMARK(BM_WorldBuildSteady)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WorldBuildKeyChange(benchmark::State& state) {
    Scene& s = scene();
    if (!ready(state, s)) {
        return;
    }
    cx::bench::timeAgainst(
        state, "key change/steady", 8,
        [&] {
            s.store->invalidateFrameKey();
            s.build();
        },
        [&] { s.build(); });
}
BENCHMARK(BM_WorldBuildKeyChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;

// The mean time of one runFrame of the mission playing with retail-size guest frames, in seconds; 0 when the
// mission did not reach gameplay.
double retailRunFrameSeconds() {
    static const double measured = cx::bench::measureRetailRunFrame(scene().mission->package());
    return measured;
}

// When the frame's first table draw was issued.
class FirstTableClock final : public cx::platform::FrameWatch {
public:
    void table(cx::platform::FrameTable, const PacketTag*) override {
        if (!seen) {
            firstTable = Clock::now();
            seen = true;
        }
    }
    void step(cx::platform::FrameStep) override {}

    Clock::time_point firstTable;
    bool seen = false;
};

void BM_WholeFrame(benchmark::State& state) {
    Scene& s = scene();
    // The draw and display environments the frame draws through are set here too, so that the case run alone
    // draws the same frame as after the build cases.
    if (!ready(state, s)) {
        return;
    }
    if (!cx::bench::glPlatformReady(
            state, "world frame",
            [] {
                Hal_RenderSettings.internalWidth = 640;
                Hal_RenderSettings.internalHeight = 480;
            },
            [] { return true; })) {
        return;
    }
    const double runFrame = retailRunFrameSeconds();
    if (runFrame <= 0.0) {
        state.SkipWithError("the retail-size mission did not reach gameplay");
        return;
    }
    FirstTableClock clock;
    const std::unique_ptr<cx::platform::MissionRenderer> renderer =
        cx::platform::makeMissionFrameRenderer({.watch = &clock});
    renderer->loadMissionResources(*s.session, s.mission->package(), false);
    Hal_BeginFrame();
    const cx::platform::RenderFrameRequest request{.session = s.session.get(),
                                                   .previous = &s.snapshot,
                                                   .current = &s.snapshot,
                                                   .interpolated = &s.snapshot,
                                                   .interpolation = 1.0};
    Clock::duration cpu{};
    Clock::duration whole{};
    const auto frame = [&] {
        PGXP_ResetFrame(); // what the frame's end does, without the swap
        clock.seen = false;
        const Clock::time_point start = Clock::now();
        renderer->render(request);
        glFinish();
        const Clock::time_point end = Clock::now();
        cpu += (clock.seen ? clock.firstTable : end) - start;
        whole += end - start;
        return end - start;
    };
    // The store, the caches and the renderer's own lists grow to the scene first.
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    cpu = whole = {};
    const std::uint64_t before = cx::bench::allocationCount();
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.SetIterationTime(cx::bench::seconds(frame()));
        ++frames;
    }
    cx::bench::reportAllocations(state, before);
    if (frames > 0) {
        const double meanWhole = cx::bench::seconds(whole) / static_cast<double>(frames);
        const double meanCpu = cx::bench::seconds(cpu) / static_cast<double>(frames);
        state.counters["runFrame us"] = runFrame * 1e6;
        state.counters["frame/runFrame"] = meanWhole / runFrame;
        state.counters["cpu/runFrame"] = meanCpu / runFrame;
    }
}
BENCHMARK(BM_WholeFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
