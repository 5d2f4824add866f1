// One triangle through the near-plane submission: what reaches the ordering table (read back with the
// ordering-table dump, as the platform will draw it), what is rejected and counted, and how the depth cue and
// the depth functions place and colour it.

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/world/submit/near_plane_clip.h"
#include "render/world/submit/near_plane_submit.h"
#include "submit_fixture.h"
#include "support/expect_error.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using cx::test::OrderingTable;

// The expected dump string further down spells out this page word and the clut word below, so
// changing either constant means changing that text too.
constexpr std::uint16_t kPage = 0x0005;
constexpr std::uint16_t kClut = 0x3003;
// The two flag words differ in bit 0 alone, which the depth cue test reads back as
// semi-transparency. With 0x0100 set, the dump shows the page and clut words exactly as they were
// passed in.
constexpr std::uint16_t kKeepWords = 0x0100;
constexpr std::uint16_t kKeepWordsSemiTransparent = 0x0101;

// One grey for all three channels. The default of 128 is what the packets are expected to carry
// when no depth cue touches them.
ClipVertex corner(double x, double y, double z, double u, double v, double grey = 128.0) {
    return {x, y, z, u, v, grey, grey, grey};
}

// A triangle at depth 100 whose corners land on (32, 40), (352, 40) and (32, 200), front-facing.
std::array<ClipVertex, 3> screenTriangle(double z = 100.0) {
    // x and y grow with z, so x/z and y/z stay the same and the triangle covers the same pixels at
    // whatever depth a case asks for, apart from rounding. At z = 1600, s is 16 and the first
    // corner becomes (-800, -400, 1600), which projects like (-50, -25, 100).
    const double s = z / 100.0;
    return {corner(-50 * s, -25 * s, z, 0, 0), corner(50 * s, -25 * s, z, 63, 0),
            corner(-50 * s, 25 * s, z, 0, 63)};
}

// An ordering table, a triangle buffer and the statistics of one frame's submissions.
struct Frame {
    OrderingTable table;
    PacketBuffer<GouraudTexturedTrianglePacket> buffer{"Terrain triangles"};
    WorldFrameStats stats{.enabled = true};

    // The budget counts packets, not input triangles: a triangle cut into a quad needs two places.
    // The table must be cleared before the first submission, because packets are linked into its
    // buckets and drawn() later follows those links.
    explicit Frame(std::size_t budget = 16) {
        Hal_ClearOrderingTableReverse(table.data());
        buffer.reserve(budget);
        buffer.lock();
    }

    // The submission takes a long positional row of bools and integers that would convert into one
    // another silently. Naming them here lets a case state just what it changes, and leaves a
    // single call to keep in step with the signature.
    struct Options {
        std::uint16_t flags = kKeepWords;
        bool doubleSided = false;
        bool culledFacing = false;
        // identityDepth returns its argument, so unless a case says otherwise the bucket is the
        // depth base itself, a quarter of SZ3.
        OrderingDepthFunction depth = identityDepth;
        bool nativeFog = false;
        bool depthCue = false;
        // A floor under the fog on a scale where 4096 is full fog and 2048 half. It has no effect
        // on colour while depthCue is off.
        std::int32_t minimumFog = 0;
        bool cueTranslucent = false;
    };

    void submit(std::span<const ClipVertex> triangle, const math::GteMatrix& camera, const Options& o) {
        submitNearClippedTriangle(triangle, makeTexturedPacketAttributes(kPage, kClut, o.flags, 0),
                                  o.doubleSided, o.culledFacing, camera, *table.entries, buffer, stats,
                                  o.depth, o.nativeFog, o.depthCue, o.minimumFog, o.cueTranslucent);
    }

    // Walks the table's links, so packets come back in drawing order, bucket by bucket. Tests that
    // need submission order read buffer.packets() instead.
    std::vector<cx::test::DumpedPacket> drawn() const {
        return cx::test::walkOrderingTable(table.entries->data());
    }
};

class NearPlaneSubmit : public SubmitTest {};

// The precise reference is the index just past the packet's own entries. This is the first
// triangle in the list, so it takes entries 0 to 2 and its reference is 3.
TEST_F(NearPlaneSubmit, ATriangleInFrontReachesItsBucketAsThePlatformWillDrawIt) {
    Frame frame;
    const std::array<ClipVertex, 3> triangle = screenTriangle();
    frame.submit(triangle, camera_, {});
    // SZ3 = 100, so the depth base is 25; the precise list holds the three projected corners.
    EXPECT_EQ(
        cx::test::dumpOrderingTable(frame.table.entries->data()),
        "b25 GT3 34 xy (32,40) (352,40) (32,200) uv (0,0) (63,0) (0,63) rgb (128,128,128) (128,128,128) "
        "(128,128,128) clut 0x3003 tpage 0x0005 precise 3 [(32,40) (352,40) (32,200)]\n");
    EXPECT_EQ(frame.stats.submitted, 1u);
    EXPECT_EQ(frame.stats.rejected, 0u);
    // With one packet in the frame the minimum and maximum depth meet at its depth base, and the
    // screen bounds are simply the extremes of its three corners.
    EXPECT_EQ(frame.stats.depthMin, 25);
    EXPECT_EQ(frame.stats.depthMax, 25);
    EXPECT_EQ(frame.stats.screenMinX, 32);
    EXPECT_EQ(frame.stats.screenMaxX, 352);
    EXPECT_EQ(frame.stats.screenMinY, 40);
    EXPECT_EQ(frame.stats.screenMaxY, 200);
    EXPECT_FALSE(PGXP_GetVertexList().filledThisFrame) << "the packet took its reference";
}

// Facing is judged on the projected corners. With culledFacing false, back-facing and zero-area
// triangles are dropped; with it true, front-facing ones are. doubleSided lets a triangle through
// whichever way it faces, even with no area.
TEST_F(NearPlaneSubmit, ClipsCullsAndCountsEveryTriangleAsItsCaseSays) {
    struct Case {
        const char* name;
        std::array<ClipVertex, 3> triangle;
        bool doubleSided;
        bool culledFacing;
        std::size_t packets;
        std::uint64_t rejected;
    };
    const std::array<ClipVertex, 3> front = screenTriangle();
    // Swapping the last two corners reverses the winding and keeps the same three points.
    const std::array<ClipVertex, 3> back{front[0], front[2], front[1]};
    // The three corners share y = 0 and z = 100, so they project onto one horizontal line and
    // enclose no area.
    const std::array<ClipVertex, 3> flat{corner(-50, 0, 100, 0, 0), corner(0, 0, 100, 0, 0),
                                         corner(50, 0, 100, 0, 0)};
    // The near distance is 34 here. The vertex placed on the plane is (-50, -25) scaled by 0.34,
    // so it projects to the same pixel as the corner it replaces; it is kept as it is, which
    // leaves three vertices and one packet.
    const std::vector<Case> cases{
        {"wholly in front", front, false, false, 1, 0},
        {"wholly behind", screenTriangle(20.0), false, false, 0, 1},
        {"one vertex behind: a quad in two",
         {corner(-50, -25, 10, 0, 0), front[1], front[2]},
         false,
         false,
         2,
         0},
        {"two vertices behind: a smaller triangle",
         {corner(-50, -25, 10, 0, 0), corner(50, -25, 10, 63, 0), front[2]},
         false,
         false,
         1,
         0},
        {"a vertex on the plane adds no cut",
         {corner(-17, -8.5, 34, 0, 0), front[1], front[2]},
         false,
         false,
         1,
         0},
        {"back-facing, single-sided", back, false, false, 0, 1},
        {"back-facing, double-sided", back, true, false, 1, 0},
        {"front-facing where front is culled", front, false, true, 0, 1},
        {"zero area counts as not front-facing", flat, false, false, 0, 1},
        {"zero area, double-sided", flat, true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginFrame();
        Frame frame;
        frame.submit(c.triangle, camera_, {.doubleSided = c.doubleSided, .culledFacing = c.culledFacing});
        EXPECT_EQ(frame.drawn().size(), c.packets);
        EXPECT_EQ(frame.buffer.size(), c.packets);
        // submitted counts packets, so the quad adds two. A triangle that is clipped away or
        // culled whole adds one to rejected.
        EXPECT_EQ(frame.stats.submitted, c.packets);
        EXPECT_EQ(frame.stats.rejected, c.rejected);
    }
}

TEST_F(NearPlaneSubmit, AClippedQuadIsFannedFromItsFirstVertex) {
    // The greys 0, 100 and 200 tell the corners apart after the cut. The first corner lies behind,
    // so the quad is: cut on the last edge, cut on the first edge, second corner, third corner.
    // The first cut keeps 24/90 of the way from depth 10 to 100, which gives v = 16.8 and grey
    // 53.3, stored as 17 and 53.
    const std::array<ClipVertex, 3> triangle{corner(-50, -25, 10, 0, 0, 0), corner(50, -25, 100, 63, 0, 100),
                                             corner(-50, 25, 100, 0, 63, 200)};
    const ClippedPolygon<4> quad = clipTriangleToNearPlane(triangle, camera_);
    ASSERT_EQ(quad.count, 4u);
    Frame frame;
    frame.submit(triangle, camera_, {});
    ASSERT_EQ(frame.buffer.size(), 2u);
    // Packets hold whole numbers, so the clipper's doubles are rounded to nearest before
    // comparing. Using long on both sides lets the packet's fields and these values share one
    // array type.
    const auto uvOf = [](const ClipVertex& v) {
        return std::array<long, 3>{std::lround(v.u), std::lround(v.v), std::lround(v.r)};
    };
    const auto& first = frame.buffer.packets()[0];
    const auto& second = frame.buffer.packets()[1];
    using Corner = std::array<long, 3>;
    // The fan is (0, 1, 2) then (0, 2, 3). Both pieces keep the quad's winding, so they pass or
    // fail the facing test together.
    EXPECT_EQ((Corner{first.u0, first.v0, first.r0}), uvOf(quad.vertices[0]));
    EXPECT_EQ((Corner{first.u1, first.v1, first.r1}), uvOf(quad.vertices[1]));
    EXPECT_EQ((Corner{first.u2, first.v2, first.r2}), uvOf(quad.vertices[2]));
    EXPECT_EQ((Corner{second.u0, second.v0, second.r0}), uvOf(quad.vertices[0]));
    EXPECT_EQ((Corner{second.u1, second.v1, second.r1}), uvOf(quad.vertices[2]));
    EXPECT_EQ((Corner{second.u2, second.v2, second.r2}), uvOf(quad.vertices[3]));
    // Each packet refers to its own three precise vertices, which carry the clipped texture coordinates and
    // the whole input triangle's bounds.
    EXPECT_EQ(first.tag.preciseReference, 3);
    EXPECT_EQ(second.tag.preciseReference, 6);
    // Entries 0 to 2 belong to the first piece, so entry 3 is the second piece's own copy of the
    // quad's first vertex. The bounds reach 63 in both directions although this cut vertex has u =
    // 0, because they come from the uncut triangle.
    const PGXP_ProjectedVertex& cut = PGXP_GetVertexList().entries[3];
    EXPECT_FLOAT_EQ(cut.u, static_cast<float>(quad.vertices[0].u));
    EXPECT_EQ(cut.uvBounds, (std::array<std::uint8_t, 4>{0, 0, 63, 63}));
    // The cut vertices lie on the near plane: their precise view depth is the near distance.
    EXPECT_FLOAT_EQ(cut.depth * 128.0f, 34.0f);
}

TEST_F(NearPlaneSubmit, DepthsBelowFourAreRejectedAndBucketsAreHeldToTheTable) {
    // Lowered from 34 so that depths 3 and 4 survive the clipper, and the rejection at 3 comes
    // from the depth base. beginFrame in the loop has to leave this value alone, or the case at
    // depth 4 would be clipped away.
    worldNearDistance = 1.0;
    struct Case {
        const char* name;
        double z;
        OrderingDepthFunction depth;
        int bucket; // -1: rejected
    };
    // Rejection looks at the depth base, before the depth function runs: 3 / 4 gives 0 and the
    // triangle is dropped. A function result of 0 or -13 is still drawn, held up to bucket 1, and
    // 4096 is held down to 4095.
    const std::vector<Case> cases{
        {"SZ3 of 3 has depth base 0", 3.0, identityDepth, -1},
        {"SZ3 of 4 links into bucket 1", 4.0, identityDepth, 1},
        {"a depth function giving 0", 100.0, [](std::int32_t) { return 0; }, 1},
        {"a depth function giving 4096", 100.0, [](std::int32_t) { return 4096; }, 4095},
        {"compressed depth of 25 is -13", 100.0, compressedDepth, 1},
        {"compressed depth of 400 is 268", 1600.0, compressedDepth, 268},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginFrame();
        Frame frame;
        frame.submit(screenTriangle(c.z), camera_, {.depth = c.depth});
        const std::vector<cx::test::DumpedPacket> drawn = frame.drawn();
        if (c.bucket < 0) {
            EXPECT_TRUE(drawn.empty());
            EXPECT_EQ(frame.stats.rejected, 1u);
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].bucket, c.bucket);
    }
    // Pins the two functions at compile time, so a failing case above points at the submission.
    // compressedDepth goes negative for small depths, which is why the lower limit on the bucket
    // matters.
    static_assert(compressedDepth(400) == 268 && compressedDepth(0) == -32 && identityDepth(77) == 77);
}

TEST_F(NearPlaneSubmit, APacketLinksAtTheHeadOfItsBucket) {
    Frame frame;
    const std::array<ClipVertex, 3> a = screenTriangle();
    // Same place and same depth as the first triangle, so both fall in bucket 25; the red channel
    // is the one thing that tells them apart.
    std::array<ClipVertex, 3> b = screenTriangle();
    for (ClipVertex& v : b) {
        v.r = 10.0;
    }
    frame.submit(a, camera_, {});
    frame.submit(b, camera_, {});
    const std::vector<cx::test::DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].vertices[0].colour[0], 10) << "the later packet is drawn first within its bucket";
    EXPECT_EQ(drawn[1].vertices[0].colour[0], 128);
}

TEST_F(NearPlaneSubmit, DepthCuePullsOpaqueTrianglesToTheFarColourAndDropsFullyFoggedTranslucentOnes) {
    // Set once, ahead of the loop: the far colour has to survive each beginFrame for the fogged
    // cases to match.
    setFarColour(40, 80, 120);
    struct Case {
        const char* name;
        std::uint16_t flags;
        bool depthCue;
        std::int32_t minimumFog;
        bool cueTranslucent;
        bool drawn;
        std::array<std::uint8_t, 3> colour;
    };
    // Half fog lands midway between 128 and the far colour: (128 + 40) / 2 = 84, (128 + 80) / 2 =
    // 104, (128 + 120) / 2 = 124. For a translucent triangle the cue applies just when
    // cueTranslucent is set, and full fog then removes the packet and counts it as rejected.
    const std::vector<Case> cases{
        {"no cue", kKeepWords, false, 4096, false, true, {128, 128, 128}},
        {"cue below the fog start", kKeepWords, true, 0, false, true, {128, 128, 128}},
        {"fully fogged opaque", kKeepWords, true, 4096, false, true, {40, 80, 120}},
        {"half fogged opaque", kKeepWords, true, 2048, false, true, {84, 104, 124}},
        {"fully fogged translucent, cued", kKeepWordsSemiTransparent, true, 4096, true, false, {}},
        {"translucent, not cued", kKeepWordsSemiTransparent, true, 4096, false, true, {128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginFrame();
        Frame frame;
        frame.submit(screenTriangle(), camera_,
                     {.flags = c.flags,
                      .nativeFog = true,
                      .depthCue = c.depthCue,
                      .minimumFog = c.minimumFog,
                      .cueTranslucent = c.cueTranslucent});
        const std::vector<cx::test::DumpedPacket> drawn = frame.drawn();
        ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u);
        EXPECT_EQ(frame.stats.rejected, c.drawn ? 0u : 1u);
        if (c.drawn) {
            for (const cx::test::DumpedVertex& v : drawn[0].vertices) {
                EXPECT_EQ(v.colour, c.colour);
            }
            EXPECT_EQ(drawn[0].semiTransparent(), (c.flags & 1) != 0);
        }
    }
}

TEST_F(NearPlaneSubmit, AFullBufferCostsTheTriangleAndTheSubmissionGoesOn) {
    // Room for one packet, while the triangle below clips to a quad that needs two. The first
    // piece is drawn and the second is refused, so one input triangle shows up in both submitted
    // and rejected.
    Frame frame(1);
    frame.submit(std::array<ClipVertex, 3>{corner(-50, -25, 10, 0, 0), corner(50, -25, 100, 63, 0),
                                           corner(-50, 25, 100, 0, 63)},
                 camera_, {});
    EXPECT_EQ(frame.drawn().size(), 1u);
    EXPECT_EQ(frame.stats.submitted, 1u);
    EXPECT_EQ(frame.stats.rejected, 1u);
    EXPECT_TRUE(frame.buffer.exhaustionReported());
    // The next triangle finds the buffer still full, and is counted the same way.
    frame.submit(screenTriangle(), camera_, {});
    EXPECT_EQ(frame.stats.rejected, 2u);
}

// The precise list keeps what it was given until the frame ends: a triangle whose vertices do not all fit in
// it is drawn from its integer screen words, and the entries that were there before keep their own texture
// coordinates and winding.
TEST_F(NearPlaneSubmit, ATriangleTheFullPreciseListCannotTakeWholeIsDrawnFromItsIntegers) {
    constexpr std::uint32_t kFull = PGXP_VertexList::kCapacity;
    struct Case {
        std::uint32_t listed;        // entries before the submission
        bool clipped;                // a quad after the clip: two pieces
        std::vector<bool> precise;   // which packet, in submission order, has a precise reference
    };
    // Each piece needs three entries. From kFull - 7 the pieces end at kFull - 4 and kFull - 1,
    // and both get a reference. From kFull - 5 the first ends at kFull - 2, leaving two places, so
    // the second is drawn from its integers.
    const Case cases[] = {
        {kFull, false, {false}},
        {kFull - 1, false, {false}},
        {kFull - 2, false, {false}},
        // A reference is the index past the packet's entries, and 0xFFFF means none: the last index the
        // list can refer past is 65,534.
        {kFull - 4, false, {true}},
        // The first piece fits; the second copies two shared entries and finds no room for its third.
        {kFull - 5, true, {true, false}},
        {kFull - 7, true, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        PGXP_ResetFrame();
        // Setting the count directly makes the list nearly full without projecting that many
        // vertices.
        PGXP_VertexList& list = PGXP_GetVertexList();
        // Another triangle's entries, wound the other way and with texture coordinates of their own.
        list.count = c.listed;
        // These are screenTriangle's pixels in the opposite order. A facing test that read the
        // newest list entries in place of the triangle's own corners would see a back face and
        // reject it.
        const std::array<std::array<float, 2>, 3> stale{{{32, 40}, {32, 200}, {352, 40}}};
        for (std::uint32_t k = 0; k < 3; ++k) {
            PGXP_ProjectedVertex& entry = list.entries[c.listed - 3 + k];
            entry = {};
            entry.preciseScreenX = stale[k][0];
            entry.preciseScreenY = stale[k][1];
            // A value no submitted corner has, so texture coordinates written over an older entry
            // would show up in the comparison below.
            entry.u = -7.0f;
        }
        // Copied after the stale entries are planted, so that they are part of what must come
        // through unchanged.
        const std::vector<PGXP_ProjectedVertex> before(list.entries.begin(), list.entries.begin() + c.listed);

        Frame frame;
        const std::array<ClipVertex, 3> triangle =
            c.clipped ? std::array<ClipVertex, 3>{corner(-50, -25, 10, 0, 0), corner(50, -25, 100, 63, 0),
                                                  corner(-50, 25, 100, 0, 63)}
                      : screenTriangle();
        frame.submit(triangle, camera_, {});

        ASSERT_EQ(frame.buffer.size(), c.precise.size()) << "front-facing by its own corners";
        EXPECT_EQ(frame.stats.rejected, 0u);
        for (std::size_t i = 0; i < c.precise.size(); ++i) {
            const std::uint16_t reference = frame.buffer.packets()[i].tag.preciseReference;
            EXPECT_EQ(reference != kPacketNoPreciseVertex, c.precise[i]) << "packet " << i;
        }
        for (std::uint32_t k = 0; k < c.listed; ++k) {
            EXPECT_EQ(list.entries[k].u, before[k].u) << "entry " << k;
            EXPECT_EQ(list.entries[k].hasUv, before[k].hasUv) << "entry " << k;
        }
        EXPECT_FALSE(list.filledThisFrame) << "no later packet may take a reference from this triangle";
    }
}

TEST_F(NearPlaneSubmit, TheSpanMustHoldExactlyOneTriangle) {
    Frame frame;
    const std::array<ClipVertex, 4> four{};
    // Empty, one short and one too many. A wrong vertex count throws, unlike a clipped or culled
    // triangle, which is merely counted in the statistics.
    for (std::size_t size : {0u, 2u, 4u}) {
        EXPECT_EQ(cx::test::thrownError([&] { frame.submit(std::span(four).first(size), camera_, {}); }),
                  (cx::test::ThrownError{core::ErrorKind::InvalidArgument,
                                         "Near-plane submission expects one triangle"}))
            << size;
    }
    EXPECT_EQ(frame.buffer.size(), 0u);
}

} // namespace
} // namespace cx::platform::test
