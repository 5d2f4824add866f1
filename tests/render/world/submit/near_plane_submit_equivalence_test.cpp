// The submission takes shortcuts (a clipped quad's second piece reuses the projection of the vertices it
// shares with the first); this holds it, over thousands of seeded triangles, to the straightforward form that
// projects every piece whole: the same packets in the same buckets, the same precise-vertex list entry for
// entry, the same statistics and rejections, and the same projection FIFOs after every submission.

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "reference_near_plane_submit.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/submit/near_plane_clip.h"
#include "submit_fixture.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

namespace gte = psx::gte;

constexpr std::size_t kTriangles = 4000;

// One seeded submission: the triangle and how it is drawn.
struct SeededTriangle {
    std::array<ClipVertex, 3> corners;
    std::uint16_t flags;
    bool doubleSided;
    bool culledFacing;
    bool nativeFog;
    bool depthCue;
    std::int32_t minimumFog;
    bool cueTranslucent;
    // When set, the precise list is filled to this count first, so that the last pieces find it full.
    std::uint32_t listCount;
};

std::vector<SeededTriangle> seededTriangles(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> across(-300.0, 300.0);
    // Around the near distance (34) often, so that many triangles are cut; a few far behind or beyond.
    std::uniform_real_distribution<double> depth(-80.0, 500.0);
    std::uniform_real_distribution<double> texel(0.0, 255.0);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> grey(0, 255);
    std::vector<SeededTriangle> triangles;
    triangles.reserve(kTriangles);
    for (std::size_t i = 0; i < kTriangles; ++i) {
        SeededTriangle t{};
        for (ClipVertex& c : t.corners) {
            c = {across(random),
                 across(random),
                 depth(random),
                 texel(random),
                 texel(random),
                 static_cast<double>(grey(random)),
                 static_cast<double>(grey(random)),
                 static_cast<double>(grey(random))};
            // Some vertices on whole units, whose precise values equal their integers, and a few beyond what
            // the GTE's 16-bit inputs hold, which project from their cut integers.
            const int kind = percent(random);
            if (kind < 10) {
                c.x = std::round(c.x);
                c.y = std::round(c.y);
                c.z = std::round(c.z);
            } else if (kind < 13) {
                c.x *= 200.0;
            }
        }
        t.flags = percent(random) < 30 ? 0x0101 : 0x0100;
        t.doubleSided = percent(random) < 20;
        t.culledFacing = percent(random) < 50;
        t.nativeFog = percent(random) < 20;
        t.depthCue = percent(random) < 70;
        const std::array<std::int32_t, 4> minimumFogs{0, 0, 1024, 4096};
        t.minimumFog = minimumFogs[static_cast<std::size_t>(percent(random) % 4)];
        t.cueTranslucent = percent(random) < 50;
        t.listCount = percent(random) < 2
                          ? PGXP_VertexList::kCapacity - static_cast<std::uint32_t>(percent(random) % 8)
                          : 0;
        triangles.push_back(t);
    }
    return triangles;
}

// What is left of the projection after one submission: the precise FIFO and the GTE's screen and depth FIFOs.
struct AfterSubmission {
    std::array<PGXP_FifoEntry, 3> fifo;
    std::array<std::uint32_t, 3> sxy;
    std::array<std::uint32_t, 4> sz;
    std::uint64_t submitted; // the frame's count so far
};

bool operator==(const AfterSubmission& a, const AfterSubmission& b) {
    for (std::size_t k = 0; k < 3; ++k) {
        const PGXP_FifoEntry& x = a.fifo[k];
        const PGXP_FifoEntry& y = b.fifo[k];
        // Bit for bit: the floats compared as stored, so that a NaN equals itself.
        const bool same = std::memcmp(&x.viewX, &y.viewX, sizeof x.viewX) == 0 &&
                          std::memcmp(&x.viewY, &y.viewY, sizeof x.viewY) == 0 &&
                          std::memcmp(&x.viewZ, &y.viewZ, sizeof x.viewZ) == 0 && x.screenX == y.screenX &&
                          x.screenY == y.screenY && x.depth == y.depth;
        if (!same) {
            return false;
        }
    }
    return a.sxy == b.sxy && a.sz == b.sz && a.submitted == b.submitted;
}

struct FrameRecord {
    std::string dump;
    WorldFrameStats stats;
    std::size_t packets = 0;
    std::vector<PGXP_ProjectedVertex> entries;
    std::vector<AfterSubmission> after;
    std::uint64_t clippedIntoTwo = 0;
};

using SubmitFunction = void (*)(std::span<const ClipVertex>, TexturedPacketAttributes, bool, bool,
                                const math::GteMatrix&, std::span<PacketTag, kOrderingTableEntries>,
                                PacketBuffer<GouraudTexturedTrianglePacket>&, WorldFrameStats&,
                                OrderingDepthFunction, bool, bool, std::int32_t, bool);

// Submits every triangle into one frame from the same starting state, and records what it left.
FrameRecord runFrame(SubmitFunction submit, const std::vector<SeededTriangle>& triangles) {
    resetSubmitState();
    // The list's entries past its count are left from earlier frames, and a full list's facing test reads its
    // newest entries whatever filled them: both runs start from the same contents.
    PGXP_GetVertexList().entries.fill({});
    const CameraPose pose{.eye = {12.25, -7.5, 3.125}, .target = {40.0, 20.0, 300.0}};
    const math::GteMatrix camera = buildGteCameraMatrix(pose);
    beginCameraFrame(camera, pose);
    setFarColour(40, 80, 120);
    // A GTE-style cue that rises from nothing near the camera to full by a depth of about 500.
    depthCueParameters = {.gteStyle = true, .dqa = -200, .dqb = 200 * 131071, .projectionDistance = 320};

    cx::test::OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    PacketBuffer<GouraudTexturedTrianglePacket> buffer{"Terrain triangles"};
    buffer.reserve(2 * kTriangles);
    buffer.lock();
    FrameRecord record;
    record.stats.enabled = true;
    record.after.reserve(triangles.size());
    const ViewDepthRow row = viewDepthRow(camera);
    for (const SeededTriangle& t : triangles) {
        if (t.listCount != 0) {
            PGXP_GetVertexList().count = t.listCount;
        }
        record.clippedIntoTwo += clipTriangleToNearPlane(t.corners, row).count == 4 ? 1 : 0;
        submit(t.corners, makeTexturedPacketAttributes(0x0005, 0x3003, t.flags, 0), t.doubleSided,
               t.culledFacing, camera, *table.entries, buffer, record.stats, identityDepth, t.nativeFog,
               t.depthCue, t.minimumFog, t.cueTranslucent);
        const auto& data = Hal_GetGTERegisters().data;
        record.after.push_back({PGXP_GetFifo().entries,
                                {data[gte::SXY0], data[gte::SXY1], data[gte::SXY2]},
                                {data[gte::SZ0], data[gte::SZ1], data[gte::SZ2], data[gte::SZ3]},
                                record.stats.submitted});
    }
    record.dump = cx::test::dumpOrderingTable(table.entries->data());
    record.packets = buffer.size();
    const PGXP_VertexList& list = PGXP_GetVertexList();
    record.entries.assign(list.entries.begin(), list.entries.begin() + list.count);
    resetSubmitState();
    return record;
}

TEST(NearPlaneSubmitEquivalence, EverySubmissionMatchesProjectingEachPieceWhole) {
    for (const std::uint32_t seed : {1u, 20260611u}) {
        SCOPED_TRACE(seed);
        const std::vector<SeededTriangle> triangles = seededTriangles(seed);
        const FrameRecord actual = runFrame(&submitNearClippedTriangle, triangles);
        const FrameRecord expected = runFrame(&reference_submit::submit, triangles);

        // The seeds must reach what the shortcut changes: many quads, drawn and rejected pieces.
        EXPECT_GT(expected.clippedIntoTwo, kTriangles / 10);
        EXPECT_GT(expected.stats.submitted, kTriangles / 2);
        EXPECT_GT(expected.stats.rejected, kTriangles / 10);

        EXPECT_EQ(actual.packets, expected.packets);
        EXPECT_EQ(actual.stats, expected.stats);
        EXPECT_TRUE(actual.dump == expected.dump) << "the ordering tables differ";
        ASSERT_EQ(actual.entries.size(), expected.entries.size());
        EXPECT_EQ(std::memcmp(actual.entries.data(), expected.entries.data(),
                              actual.entries.size() * sizeof(PGXP_ProjectedVertex)),
                  0)
            << "the precise lists differ";
        ASSERT_EQ(actual.after.size(), expected.after.size());
        for (std::size_t i = 0; i < actual.after.size(); ++i) {
            ASSERT_TRUE(actual.after[i] == expected.after[i])
                << "the projection FIFOs differ after triangle " << i;
        }
    }
}

} // namespace
} // namespace cx::platform::test
