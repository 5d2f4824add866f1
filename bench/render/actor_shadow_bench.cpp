// Actor ground shadows and glass shards as a frame draws them.
//
// BM_ActorShadows casts the ground shadows of 32 actors of a 15-part model (16 vertices and 28 triangles a
// part) onto a flat floor, as the world's actor pass does every presented frame: the caster mesh gathered
// into the store's scratch, each caster vertex projected along the light onto the tracked plane, the
// triangles projected and linked (the ground and light are sampled once per guest frame, so a presented frame
// only blends them). Its baseline is the skinning of the same actors in the same run (BaselineSkinning
// alone): at most 1.5 times
// ("shadow/skin"). BM_GlassShards draws 256 flying shards (spun, flown, lit and submitted through the
// near-plane path) against a bare RTPT of the same 768 vertices (BaselineShardRtpt alone): at most 3 times
// ("shards/rtpt"). None of the timed loops may allocate once the scratch, the buffers and the shard array
// have grown.
#include "formats/gmd_model.h"
#include "formats/hmd_animation.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/models/effects/actor_ground_shadow.h"
#include "render/models/effects/actor_shadow_cache.h"
#include "render/models/effects/glass_shards.h"
#include "render/models/skinned/hmd_skinning.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "timed_comparison.h"
#include "tube_actor_model.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace gte = cx::psx::gte;
using cx::math::PrecisePoint;

constexpr int kRun = 1;
constexpr std::size_t kActors = 32;
constexpr std::size_t kParts = cx::bench::kTubeParts;
constexpr std::size_t kShards = 256;
constexpr std::uint32_t kRtpt = 0x280030;

// A level floor `height` units down (y grows downwards), in one room.
class LevelFloor final : public cx::platform::ShadowFloor {
public:
    double height = 0.0;
    cx::game::FloorHit findFloor(double, double, double) const override {
        return {.height = height, .room = 0, .normal = {0.0, -1.0, 0.0}};
    }
    std::size_t roomCount() const override { return 1; }
};

struct Scene {
    cx::game::HmdModel model = cx::bench::tubeModel();
    cx::game::HmdAnimationFrame frame;
    cx::platform::HmdPoseFrames pose;
    std::array<cx::game::MissionObjectSlot, kActors> slots{};
    cx::platform::HmdPoseWorkspace workspace;
    std::vector<PrecisePoint> vertices;
    std::vector<std::vector<PrecisePoint>> actorVertices;
    std::array<PrecisePoint, kActors> positions{};
    LevelFloor floor;
    cx::platform::ActorShadowCache cache;
    cx::platform::GlassShardSystem shards;
    cx::math::GteMatrix camera;
    std::unique_ptr<std::array<PacketTag, kOrderingTableEntries>> table =
        std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    std::unique_ptr<cx::platform::WorldPacketStore> store =
        std::make_unique<cx::platform::WorldPacketStore>();
    cx::platform::WorldFrameStats stats;

    Scene() {
        frame.mask = frame.seenMask = 0x7FFF;
        for (std::size_t p = 0; p < kParts; ++p) {
            frame.poses.push_back(
                {{static_cast<std::int16_t>(40 * p), static_cast<std::int16_t>(25 * p), 10}, {0, 40, 0}});
        }
        pose.lower = &frame;
        // Eight by four actors across the view, 1500 to 1800 units away, each turned a little.
        for (std::size_t i = 0; i < kActors; ++i) {
            cx::game::MissionObjectSlot& slot = slots[i];
            const double turn = 0.1 * static_cast<double>(i);
            slot.pose.m[0][0] = slot.pose.m[2][2] =
                static_cast<std::int16_t>(std::lround(4096 * std::cos(turn)));
            slot.pose.m[0][2] = static_cast<std::int16_t>(std::lround(4096 * std::sin(turn)));
            slot.pose.m[2][0] = static_cast<std::int16_t>(-slot.pose.m[0][2]);
            slot.pose.m[1][1] = 4096;
            slot.pose.t[0] = static_cast<std::int32_t>(-1400 + 400 * (i % 8));
            slot.pose.t[1] = -300;
            slot.pose.t[2] = static_cast<std::int32_t>(1500 + 100 * (i / 8));
            positions[i] = cx::math::transformPoint(0, 0, 0, slot.pose);
        }
        const cx::platform::CameraPose cameraPose{.eye = {0, -300, 0}, .target = {0, -300, 100}};
        camera = cx::platform::buildGteCameraMatrix(cameraPose);
        PGXP_ResetFrame();
        cx::platform::registerPreciseCamera(&camera, cameraPose);
        cx::platform::loadCameraIntoGte(camera);
        Hal_GteSetScreenOffset(192, 120);
        Hal_GteSetProjectionDistance(320);
        cx::platform::worldNearDistance = 34.0;
        cx::platform::depthCueParameters = {};
        cx::game::gPlayerLightSet = {};
        cx::game::gSceneLightSet = {};
        double lowest = 0.0;
        for (const cx::game::MissionObjectSlot& slot : slots) {
            cx::platform::skinHmdModel(model, slot, &pose, workspace, vertices, nullptr);
            actorVertices.push_back(vertices);
            for (const PrecisePoint& v : vertices) {
                lowest = std::max(lowest, v.y);
            }
        }
        // The floor just under the lowest foot.
        floor.height = lowest + 5.0;
        store->dynamicActorShadows.reserve(kActors * model.faces.size());
        store->objectTriangles.reserve(2 * kShards);
        recycle();
        cache.beginFrame(1);

        // 256 shards of a wall of panes 800 in front, a few ticks into their flight.
        cx::game::GmdFace face;
        face.texturePage = 0x0085;
        face.clut = 0x7830;
        for (std::uint32_t i = 0; i < kShards; ++i) {
            const double x = -640.0 + 80.0 * (i % 16);
            const double y = -640.0 + 80.0 * (i / 16);
            shards.spawnShard({{{x, y, 800, 0, 0}, {x + 60, y, 800, 63, 0}, {x, y + 60, 800, 0, 63}}}, face,
                              0, {0, -300, 0}, i * 2654435761u);
        }
        shards.age(3);
    }

    // A frame's packets and precise vertices are reused before either runs out, on both sides alike.
    void recycle() {
        store->forEachBuffer([](auto& buffer) { buffer.beginFrame(); });
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        Hal_ClearOrderingTableReverse(table->data());
        PGXP_GetVertexList().count = 0;
    }

    void skinAll() {
        for (const cx::game::MissionObjectSlot& slot : slots) {
            benchmark::DoNotOptimize(
                cx::platform::skinHmdModel(model, slot, &pose, workspace, vertices, nullptr));
            benchmark::DoNotOptimize(vertices.data());
        }
    }

    void shadowAll() {
        recycle();
        for (std::size_t i = 0; i < kActors; ++i) {
            cx::platform::buildActorShadowMesh(model, actorVertices[i], nullptr, *store);
            cx::platform::drawActorGroundShadow(floor, model, slots[i].pose,
                                                store->modelScratch.casterVertices,
                                                store->modelScratch.casterTriangles, nullptr, positions[i], i,
                                                1, 0.5, cache, camera, *table, *store, stats);
        }
    }

    void drawShards() {
        recycle();
        cx::platform::drawGlassShards(shards.shards(), 0.5, camera, *table, store->objectTriangles, stats);
    }

    // The least that projecting the shards' corners costs: the rounded corners through RTPT.
    void bareShardRtpt() {
        recycle();
        auto& data = Hal_GetGTERegisters().data;
        for (const cx::platform::GlassShard& shard : shards.shards()) {
            for (std::size_t k = 0; k < 3; ++k) {
                const auto& p = shard.vertices[k];
                data[gte::VXY0 + 2 * k] = (static_cast<std::uint32_t>(std::lround(p.x)) & 0xFFFF) |
                                          (static_cast<std::uint32_t>(std::lround(p.y)) << 16);
                data[gte::VZ0 + 2 * k] = static_cast<std::uint32_t>(std::lround(p.z)) & 0xFFFF;
            }
            Hal_GTE_Execute(kRtpt);
            benchmark::DoNotOptimize(data[gte::SXY2]);
        }
    }
};

void BM_ActorShadows(benchmark::State& state) {
    Scene scene;
    scene.shadowAll();
    scene.skinAll();
    cx::bench::timeAgainst(
        state, "shadow/skin", kRun, [&] { scene.shadowAll(); }, [&] { scene.skinAll(); });
    scene.shadowAll();
    const std::size_t drawn = scene.store->dynamicActorShadows.size();
    if (drawn < kActors * scene.model.faces.size() / 2) {
        state.SkipWithError("the shadows were not drawn as a frame draws them");
    }
    state.counters["shadow triangles"] = static_cast<double>(drawn);
}
BENCHMARK(BM_ActorShadows)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BaselineSkinning(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.skinAll();
    }
}
BENCHMARK(BaselineSkinning)->Unit(benchmark::kMicrosecond);

void BM_GlassShards(benchmark::State& state) {
    Scene scene;
    scene.drawShards();
    scene.bareShardRtpt();
    cx::bench::timeAgainst(
        state, "shards/rtpt", kRun, [&] { scene.drawShards(); }, [&] { scene.bareShardRtpt(); });
    scene.drawShards();
    const std::size_t drawn = scene.store->objectTriangles.size();
    if (drawn < kShards) {
        state.SkipWithError("the shards were not drawn as a frame draws them");
    }
    state.counters["shard triangles"] = static_cast<double>(drawn);
}
BENCHMARK(BM_GlassShards)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BaselineShardRtpt(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.bareShardRtpt();
    }
}
BENCHMARK(BaselineShardRtpt)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
