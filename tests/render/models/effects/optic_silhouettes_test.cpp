// The thermal silhouettes read back from their ordering tables: which triangles survive (the near plane, the
// facing, a mirrored placement), what is recorded without emitting, the trails' buckets and the precise
// vertices they append again while the frame's list has room.

#include "effects_fixture.h"
#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "platform/hal/gte/pgxp.h"
#include "render/models/effects/optic_silhouettes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using math::PrecisePoint;

// Two triangles 300 in front of the camera: the first winds front-facing on screen, the second away.
struct TwoTriangles {
    game::HmdModel model;
    // The first face's screen edges run (30, 0) then (0, 30), a positive cross product, while the
    // second's run (-30, 30) then (30, 0), a negative one, so exactly one face survives the facing
    // test. Vertices 1 and 2 belong to both.
    std::vector<PrecisePoint> vertices{{0, 0, 300}, {30, 0, 300}, {0, 30, 300}, {60, 0, 300}};

    TwoTriangles() {
        // The model's own vertices stay at their defaults; the drawn positions come from the span
        // handed in, and only the count of four has to agree with it.
        model.vertices.resize(4);
        game::HmdFace front;
        front.vertexIndices = {0, 1, 2};
        game::HmdFace back;
        back.vertexIndices = {1, 2, 3};
        model.faces = {front, back};
    }
};

class OpticSilhouettes : public EffectsTest {};

TEST_F(OpticSilhouettes, OnlyFrontFacingTrianglesClearOfTheNearPlaneAreDrawnAndRecorded) {
    struct Case {
        std::string name;
        std::size_t vertexCount; // of the span handed in
        // Both faces use vertex 2, so pulling this one vertex to 30 drops both triangles and the
        // rejected count becomes 2.
        double nearZ;            // of vertex 2
        bool emit;
        std::size_t packets;
        std::size_t recorded;
        // With emit on, the face turned away counts as a rejection; with emit off, only near-plane
        // drops count. A span of the wrong length returns before any triangle is looked at, so it
        // leaves the count at 0.
        std::uint64_t rejected;
    };
    const std::vector<Case> cases{
        {"drawn", 4, 300, true, 1, 1, 1},
        {"a span of another length draws nothing", 3, 300, true, 0, 0, 0},
        {"one near vertex drops the front triangle whole", 4, 30, true, 0, 0, 2},
        {"without emit: recorded only, no rejection counted", 4, 300, false, 0, 1, 0},
        {"without emit a near vertex still counts", 4, 30, false, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table, the silhouette buffer and the stats outlive a case, so each is started
        // afresh; otherwise the packets and rejections of one case would add to the next.
        Hal_ClearOrderingTableReverse(table.data());
        store->opticSubjectSilhouettes.beginFrame();
        store->opticSubjectSilhouettes.lock();
        stats = WorldFrameStats{.enabled = true};
        beginFrame();
        TwoTriangles t;
        t.vertices[2].z = c.nearZ;
        OpticSilhouetteList list;
        drawHmdOpticSilhouette(t.model, std::span(t.vertices).first(c.vertexCount),
                               OpticSilhouetteKind::Subject, camera_, span(), *store, stats, &list, c.emit);
        const auto drawn = packets();
        EXPECT_EQ(drawn.size(), c.packets);
        // Recording does not depend on emit: the surviving triangle enters the list in the fourth
        // case although no packet is built for it.
        EXPECT_EQ(list.triangles.size(), c.recorded);
        EXPECT_EQ(stats.rejected, c.rejected);
        for (const auto& p : drawn) {
            EXPECT_EQ(p.kind, "F3") << p.line;
            EXPECT_EQ(p.code, 0x20) << p.line;
            EXPECT_EQ(p.vertices[0].colour, (std::array<std::uint8_t, 3>{72, 255, 0})) << p.line;
            // 300 deep: SZ3 300, bucket 75.
            EXPECT_EQ(p.bucket, 75) << p.line;
            ASSERT_TRUE(p.vertices[2].precise.has_value()) << p.line;
        }
        // A record carries the same bucket as the packet, 300 / 4 = 75, and one precise vertex for
        // each corner, so the triangle can be drawn again later without projecting it.
        for (const OpticSilhouetteTriangle& r : list.triangles) {
            EXPECT_EQ(r.depth, 75u);
            EXPECT_EQ(r.hasPrecise, (std::array<std::uint8_t, 3>{1, 1, 1}));
            // (30, 0, 300) lands at 192 + 32 = 224.
            EXPECT_FLOAT_EQ(r.precise[1].preciseScreenX, 224.0f);
        }
    }
}

TEST_F(OpticSilhouettes, TrailKindsGoToTheTrailBufferInTheirColours) {
    TwoTriangles t;
    // A null list means that nothing is recorded. Each call still emits the one front-facing
    // triangle, so a buffer's size tells directly which kind went into it.
    drawHmdOpticSilhouette(t.model, t.vertices, OpticSilhouetteKind::TrailMiddle, camera_, span(), *store,
                           stats, nullptr, true);
    drawHmdOpticSilhouette(t.model, t.vertices, OpticSilhouetteKind::Other, camera_, span(), *store, stats,
                           nullptr, true);
    EXPECT_EQ(store->opticMotionTrails.size(), 1u);
    EXPECT_EQ(store->opticSubjectSilhouettes.size(), 1u);
    EXPECT_EQ(opticSilhouetteColour(OpticSilhouetteKind::TrailMiddle),
              (std::array<std::uint8_t, 3>{7, 104, 149}));
    EXPECT_EQ(opticSilhouetteColour(OpticSilhouetteKind::Other), (std::array<std::uint8_t, 3>{249, 135, 0}));
    // A value outside the enumeration gets black rather than reading past the colours.
    EXPECT_EQ(opticSilhouetteColour(static_cast<OpticSilhouetteKind>(9)),
              (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// A recorded triangle is replayed here without a camera. Its bucket comes from the recorded depth,
// moved forward and kept within 1 to 4095: depth 100 at age 0 gives 98, and lower buckets are
// drawn later, so the trail lies over what shares its depth.
TEST_F(OpticSilhouettes, TrailsMoveInFrontByAgeAndTakeThePreciseVerticesAgainWhileTheListHasRoom) {
    struct Case {
        std::string name;
        std::uint32_t depth;
        std::uint32_t age;
        // The three vertices are appended all together or not at all. From 0xFFFB the count may
        // reach 0xFFFE; from 0xFFFC it would reach 0xFFFF, which is refused.
        std::uint32_t listCount; // the frame's precise-vertex count before drawing
        int bucket;
        bool precise;
    };
    const std::vector<Case> cases{
        {"age 0", 100, 0, 10, 98, true},
        {"age 2 at depth 5 stops at bucket 1", 5, 2, 10, 1, true},
        {"a far trail stays in the last bucket", 9000, 1, 10, 4095, true},
        {"room for three more", 5000, 0, 0xFFFB, 4095, true},
        {"within three of the limit: no precise vertices", 5000, 0, 0xFFFC, 4095, false},
        {"0xFFFD", 5000, 0, 0xFFFD, 4095, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hal_ClearOrderingTableReverse(table.data());
        store->opticMotionTrails.beginFrame();
        store->opticMotionTrails.lock();
        beginFrame();
        PGXP_VertexList& precise = PGXP_GetVertexList();
        precise.count = c.listCount;
        // Set beforehand so that the check at the end proves that drawing clears the flag, whether
        // or not vertices were appended.
        precise.filledThisFrame = true;
        OpticSilhouetteList list;
        OpticSilhouetteTriangle& triangle = list.triangles.emplace_back();
        triangle.xy = {0x00005000u, 0x50005000u, 0x50000000u}; // (32, 0) (32, 32) (0, 32)
        triangle.depth = c.depth;
        triangle.hasPrecise = {1, 1, 1};
        // The corners get 10, 20 and 30, so a swapped or shifted copy would show in the middle
        // entry.
        for (std::size_t k = 0; k < 3; ++k) {
            triangle.precise[k].preciseScreenX = 10.0f * static_cast<float>(k + 1);
        }
        drawOpticSilhouetteList(list, OpticSilhouetteKind::TrailOldest, c.age, span(), *store, stats);
        const auto drawn = packets();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].bucket, c.bucket);
        EXPECT_EQ(drawn[0].vertices[0].colour, (std::array<std::uint8_t, 3>{0, 165, 171}));
        if (c.precise) {
            EXPECT_EQ(precise.count, c.listCount + 3);
            // The reference is the list's count after the append, so the three vertices lie just
            // below it: from a count of 10 they take entries 10, 11 and 12, and the packet refers
            // to 13.
            EXPECT_EQ(drawn[0].preciseReference, c.listCount + 3);
            EXPECT_EQ(precise.entries[c.listCount + 1].preciseScreenX, 20.0f);
        } else {
            EXPECT_EQ(precise.count, c.listCount);
            // Without room the triangle is still drawn from its packed screen corners; only the
            // precise reference is given up.
            EXPECT_EQ(drawn[0].preciseReference, kPacketNoPreciseVertex);
        }
        EXPECT_FALSE(precise.filledThisFrame) << "no later packet takes these entries for its own";
    }
}

TEST_F(OpticSilhouettes, ARecordWithoutRoomForItsFirstPositionKeepsNoPreciseVertex) {
    OpticSilhouetteList list;
    // Only positions 0 and 1 count as filled. A record looks for its corners at the three
    // positions that end just below the count passed to it, and checks each corner by itself.
    PGXP_GetVertexList().count = 2;
    recordOpticSilhouetteTriangle(list, {1, 2, 3}, 7, kNoProjectedVertexCount);
    recordOpticSilhouetteTriangle(list, {1, 2, 3}, 7, 2); // count - 3 wraps far beyond the list
    recordOpticSilhouetteTriangle(list, {1, 2, 3}, 7, 4); // positions 1, 2, 3: the list holds 1 only
    // Lacking precise vertices never drops a triangle: all three records are kept, with the flags
    // telling which corners can be used.
    ASSERT_EQ(list.triangles.size(), 3u);
    EXPECT_EQ(list.triangles[0].hasPrecise, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(list.triangles[1].hasPrecise, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(list.triangles[2].hasPrecise, (std::array<std::uint8_t, 3>{1, 0, 0}));
}

TEST_F(OpticSilhouettes, AMirroredPlacementKeepsTheFacesThatWindAwayOnScreen) {
    game::GmdModel mesh;
    mesh.vertices = {{0, 0, 0}, {30, 0, 0}, {0, 30, 0}};
    game::GmdFace front;
    front.vertexIndices = {0, 1, 2};
    front.drawKind = 1;
    game::GmdFace reversed = front; // winds away on screen under a plain placement
    reversed.vertexIndices = {0, 2, 1};
    game::GmdFace undrawn = front;
    // This face has the front face's corners and would pass the same facing test under both
    // placements, so the single packet expected below also shows that a drawKind of 0 is skipped.
    undrawn.drawKind = 0;
    mesh.faces = {front, reversed, undrawn};
    struct Case {
        std::string name;
        std::int16_t xx;
        float secondX; // the second corner's screen x of the face kept
    };
    // Plain: the front face, its second corner (30, 0) at x 224. Mirrored in x, the same face winds away on
    // screen and is the one kept, its second corner at x 160; the reversed face would have (0, 30) second.
    for (const Case& c : {Case{"plain", 4096, 224.0f}, Case{"mirrored", -4096, 160.0f}}) {
        SCOPED_TRACE(c.name);
        Hal_ClearOrderingTableReverse(table.data());
        store->opticSubjectSilhouettes.beginFrame();
        store->opticSubjectSilhouettes.lock();
        beginFrame();
        math::GteMatrix placement{};
        // Matrix entries are fixed point with 4096 as 1, so -4096 mirrors x. That reverses every
        // winding on screen, and the facing test must turn with it or the mesh would show its far
        // side.
        placement.m[0][0] = c.xx;
        placement.m[1][1] = placement.m[2][2] = 4096;
        placement.t[2] = 300;
        OpticSilhouetteList list;
        drawObjectOpticSilhouette(mesh, placement, OpticSilhouetteKind::TrailNewest, camera_, span(), *store,
                                  stats, &list, true);
        const auto drawn = packets();
        ASSERT_EQ(drawn.size(), 1u);
        // Objects always go to the subject buffer, whatever their kind, in the kind's colour.
        EXPECT_EQ(store->opticSubjectSilhouettes.size(), 1u);
        EXPECT_EQ(drawn[0].vertices[0].colour, (std::array<std::uint8_t, 3>{5, 26, 98}));
        EXPECT_FLOAT_EQ(drawn[0].vertices[1].x, c.secondX);
    }
}

} // namespace
} // namespace cx::platform::test
