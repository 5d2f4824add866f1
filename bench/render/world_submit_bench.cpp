// The near-plane submission of one textured triangle on the path the terrain and model passes take for most
// of their triangles, against what that triangle costs at the least: one RTPT of its vertices and the writing
// of its packet.
//
// BM_SubmitUnclipped submits a triangle wholly in front of the near plane, single-sided, with native fog and
// depth cue, against a bare RTPT of its three rounded vertices plus building the same packet; the submission
// adds the clip test, the precise records, the facing test, the fog factors, the link and the statistics, and
// should cost at most twice the bare work ("submit/rtpt"). BM_SubmitClippedIntoTwo submits a triangle with
// one vertex behind the plane, which becomes two packets, against the same bare work for one triangle: at
// most four times ("submit/rtpt"). The timed loops must allocate nothing: the packets come from a reserved
// buffer.
//
// The outside-the-view tests of whole objects belong beside these, in this program.
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/textured_packet_builders.h"
#include "timed_comparison.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace {

namespace gte = cx::psx::gte;
using cx::platform::ClipVertex;

constexpr int kRun = 64;
constexpr std::uint32_t kRtpt = 0x280030;
constexpr std::size_t kBudget = 4096;

std::uint32_t pair(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

// A frame as the world build leaves it for its passes: the camera registered, loaded into the GTE and made
// active, the screen offset and H set, an ordering table and a reserved, locked triangle buffer.
struct Frame {
    cx::math::GteMatrix camera;
    std::unique_ptr<std::array<PacketTag, kOrderingTableEntries>> table =
        std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    cx::platform::PacketBuffer<GouraudTexturedTrianglePacket> buffer{"Terrain triangles"};
    // Off, as in every frame but the first after a room change.
    cx::platform::WorldFrameStats stats;

    Frame() {
        const cx::platform::CameraPose pose{.eye = {0, 0, 0}, .target = {0, 0, 100}};
        camera = cx::platform::buildGteCameraMatrix(pose);
        PGXP_ResetFrame();
        cx::platform::registerPreciseCamera(&camera, pose);
        cx::platform::loadCameraIntoGte(camera);
        Hal_GteSetScreenOffset(192, 120);
        Hal_GteSetProjectionDistance(320);
        cx::platform::worldNearDistance = 34.0;
        cx::platform::depthCueParameters = {};
        Hal_ClearOrderingTableReverse(table->data());
        buffer.reserve(kBudget);
        buffer.lock();
    }

    // A frame's worth of packets and precise vertices is reused before either runs out, as the next frame
    // would; the same check runs on both sides of the comparison.
    void recycle() {
        if (buffer.size() + 2 > kBudget) {
            buffer.beginFrame();
            buffer.lock();
            Hal_ClearOrderingTableReverse(table->data());
        }
        PGXP_VertexList& list = PGXP_GetVertexList();
        if (list.count + 6 > PGXP_VertexList::kCapacity) {
            list.count = 0;
        }
    }

    void submit(const std::array<ClipVertex, 3>& triangle) {
        recycle();
        cx::platform::submitNearClippedTriangle(
            triangle, cx::platform::makeTexturedPacketAttributes(0x0105, 0x7833, 0, 0), false, false, camera,
            *table, buffer, stats, cx::platform::identityDepth, true, true, 0, false);
    }

    // One RTPT of the triangle's rounded vertices and its packet built and given the projected positions.
    void bare(const std::array<cx::math::GteShortVector, 3>& vectors,
              const std::array<ClipVertex, 3>& triangle, GouraudTexturedTrianglePacket& packet) {
        recycle();
        auto& data = Hal_GetGTERegisters().data;
        for (std::size_t k = 0; k < 3; ++k) {
            data[gte::VXY0 + 2 * k] = pair(vectors[k].x, vectors[k].y);
            data[gte::VZ0 + 2 * k] = pair(vectors[k].z, 0);
        }
        Hal_GTE_Execute(kRtpt);
        cx::platform::buildTrianglePacketFromClipVertices(
            packet, triangle[0], triangle[1], triangle[2],
            cx::platform::makeTexturedPacketAttributes(0x0105, 0x7833, 0, 0));
        packet.x0 = static_cast<std::uint16_t>(data[gte::SXY0]);
        packet.y0 = static_cast<std::uint16_t>(data[gte::SXY0] >> 16);
        packet.x1 = static_cast<std::uint16_t>(data[gte::SXY1]);
        packet.y1 = static_cast<std::uint16_t>(data[gte::SXY1] >> 16);
        packet.x2 = static_cast<std::uint16_t>(data[gte::SXY2]);
        packet.y2 = static_cast<std::uint16_t>(data[gte::SXY2] >> 16);
        benchmark::DoNotOptimize(&packet);
    }
};

std::array<cx::math::GteShortVector, 3> rounded(const std::array<ClipVertex, 3>& triangle) {
    std::array<cx::math::GteShortVector, 3> vectors{};
    for (std::size_t k = 0; k < 3; ++k) {
        vectors[k] = {static_cast<std::int16_t>(triangle[k].x), static_cast<std::int16_t>(triangle[k].y),
                      static_cast<std::int16_t>(triangle[k].z), 0};
    }
    return vectors;
}

void compare(benchmark::State& state, const std::array<ClipVertex, 3>& triangle, std::uint64_t packetsEach) {
    Frame frame;
    const std::array<cx::math::GteShortVector, 3> vectors = rounded(triangle);
    GouraudTexturedTrianglePacket packet{};
    // The precise tables make room for the triangle's records at its first submission, not in the timed loop.
    frame.submit(triangle);
    frame.bare(vectors, triangle, packet);
    cx::bench::timeAgainst(
        state, "submit/rtpt", kRun, [&] { frame.submit(triangle); },
        [&] { frame.bare(vectors, triangle, packet); });
    if (frame.stats.rejected != 0 || frame.buffer.size() % packetsEach != 0) {
        state.SkipWithError("the triangle was not drawn as it should be");
    }
}

void BM_SubmitUnclipped(benchmark::State& state) {
    compare(state,
            {ClipVertex{-50, -25, 100, 0, 0, 128, 128, 128}, ClipVertex{50, -25, 120, 63, 0, 128, 128, 128},
             ClipVertex{-50, 25, 110, 0, 63, 128, 128, 128}},
            1);
}
BENCHMARK(BM_SubmitUnclipped)->UseManualTime()->Unit(benchmark::kNanosecond);

void BM_SubmitClippedIntoTwo(benchmark::State& state) {
    compare(state,
            {ClipVertex{-50, -25, 10, 0, 0, 128, 128, 128}, ClipVertex{50, -25, 120, 63, 0, 128, 128, 128},
             ClipVertex{-50, 25, 110, 0, 63, 128, 128, 128}},
            2);
}
BENCHMARK(BM_SubmitClippedIntoTwo)->UseManualTime()->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
