// A posed, textured figure drawn by the skinned actor drawing through an ordering table, on the GL test
// display, against the reference rasteriser's render of the packets the ordering-table dump reads back
// (gl_reference_scene.h): the skeleton's pose, the skinning, the projection with precise vertices, the
// culling and the depth order reach the screen as the reference draws them. Vertices the guest marked come
// out red.

#include "render/models/skinned/skinned_actor_drawing.h"

#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"
#include "render/world/submit/gl_reference_scene.h"
#include "render/world/submit/submit_fixture.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "skinned_model_fixture.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using namespace cx::test;
using namespace reference_scene;
using math::PrecisePoint;

// Adds a box of the given half sizes around `centre` in part `p`'s space: 8 vertices, 12 triangles wound to
// face outward (front-facing seen from outside), each face the page's 64 x 64 texels across.
void addBox(game::HmdModel& model, std::uint16_t p, std::array<std::int16_t, 3> centre,
            std::array<std::int16_t, 3> half) {
    const auto first = static_cast<std::uint16_t>(model.vertices.size());
    for (int i = 0; i < 8; ++i) {
        addVertex(model, p,
                  {static_cast<std::int16_t>(centre[0] + ((i & 1) != 0 ? half[0] : -half[0])),
                   static_cast<std::int16_t>(centre[1] + ((i & 2) != 0 ? half[1] : -half[1])),
                   static_cast<std::int16_t>(centre[2] + ((i & 4) != 0 ? half[2] : -half[2]))});
    }
    // Each face: its axis, its side, and the two other axes spanning it.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            std::array<std::uint16_t, 4> corner{};
            for (int k = 0; k < 4; ++k) {
                const int bits = (side << axis) | ((k & 1) << a1) | (((k >> 1) & 1) << a2);
                corner[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(first + bits);
            }
            // The winding (a1 then a2) has its normal along +axis; seen on screen (y down) a triangle whose
            // normal points away from the viewer is the front-facing one, so the outward side is reversed.
            const bool flip = side == 1;
            const std::uint16_t a = corner[0], b = flip ? corner[2] : corner[1], c = flip ? corner[1] : corner[2];
            const std::uint16_t d = corner[3];
            game::HmdFace first = face(a, b, c, 0, kCheckerPageWord);
            game::HmdFace second = face(b, d, c, 0, kCheckerPageWord);
            const std::uint8_t far = kCheckerSide - 1;
            first.uv = {{{0, 0}, {far, 0}, {0, far}}};
            second.uv = {{{far, 0}, {far, far}, {0, far}}};
            if (flip) {
                first.uv = {{{0, 0}, {0, far}, {far, 0}}};
                second.uv = {{{0, far}, {far, far}, {far, 0}}};
            }
            model.faces.push_back(first);
            model.faces.push_back(second);
        }
    }
}

// Hips (the root), Legs and Chest below it, Head and RightHand below the chest, a box each; the frame turns
// the head about y and the hand about z, and spreads the parts so that none covers another on screen.
struct Figure {
    game::HmdModel model;
    game::HmdAnimationFrame frame;
};

Figure figure() {
    Figure f;
    f.model.parts = {part("Hips", -1), part("Legs", 0), part("Chest", 0), part("Head", 2), part("RightHand", 2)};
    addBox(f.model, 0, {0, 0, 0}, {22, 10, 12});
    addBox(f.model, 1, {0, 25, 0}, {18, 25, 10});
    addBox(f.model, 2, {0, 0, 0}, {28, 25, 14});
    addBox(f.model, 3, {0, 0, 0}, {13, 13, 13});
    addBox(f.model, 4, {0, 0, 0}, {8, 22, 8});
    f.frame = frameOf(0b11111, {{{0, 0, 0}, {0, 0, 0}},
                                {{0, 0, 0}, {0, 18, 0}},
                                {{0, 150, 0}, {0, -45, 0}},
                                {{0, 300, 0}, {0, -50, 0}},
                                {{0, 0, 400}, {-62, 0, 0}}});
    return f;
}

class SkinnedActorGl : public BatchGlTest {
protected:
    void SetUp() override {
        BatchGlTest::SetUp();
        resetSubmitState();
        gHasGuestFrame = 1; // the packets keep their neutral grey: no native lights
        gWorldLights.clear();
    }
    void TearDown() override {
        gHasGuestFrame = 0;
        resetSubmitState();
        BatchGlTest::TearDown();
    }
};

TEST_F(SkinnedActorGl, APosedTexturedFigureDrawsAsTheReferenceDrawsItsPacketsAndMarkedVerticesComeOutRed) {
    ASSERT_TRUE(initialise(kDisplayWidth, kDisplayHeight));
    beginReferenceScene();
    ASSERT_TRUE(Hal_BeginFrame());
    static math::GteMatrix camera; // the precise tables key on its address
    camera = buildGteCameraMatrix(kStraightCamera);
    beginCameraFrame(camera);

    const Figure f = figure();
    HmdPoseFrames pose;
    pose.lower = &f.frame;
    game::MissionObjectSlot slot;
    slot.pose = placementAt(0, 95, 300);
    // Turned a little about y, so that the boxes show two sides.
    slot.pose.m[0][0] = slot.pose.m[2][2] = 3784;
    slot.pose.m[0][2] = 1567;
    slot.pose.m[2][0] = -1567;
    // Every corner of the head's box is marked: its triangles are red through and through.
    GuestVertexMarks marks;
    for (std::uint16_t i = 0; i < 8; ++i) {
        marks.vertices[i] = static_cast<std::uint16_t>(3 * 8 + i);
    }
    marks.count = 8;

    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    WorldPacketStore store;
    store.objectTriangles.reserve(128);
    store.objectTriangles.lock();
    WorldFrameStats stats{.enabled = true};
    HmdPoseWorkspace workspace;
    drawSkinnedActorModel(f.model, slot, &pose, 0, workspace, camera, *table.entries, store, stats, 0x01808080, {},
                          {}, false, &marks);
    // Of each box about half the faces look at the camera.
    EXPECT_GE(stats.submitted, 5u * 4u);
    EXPECT_EQ(stats.submitted + stats.rejected, f.model.faces.size());

    const Rgba8Image actual = expectTableDrawsAsTheReference(table, "SkinnedActorGl", 0.05);

    // The head is red: its pixels have no green or blue, and the texels' red shows.
    std::size_t red = 0;
    std::size_t other = 0;
    for (const DumpedPacket& packet : walkOrderingTable(table.data())) {
        const bool headPacket = packet.vertices[0].colour == std::array<std::uint8_t, 3>{128, 0, 0};
        const auto& v = packet.vertices;
        // The pixel at the triangle's centroid, well inside it at these sizes.
        const GuestPicturePlacement at = guestPicturePlacement(kDisplayWidth, kDisplayHeight);
        const int x = static_cast<int>(at.x + at.scaleX * (v[0].x + v[1].x + v[2].x) / 3.0f);
        const int y = static_cast<int>(at.y + at.scaleY * (v[0].y + v[1].y + v[2].y) / 3.0f);
        const Rgba8 pixel = actual.at(x, y);
        if (headPacket) {
            EXPECT_EQ(packet.vertices[1].colour, packet.vertices[0].colour) << packet.line;
            EXPECT_EQ(packet.vertices[2].colour, packet.vertices[0].colour) << packet.line;
            EXPECT_LE(pixel[1], 8) << x << "," << y;
            EXPECT_LE(pixel[2], 8) << x << "," << y;
            red += pixel[0] > 200 ? 1 : 0;
        } else {
            EXPECT_EQ(packet.vertices[0].colour, (std::array<std::uint8_t, 3>{128, 128, 128})) << packet.line;
            other += (pixel[1] > 200 || pixel[2] > 200) ? 1 : 0;
        }
    }
    EXPECT_GT(red, 0u) << "some head triangle shows a red texel at its centre";
    EXPECT_GT(other, 0u) << "the rest of the figure keeps its texels' colours";
    Hal_EndFrame();
}

} // namespace
} // namespace cx::platform::test
