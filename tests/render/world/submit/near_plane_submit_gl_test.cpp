// Packets to pixels: textured quads that cross the near plane, submitted triangle by triangle, drawn through
// the platform's ordering-table door at 384 x 240 one to one, against the reference rasteriser's render of
// the packets the ordering-table dump reads back (gl_reference_scene.h).

#include "gl_reference_scene.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/world/submit/near_plane_submit.h"
#include "submit_fixture.h"
#include "support/render/packet_builder.h"

#include <array>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using namespace cx::test;
using namespace reference_scene;

// A quad in the world with the page's 64 x 64 texels across it, as two triangles sharing the edge b-c.
struct WorldQuad {
    std::array<std::array<double, 3>, 4> corners; // a, b, c, d: a-b along u, a-c along v
};

std::array<std::array<ClipVertex, 3>, 2> trianglesOf(const WorldQuad& quad) {
    const auto vertex = [&](std::size_t i, double u, double v) {
        const auto& p = quad.corners[i];
        return ClipVertex{p[0], p[1], p[2], u, v, 128.0, 128.0, 128.0};
    };
    const double far = kCheckerSide - 1;
    const ClipVertex a = vertex(0, 0, 0), b = vertex(1, far, 0), c = vertex(2, 0, far),
                     d = vertex(3, far, far);
    return {{{a, b, c}, {b, d, c}}};
}

class NearPlaneSubmitGl : public BatchGlTest {
protected:
    void TearDown() override {
        resetSubmitState();
        BatchGlTest::TearDown();
    }
};

TEST_F(NearPlaneSubmitGl, QuadsCrossingTheNearPlaneDrawAsTheReferenceDrawsTheirDumpedPackets) {
    ASSERT_TRUE(initialise(kDisplayWidth, kDisplayHeight));
    beginReferenceScene();
    ASSERT_TRUE(Hal_BeginFrame());

    resetSubmitState();
    static math::GteMatrix camera; // the precise tables key on its address
    camera = buildGteCameraMatrix(kStraightCamera);
    beginCameraFrame(camera);

    // A floor below the eye and a wall on each side above it, each from 10 units in front of the eye (behind
    // the near plane at 34) to far beyond it; on screen they do not overlap.
    const std::array<WorldQuad, 3> quads{{
        {{{{-60, 40, 10}, {60, 40, 10}, {-60, 40, 300}, {60, 40, 300}}}},
        {{{{-40, -60, 10}, {-40, -60, 200}, {-40, -5, 10}, {-40, -5, 200}}}},
        {{{{40, -60, 220}, {40, -60, 12}, {40, -5, 220}, {40, -5, 12}}}},
    }};
    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    PacketBuffer<GouraudTexturedTrianglePacket> buffer("Object triangles");
    buffer.reserve(64);
    buffer.lock();
    WorldFrameStats stats{.enabled = true};
    const TexturedPacketAttributes attributes = makeTexturedPacketAttributes(kCheckerPageWord, 0, 0x0100, 0);
    for (const WorldQuad& quad : quads) {
        for (const auto& triangle : trianglesOf(quad)) {
            submitNearClippedTriangle(triangle, attributes, true, false, camera, *table.entries, buffer,
                                      stats, identityDepth, false, false, 0, false);
        }
    }
    // Every quad crosses the plane, so each of its triangles is cut, into one or two pieces.
    EXPECT_EQ(stats.rejected, 0u);
    EXPECT_GE(stats.submitted, 7u);

    ASSERT_EQ(walkOrderingTable(table.data()).size(), stats.submitted);
    expectTableDrawsAsTheReference(table, "NearPlaneSubmitGl", 1.0 / 3.0);
    Hal_EndFrame();
}

} // namespace
} // namespace cx::platform::test
