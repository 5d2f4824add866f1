// Skinned actors as the world's model passes draw them every frame: 64 actors of a 15-part model (16 vertices
// and 28 triangles a part), skinned and drawn.
//
// BM_SkinComputed skins every actor on the computed path (no pose block: the part matrices from a frame keying
// every part, the lift, the placement) against a plain 3x4 matrix-vector loop over the same vertices in the
// same run: at most 3 times ("skin/matrix"). BaselineSkinPoseBlock is the same with the guest's pose block
// covering every part, which skips the hierarchy: at most 1.5 times. BM_DrawActors draws the skinned actors
// (their vertices and normals given, as the passes give them) into a reserved triangle buffer against a bare
// RTPT of the same triangles' rounded vertices: at most 2.5 times ("draw/rtpt"). Half of each model faces away
// and is dropped after its projection, as in a frame. The frame has no native lights, so the relighting is
// its fixed cost alone. None of the timed loops may allocate once the vectors and buffers have grown.
#include "formats/hmd_animation.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/models/skinned/hmd_skinning.h"
#include "render/models/skinned/skinned_actor_drawing.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "timed_comparison.h"
#include "tube_actor_model.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace gte = cx::psx::gte;
using cx::math::PrecisePoint;

constexpr int kRun = 1;
constexpr std::size_t kActors = 64;
constexpr std::size_t kParts = cx::bench::kTubeParts;
constexpr std::uint32_t kRtpt = 0x280030;

struct Scene {
    cx::game::HmdModel model = cx::bench::tubeModel();
    cx::game::HmdAnimationFrame frame;
    cx::platform::HmdPoseFrames pose;
    std::array<cx::game::MissionObjectSlot, kActors> slots{};
    cx::platform::HmdPoseWorkspace workspace;
    std::vector<PrecisePoint> vertices;
    std::vector<PrecisePoint> normals;
    // The skinned actors, for the drawing.
    std::vector<std::vector<PrecisePoint>> actorVertices;
    std::vector<std::vector<PrecisePoint>> actorNormals;
    cx::math::GteMatrix camera;
    std::unique_ptr<std::array<PacketTag, kOrderingTableEntries>> table =
        std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    std::unique_ptr<cx::platform::WorldPacketStore> store = std::make_unique<cx::platform::WorldPacketStore>();
    cx::platform::WorldFrameStats stats;

    explicit Scene(bool poseBlock) {
        frame.mask = frame.seenMask = 0x7FFF;
        for (std::size_t p = 0; p < kParts; ++p) {
            frame.poses.push_back({{static_cast<std::int16_t>(40 * p), static_cast<std::int16_t>(25 * p), 10},
                                   {0, 40, 0}});
        }
        pose.lower = &frame;
        // Eight by eight actors across the view, 1500 to 2200 units away, each turned a little.
        for (std::size_t i = 0; i < kActors; ++i) {
            cx::game::MissionObjectSlot& slot = slots[i];
            const double turn = 0.1 * static_cast<double>(i);
            slot.pose.m[0][0] = slot.pose.m[2][2] = static_cast<std::int16_t>(std::lround(4096 * std::cos(turn)));
            slot.pose.m[0][2] = static_cast<std::int16_t>(std::lround(4096 * std::sin(turn)));
            slot.pose.m[2][0] = static_cast<std::int16_t>(-slot.pose.m[0][2]);
            slot.pose.m[1][1] = 4096;
            slot.pose.t[0] = static_cast<std::int32_t>(-1400 + 400 * (i % 8));
            slot.pose.t[1] = -300;
            slot.pose.t[2] = static_cast<std::int32_t>(1500 + 100 * (i / 8));
            if (poseBlock) {
                slot.partPoses.partCount = kParts;
                for (std::size_t p = 0; p < kParts; ++p) {
                    slot.partPoses.parts[p].rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
                    slot.partPoses.parts[p].translation = {slot.pose.t[0], slot.pose.t[1] + 40 * static_cast<int>(p),
                                                           slot.pose.t[2]};
                }
            }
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
        Hal_ClearOrderingTableReverse(table->data());
        store->objectTriangles.reserve(kActors * model.faces.size() * 2);
        store->objectTriangles.lock();
        for (const cx::game::MissionObjectSlot& slot : slots) {
            cx::platform::skinHmdModel(model, slot, &pose, workspace, vertices, &normals);
            actorVertices.push_back(vertices);
            actorNormals.push_back(normals);
        }
    }

    void skinAll() {
        for (const cx::game::MissionObjectSlot& slot : slots) {
            benchmark::DoNotOptimize(cx::platform::skinHmdModel(model, slot, &pose, workspace, vertices, nullptr));
            benchmark::DoNotOptimize(vertices.data());
        }
    }

    // The least that placing the same vertices costs: one 3x4 matrix a vertex.
    void matrixLoop() {
        for (const cx::game::MissionObjectSlot& slot : slots) {
            const auto& m = slot.pose.m;
            const double r[9] = {m[0][0] / 4096.0, m[0][1] / 4096.0, m[0][2] / 4096.0, m[1][0] / 4096.0, m[1][1] / 4096.0,
                                 m[1][2] / 4096.0, m[2][0] / 4096.0, m[2][1] / 4096.0, m[2][2] / 4096.0};
            vertices.clear();
            for (const auto& v : model.vertices) {
                vertices.push_back({r[0] * v[0] + r[1] * v[1] + r[2] * v[2] + slot.pose.t[0],
                                    r[3] * v[0] + r[4] * v[1] + r[5] * v[2] - slot.pose.t[1],
                                    r[6] * v[0] + r[7] * v[1] + r[8] * v[2] + slot.pose.t[2]});
            }
            benchmark::DoNotOptimize(vertices.data());
        }
    }

    // A frame's packets and precise vertices are reused before either runs out, on both sides alike.
    void recycle() {
        store->objectTriangles.beginFrame();
        store->objectTriangles.lock();
        Hal_ClearOrderingTableReverse(table->data());
        PGXP_GetVertexList().count = 0;
    }

    void drawAll() {
        recycle();
        for (std::size_t i = 0; i < kActors; ++i) {
            cx::platform::drawSkinnedActorModel(model, slots[i], &pose, 0, workspace, camera, *table, *store, stats,
                                                0x01808080, actorVertices[i], actorNormals[i], false, nullptr);
        }
    }

    void bareRtpt() {
        recycle();
        auto& data = Hal_GetGTERegisters().data;
        for (std::size_t i = 0; i < kActors; ++i) {
            const std::vector<PrecisePoint>& v = actorVertices[i];
            for (const cx::game::HmdFace& face : model.faces) {
                for (std::size_t k = 0; k < 3; ++k) {
                    const PrecisePoint& p = v[face.vertexIndices[k]];
                    data[gte::VXY0 + 2 * k] = (static_cast<std::uint32_t>(std::lround(p.x)) & 0xFFFF) |
                                              (static_cast<std::uint32_t>(std::lround(p.y)) << 16);
                    data[gte::VZ0 + 2 * k] = static_cast<std::uint32_t>(std::lround(p.z)) & 0xFFFF;
                }
                Hal_GTE_Execute(kRtpt);
                benchmark::DoNotOptimize(data[gte::SXY2]);
            }
        }
    }
};

void skinComparison(benchmark::State& state, bool poseBlock) {
    Scene scene(poseBlock);
    scene.skinAll();
    scene.matrixLoop();
    cx::bench::timeAgainst(state, "skin/matrix", kRun, [&] { scene.skinAll(); }, [&] { scene.matrixLoop(); });
}

void BM_SkinComputed(benchmark::State& state) {
    skinComparison(state, false);
}
BENCHMARK(BM_SkinComputed)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SkinPoseBlock(benchmark::State& state) {
    skinComparison(state, true);
}
BENCHMARK(BM_SkinPoseBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DrawActors(benchmark::State& state) {
    Scene scene(false);
    scene.drawAll();
    scene.bareRtpt();
    cx::bench::timeAgainst(state, "draw/rtpt", kRun, [&] { scene.drawAll(); }, [&] { scene.bareRtpt(); });
    // The statistics are off, as in every frame but the first after a room change: the packets of the last
    // frame drawn tell.
    scene.drawAll();
    const std::size_t drawn = scene.store->objectTriangles.size();
    if (drawn == 0 || drawn == kActors * scene.model.faces.size() || scene.stats.rejected == 0) {
        state.SkipWithError("the actors were not drawn as a frame draws them");
    }
    state.counters["drawn per frame"] = static_cast<double>(drawn);
}
BENCHMARK(BM_DrawActors)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
