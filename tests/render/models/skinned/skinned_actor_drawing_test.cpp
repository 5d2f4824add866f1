#include "core/error.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_half_float.h"
#include "render/models/skinned/skinned_actor_drawing.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"
#include "render/world/submit/submit_fixture.h"
#include "render/world/submit/textured_packet_builders.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "skinned_model_fixture.h"
#include "support/render/ordering_table_dump.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using math::PrecisePoint;

// One part and one triangle facing the camera at depth 200, its corners (0, 0), (40, 0) and (0, 40) across.
game::HmdModel oneTriangle(std::uint16_t clut = 0, std::uint16_t page = 0) {
    game::HmdModel model;
    model.parts = {part("Body", -1)};
    addVertex(model, 0, {0, 0, 0});
    addVertex(model, 0, {40, 0, 0});
    addVertex(model, 0, {0, 40, 0});
    model.faces = {face(0, 1, 2, clut, page)};
    return model;
}

std::vector<PrecisePoint> cornersAt(double z0, double z1, double z2, double x1 = 40.0) {
    return {{0, 0, z0}, {x1, 0, z1}, {0, 40, z2}};
}

class SkinnedActorDrawing : public SubmitTest {
protected:
    void SetUp() override {
        SubmitTest::SetUp();
        // A guest frame's colours are lit already: the native lights stay out and the base colour shows.
        gHasGuestFrame = 1;
        gWorldLights.clear();
        game::gSceneLightSet = {};
        Hal_ClearOrderingTableReverse(table_.data());
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.reserve(64);
        store_.objectTriangles.lock();
        stats_ = WorldFrameStats{.enabled = true};
        slot_.pose = placementAt(0, 0, 0);
    }
    void TearDown() override {
        gHasGuestFrame = 0;
        game::gSceneLightSet = {};
        SubmitTest::TearDown();
    }

    void draw(const game::HmdModel& model, std::span<const PrecisePoint> vertices,
              std::span<const PrecisePoint> normals = {}, std::uint32_t colourOverride = 0x01204060,
              bool semiTransparent = false, const GuestVertexMarks* marks = nullptr, std::uint32_t bank = 0) {
        drawSkinnedActorModel(model, slot_, nullptr, bank, workspace_, camera_, table_, store_, stats_,
                              colourOverride, vertices, normals, semiTransparent, marks);
    }
    std::span<GouraudTexturedTrianglePacket> packets() { return store_.objectTriangles.packets(); }

    std::array<PacketTag, kOrderingTableEntries> table_{};
    WorldPacketStore store_;
    WorldFrameStats stats_;
    HmdPoseWorkspace workspace_;
    game::MissionObjectSlot slot_;
};

TEST_F(SkinnedActorDrawing, ClutWordsOfTheMissionRowsMoveIntoThePoolAndOthersStay) {
    struct Row {
        std::uint16_t row;
        std::uint16_t x16;
        bool moved;
    };
    for (const Row& row : {Row{479, 48, false}, Row{480, 47, false}, Row{480, 48, true}, Row{511, 48, true},
                           Row{511, 47, false}, Row{479, 63, false}, Row{500, 63, true}}) {
        SCOPED_TRACE("row " + std::to_string(row.row) + " x/16 " + std::to_string(row.x16));
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.lock();
        const auto clut = static_cast<std::uint16_t>((row.row << 6) | row.x16);
        const game::HmdModel model = oneTriangle(clut);
        const std::vector<PrecisePoint> vertices = cornersAt(200, 200, 200);
        draw(model, vertices);
        ASSERT_EQ(packets().size(), 1u);
        // Identity row tables: the row moves to 192 + (row - 480), x/16 down by 48.
        const std::uint16_t expected =
            row.moved ? static_cast<std::uint16_t>((row.x16 - 48) | ((row.row - 480 + 192) << 6)) : clut;
        EXPECT_EQ(packets()[0].clut, expected);
    }
}

TEST_F(SkinnedActorDrawing, PageWordsTakeTheirSlotsVramSlotsLowAliasSlotsHighAndUnknownSlotsNothing) {
    struct Row {
        std::int32_t slot;
        std::uint32_t bank;
        std::uint16_t expected; // of the word 0x0123: logical page 3, blend and depth bits 0x120
    };
    for (const Row& row : {Row{31, 0, 0x013F}, Row{32, 0, 0x0520}, Row{94, 1, (63 << 10) | 0x120},
                           Row{95, 0, 0x0123}, Row{7, 1, 0x0127}}) {
        SCOPED_TRACE("slot " + std::to_string(row.slot) + " bank " + std::to_string(row.bank));
        game::BankPageTable slots{};
        game::BankPageTable rows{};
        for (std::size_t bank = 0; bank < 2; ++bank) {
            for (std::int32_t i = 0; i < 32; ++i) {
                slots[bank][static_cast<std::size_t>(i)] = i;
                rows[bank][static_cast<std::size_t>(i)] = i;
            }
        }
        // Only the object's bank places page 3 in the slot; the other bank would leave the word as it is.
        slots[row.bank][3] = row.slot;
        game::publishRemapTables(slots, rows);
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.lock();
        const game::HmdModel model = oneTriangle(0, 0x0123);
        const std::vector<PrecisePoint> vertices = cornersAt(200, 200, 200);
        // Any non-zero zone selects bank 1.
        draw(model, vertices, {}, 0x01204060, false, nullptr, row.bank == 0 ? 0 : 7);
        ASSERT_EQ(packets().size(), 1u);
        EXPECT_EQ(packets()[0].tpage, row.expected);
    }
}

TEST_F(SkinnedActorDrawing, ColoursCodesDepthCueAndRedMarks) {
    // A fog that starts at once and a red far colour: every opaque vertex at depth 200 is pulled toward red.
    depthCueParameters.fogWord = 1;
    setFarColour(255, 0, 0);
    game::MissionObjectSlot ambient;
    ambient.scale = {1600, 800, 320}; // (100, 50, 20) by (v + 8) >> 4
    ambient.scaleByte = 1;
    struct Row {
        std::string name;
        std::uint32_t colourOverride;
        bool semiTransparent;
        bool marked; // vertex 1 is marked
        std::uint8_t code;
        std::array<std::uint8_t, 3> base; // before the depth cue
        bool cued;
    };
    const std::vector<Row> rows{
        {"override with top byte 1", 0x01204060, false, false, 0x34, {0x60, 0x40, 0x20}, true},
        {"override with top byte 0x80", 0x80204060, true, false, 0x36, {0x60, 0x40, 0x20}, false},
        {"override with top byte 0: the slot's colour", 0x00204060, true, false, 0x36, {0, 0, 0}, false},
        {"a red mark, opaque", 0x01204060, false, true, 0x34, {0x60, 0x40, 0x20}, true},
        {"a red mark, semi-transparent", 0x01204060, true, true, 0x36, {0x60, 0x40, 0x20}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.lock();
        slot_ = ambient;
        const std::array<std::uint8_t, 3> own = objectAmbientColour(slot_);
        const std::array<std::uint8_t, 3> base = (row.colourOverride >> 24) != 0 ? row.base : own;
        const game::HmdModel model = oneTriangle();
        const std::vector<PrecisePoint> vertices = cornersAt(200, 200, 200);
        GuestVertexMarks marks;
        marks.vertices[0] = 1;
        marks.count = 1;
        draw(model, vertices, {}, row.colourOverride, row.semiTransparent, row.marked ? &marks : nullptr);
        ASSERT_EQ(packets().size(), 1u);
        const GouraudTexturedTrianglePacket& p = packets()[0];
        EXPECT_EQ(p.code, row.code);
        EXPECT_EQ(p.tag.length, 9);
        const std::array<std::array<std::uint8_t, 3>, 3> colours{
            {{p.r0, p.g0, p.b0}, {p.r1, p.g1, p.b1}, {p.r2, p.g2, p.b2}}};
        if (row.cued) {
            EXPECT_GT(p.r0, base[0]) << "pulled toward the red far colour";
            EXPECT_LT(p.g0, base[1]);
        } else {
            EXPECT_EQ(colours[0], base);
        }
        if (row.marked) {
            EXPECT_EQ(colours[1][1], 0);
            EXPECT_EQ(colours[1][2], 0);
            EXPECT_EQ(colours[1][0], colours[0][0]) << "the red channel keeps its lit and cued value";
            EXPECT_EQ(colours[2], colours[0]) << "an unmarked vertex is untouched";
        } else {
            EXPECT_EQ(colours[1], colours[0]);
        }
    }
}

TEST_F(SkinnedActorDrawing, NearVerticesDecideBetweenTheDirectPathTheNearPlaneAndTheDrop) {
    struct Row {
        std::string name;
        std::vector<PrecisePoint> vertices;
        bool drawn;
        bool rejected;
    };
    const std::vector<Row> rows{
        {"no near vertex", cornersAt(200, 200, 200), true, false},
        {"one near vertex", cornersAt(10, 200, 200), true, false},
        {"two near vertices", cornersAt(10, 10, 200), true, false},
        {"three near vertices", cornersAt(10, 10, 20), false, true},
        {"behind the camera", cornersAt(-200, -200, -200), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.lock();
        stats_ = WorldFrameStats{.enabled = true};
        beginFrame();
        Hal_ClearOrderingTableReverse(table_.data());
        draw(oneTriangle(), row.vertices);
        EXPECT_EQ(!packets().empty(), row.drawn);
        EXPECT_EQ(stats_.rejected != 0, row.rejected);
        EXPECT_EQ(stats_.submitted, packets().size());
        for (const GouraudTexturedTrianglePacket& p : packets()) {
            EXPECT_NE(p.tag.preciseReference, kPacketNoPreciseVertex) << "every vertex here is exact";
        }
    }
}

// A vertex beyond the GTE's 16 bits would wrap to the other side of the screen: -40000 reads as 25536, and a
// triangle facing away then faces the camera and would be drawn where nothing is. Such triangles are dropped
// and counted, whichever way they face.
TEST_F(SkinnedActorDrawing, ATriangleWithAVertexBeyondSixteenBitsIsDroppedNeverDrawnWrapped) {
    for (const double far : {40000.0, -40000.0, 32768.0}) {
        SCOPED_TRACE(far);
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.lock();
        stats_ = WorldFrameStats{.enabled = true};
        // With its corner at -40000 the triangle faces away, but wrapped to +25536 it would face the camera.
        const std::vector<PrecisePoint> vertices = cornersAt(1000, 1000, 1000, far);
        draw(oneTriangle(), vertices);
        EXPECT_TRUE(packets().empty());
        EXPECT_EQ(stats_.rejected, 1u);
    }
    // Just inside the range it is drawn.
    store_.objectTriangles.beginFrame();
    store_.objectTriangles.lock();
    const std::vector<PrecisePoint> inside = cornersAt(1000, 1000, 1000, 32767.0);
    draw(oneTriangle(), inside);
    EXPECT_EQ(packets().size(), 1u);
}

TEST_F(SkinnedActorDrawing, AFlatShadedModelIgnoresItsVertexNormals) {
    // A lamp beside the triangle: the colours now depend on the normals.
    gHasGuestFrame = 0;
    game::gSceneLightSet.count = 1;
    game::gSceneLightSet.lights[0] = {.kind = game::kLightKindLamp,
                                      .position = {200, 0, 150},
                                      .colour = {1, 1, 1},
                                      .radius = 2000,
                                      .intensity = 4};
    const std::vector<PrecisePoint> vertices = cornersAt(200, 200, 200);
    const std::vector<PrecisePoint> towardLamp(3, {1, 0, 0});
    const std::vector<PrecisePoint> awayFromLamp(3, {-1, 0, 0});
    const auto coloursWith = [&](bool flat, const std::vector<PrecisePoint>& normals) {
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.lock();
        game::HmdModel model = oneTriangle();
        model.identifier = flat ? 1 : 0;
        draw(model, vertices, normals);
        const GouraudTexturedTrianglePacket& p = packets()[0];
        return std::array<std::uint8_t, 3>{p.r0, p.g0, p.b0};
    };
    EXPECT_NE(coloursWith(false, towardLamp), coloursWith(false, awayFromLamp));
    EXPECT_EQ(coloursWith(true, towardLamp), coloursWith(true, awayFromLamp));
    // A normal span shorter than the model falls back to the face normal, as the flat model does.
    EXPECT_EQ(coloursWith(false, {}), coloursWith(true, towardLamp));
}

TEST_F(SkinnedActorDrawing, AnEmptyVertexSpanSkinsIntoTheStoresScratchAndAShortSpanIsRefused) {
    const game::HmdModel model = oneTriangle();
    slot_.pose = placementAt(0, 0, 200);
    draw(model, {});
    EXPECT_EQ(store_.modelScratch.skinnedVertices.size(), 3u);
    EXPECT_EQ(store_.modelScratch.skinnedNormals.size(), 3u);
    EXPECT_EQ(packets().size(), 1u);
    EXPECT_EQ(workspace_.referencedModel, &model);

    const std::vector<PrecisePoint> tooFew(2);
    EXPECT_THROW(draw(model, tooFew), core::Error);
    // A model without triangles draws nothing.
    game::HmdModel bare = model;
    bare.faces.clear();
    store_.objectTriangles.beginFrame();
    store_.objectTriangles.lock();
    draw(bare, {});
    EXPECT_TRUE(packets().empty());
}

// A closed tube along x (three rings of eight, capped), its near side reaching through the near plane, with
// coordinates off the whole units and a middle ring at the largest double below one half. Normals point out
// from the axis.
struct Tube {
    game::HmdModel model;
    std::vector<PrecisePoint> vertices;
    std::vector<PrecisePoint> normals;
};

Tube nearTube() {
    constexpr std::size_t kRingVertices = 8;
    Tube tube;
    tube.model.parts = {part("Body", -1)};
    const std::array<double, 3> ringX{-60.25, 0.49999999999999994, 59.75};
    for (std::size_t ring = 0; ring < ringX.size(); ++ring) {
        for (std::size_t k = 0; k < kRingVertices; ++k) {
            const double angle = 2.0 * std::acos(-1.0) * static_cast<double>(k) / kRingVertices;
            const double wobble = 0.37 * static_cast<double>((ring * kRingVertices + k) % 5);
            tube.vertices.push_back(
                {ringX[ring], 40.0 * std::sin(angle) + wobble, 60.0 + 40.0 * std::cos(angle)});
            tube.normals.push_back({0.0, std::sin(angle), std::cos(angle)});
            addVertex(tube.model, 0, {0, 0, 0});
        }
    }
    const auto at = [](std::size_t ring, std::size_t k) {
        return static_cast<std::uint16_t>(ring * kRingVertices + k % kRingVertices);
    };
    for (std::size_t ring = 0; ring + 1 < ringX.size(); ++ring) {
        for (std::size_t k = 0; k < kRingVertices; ++k) {
            tube.model.faces.push_back(face(at(ring, k), at(ring + 1, k), at(ring, k + 1)));
            tube.model.faces.push_back(face(at(ring + 1, k), at(ring + 1, k + 1), at(ring, k + 1)));
        }
    }
    for (std::size_t k = 1; k + 1 < kRingVertices; ++k) {
        tube.model.faces.push_back(face(at(0, 0), at(0, k + 1), at(0, k)));
        tube.model.faces.push_back(face(at(2, 0), at(2, k), at(2, k + 1)));
    }
    return tube;
}

// A dumped packet's line with the number of its precise reference left out.
std::string withoutReferenceNumber(std::string line) {
    const std::string label = " precise ";
    const std::size_t at = line.find(label);
    if (at != std::string::npos) {
        const std::size_t digits = at + label.size();
        const std::size_t end = line.find_first_not_of("0123456789", digits);
        line.replace(digits, (end == std::string::npos ? line.size() : end) - digits, "#");
    }
    return line;
}

// The faces of a model share their vertices, which are projected once for all of them while the precise list
// has room for the model, and per face otherwise. Both must draw the same: the same packets in the same
// buckets, referring to precise entries equal bit for bit (where in the list they stand may differ), and the
// same statistics.
TEST_F(SkinnedActorDrawing, AModelDrawsTheSameWhetherItsVerticesAreProjectedOnceOrPerFace) {
    const Tube tube = nearTube();
    const GuestVertexMarks* noMarks = nullptr;
    struct Drawn {
        std::vector<std::string> lines;
        std::vector<std::vector<PGXP_ProjectedVertex>> precise;
        WorldFrameStats stats;
        std::uint32_t listed = 0;
    };
    const auto drawWithListAt = [&](std::uint32_t filled) {
        store_.objectTriangles.beginFrame();
        store_.objectTriangles.lock();
        stats_ = WorldFrameStats{.enabled = true};
        beginFrame();
        Hal_ClearOrderingTableReverse(table_.data());
        PGXP_GetVertexList().count = filled;
        draw(tube.model, tube.vertices, tube.normals, 0x01204060, false, noMarks);
        Drawn drawn;
        drawn.stats = stats_;
        drawn.listed = PGXP_GetVertexList().count - filled;
        for (const cx::test::DumpedPacket& packet : cx::test::walkOrderingTable(table_.data())) {
            drawn.lines.push_back(withoutReferenceNumber(packet.line));
            std::vector<PGXP_ProjectedVertex>& entries = drawn.precise.emplace_back();
            for (const cx::test::DumpedVertex& vertex : packet.vertices) {
                EXPECT_TRUE(vertex.precise.has_value()) << packet.line;
                entries.push_back(vertex.precise.value_or(PGXP_ProjectedVertex{}));
            }
        }
        return drawn;
    };
    const Drawn once = drawWithListAt(0);
    // Room for every face's three entries but not for the vertices and a reserve besides.
    const auto perFace = static_cast<std::uint32_t>(PGXP_VertexList::kCapacity - 3 * tube.model.faces.size() -
                                                    tube.vertices.size());
    const Drawn each = drawWithListAt(perFace);

    ASSERT_GT(once.stats.submitted, 10u);
    EXPECT_GT(once.stats.rejected, 10u) << "the far side faces away";
    // The shared projection puts each vertex in the list once and its drawn faces' corners again; the faces'
    // own projections put in three entries for every face projected, drawn or not.
    EXPECT_NE(once.listed, each.listed) << "both runs took the same path";
    EXPECT_EQ(once.stats, each.stats);
    ASSERT_EQ(once.lines.size(), each.lines.size());
    for (std::size_t i = 0; i < once.lines.size(); ++i) {
        SCOPED_TRACE(once.lines[i]);
        EXPECT_EQ(once.lines[i], each.lines[i]);
        ASSERT_EQ(once.precise[i].size(), each.precise[i].size());
        for (std::size_t k = 0; k < once.precise[i].size(); ++k) {
            EXPECT_EQ(std::memcmp(&once.precise[i][k], &each.precise[i][k], sizeof(PGXP_ProjectedVertex)), 0)
                << "corner " << k;
        }
    }
}

// A precise list that cannot take a triangle's three corners ends in entries of other triangles (here a
// degenerate one, which faces nowhere): the triangle is faced by its own screen words, drawn when it faces
// the camera, dropped when it faces away, and refers to no precise vertex.
TEST_F(SkinnedActorDrawing, ATriangleTheFullPreciseListCannotTakeIsFacedByItsOwnScreenWords) {
    const std::vector<PrecisePoint> facing = cornersAt(200, 200, 200);
    const std::vector<PrecisePoint> away{{0, 0, 200}, {0, 40, 200}, {40, 0, 200}};
    for (const std::uint32_t room : {0u, 1u, 2u}) {
        for (const bool faces : {true, false}) {
            SCOPED_TRACE(testing::Message() << "room " << room << (faces ? " facing" : " facing away"));
            store_.objectTriangles.beginFrame();
            store_.objectTriangles.lock();
            stats_ = WorldFrameStats{.enabled = true};
            beginFrame();
            PGXP_GetVertexList().count = PGXP_VertexList::kCapacity - room;
            draw(oneTriangle(), faces ? facing : away);
            ASSERT_EQ(packets().size(), faces ? 1u : 0u);
            EXPECT_EQ(stats_.rejected, faces ? 0u : 1u);
            if (faces) {
                EXPECT_EQ(packets()[0].tag.preciseReference, kPacketNoPreciseVertex);
            }
        }
    }
}

} // namespace
} // namespace cx::platform::test
