// EMD models drawn into the main table, read back with the ordering-table dump: quads whole or split at the
// near plane, triangles, the selectors' pages, the unlit SCRIM and translucent draws.

#include "mesh_fixture.h"
#include "render/models/mesh/emd_model_drawing.h"
#include "render/world/camera/depth_cue.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;

// Draws small hand-built EMD sections through drawEmdModel and checks the packets and counters
// that come back. One helper places vertices whose screen corners stay fixed while their depth
// varies, another wraps sections into a model with a page mask, and the fixture's draw sends that
// model into a ModelFrame whose store, packets and stats are then read. Draws into one frame add
// up, so each further scene starts with beginFrame and a fresh ModelFrame. The scenes cover
// near-plane splitting, culling, page selection and colour cueing.
constexpr std::uint16_t kRed = 31;
constexpr std::uint16_t kGreen = 31 << 5;
constexpr std::uint16_t kBlue = 31 << 10;
// Five bits per channel with red lowest, so 0x7FFF is 31 in all three. Full strength reads back
// from a packet as 31 x 8 = 248.
constexpr std::uint16_t kWhite = 0x7FFF;

// A quad facing the camera at depth `z` (vertex 0 at `nearZ`) with its corners on (32, 40), (352, 40),
// (32, 200) and (352, 200) of the screen, one colour per corner; drawn as (0, 1, 2) and (1, 3, 2).
game::EmdSection screenQuadSection(int z, int nearZ, bool quad = true) {
    // x and y are hundredths of the depth, so the projection cancels the depth: x = -50 gives 320
    // x -0.5 + 192 = 32 at depth 20 and at depth 100. Both depths divide exactly; one such as 30
    // would truncate -7.5 to -7 and move the corner.
    const auto at = [](int x, int y, int depth, std::uint16_t colour) {
        return emdVertex(x * depth / 100, y * depth / 100, depth, colour);
    };
    game::EmdSection s;
    s.vertices = {at(-50, -25, nearZ, kRed), at(50, -25, z, kGreen), at(-50, 25, z, kBlue),
                  at(50, 25, z, kWhite)};
    // The triangle's fourth index is filler. Its first three corners wind as the quad's first half
    // does, so both shapes face the camera.
    s.polygons = {quad ? emdPolygon({0, 1, 2, 3}, true) : emdPolygon({0, 1, 2, 0}, false)};
    return s;
}

// Bit n of the mask stands for page n, so the default claims page 0 alone.
game::EmdModel emdModelOf(std::vector<game::EmdSection> sections, std::uint32_t pageMask = 1) {
    game::EmdModel model;
    model.pageMask = pageMask;
    model.sections = std::move(sections);
    return model;
}

class EmdModelDrawing : public ModelDrawingTest {
protected:
    // The default slot sits at the origin, so a section's coordinates act as view coordinates.
    // Calling this twice with one frame accumulates both packets and rejections.
    void draw(ModelFrame& frame, const game::EmdModel& model, bool unlit = false,
              bool semiTransparent = false, std::uint32_t vlfMask = 0,
              const game::MissionObjectSlot& slot = placedSlot(0, 0, 0)) {
        drawEmdModel(model, slot, 0, camera_, frame.span(), *frame.store, frame.stats, unlit, semiTransparent,
                     vlfMask);
    }
};

TEST_F(EmdModelDrawing, AQuadInFrontIsOneQuadAtItsFourthVertexAndOneReachingNearIsSplit) {
    ModelFrame whole;
    draw(whole, emdModelOf({screenQuadSection(100, 100)}), true);
    std::vector<DumpedPacket> drawn = whole.drawn();
    ASSERT_EQ(drawn.size(), 1u) << whole.dump();
    EXPECT_EQ(drawn[0].kind, "GT4");
    EXPECT_EQ(drawn[0].code, 0x3C);
    // A quarter of the fourth corner's depth: 100 / 4 = 25 here, and 200 / 4 = 50 for the deeper
    // corner further down.
    EXPECT_EQ(drawn[0].bucket, 25);
    EXPECT_EQ(drawn[0].vertices[0].x, 32.0f);
    EXPECT_EQ(drawn[0].vertices[3].y, 200.0f);
    // Unlit: the vertex colours as stored.
    EXPECT_EQ(drawn[0].vertices[0].colour, (std::array<std::uint8_t, 3>{248, 0, 0}));
    EXPECT_EQ(drawn[0].vertices[3].colour, (std::array<std::uint8_t, 3>{248, 248, 248}));
    // The section's four projections, then the four corners appended again for the packet to refer to.
    EXPECT_EQ(drawn[0].preciseReference, 8);
    ASSERT_TRUE(drawn[0].vertices[3].precise);
    EXPECT_FLOAT_EQ(drawn[0].vertices[3].precise->preciseScreenX, 352.0f);
    EXPECT_EQ(whole.store->objectQuads.size(), 1u);

    // With the precise list nearly full the quad projects its own corners, and refers to those four.
    beginFrame();
    // The count is set before the draw because the room left in the list decides how the corners
    // are projected. Forty free entries still hold the quad's own four.
    constexpr std::uint32_t kNearlyFull = PGXP_VertexList::kCapacity - 40;
    PGXP_GetVertexList().count = kNearlyFull;
    ModelFrame crowded;
    draw(crowded, emdModelOf({screenQuadSection(100, 100)}), true);
    const std::vector<DumpedPacket> alone = crowded.drawn();
    ASSERT_EQ(alone.size(), 1u) << crowded.dump();
    EXPECT_EQ(alone[0].preciseReference, kNearlyFull + 4);
    // The same packet either way, but for where its precise entries lie.
    const auto withoutReference = [](const std::string& line) {
        // Keeps only the text from the coordinates up to the precise entries, since those entries
        // lie at different places in the two runs.
        const std::size_t from = line.find(" xy");
        return line.substr(from, line.find(" precise") - from);
    };
    EXPECT_EQ(withoutReference(alone[0].line), withoutReference(drawn[0].line));

    // Quad corner 3 deeper than the rest: the bucket is its depth's.
    beginFrame();
    game::EmdSection deeper = screenQuadSection(100, 100);
    // Corner 3 moves to (100, 50, 200). 100 / 200 equals 50 / 100, so it stays at the same screen
    // point and only its depth changes.
    deeper.vertices[3].z = 200;
    deeper.vertices[3].x = 100;
    deeper.vertices[3].y = 50;
    ModelFrame back;
    draw(back, emdModelOf({deeper}), true);
    ASSERT_EQ(back.drawn().size(), 1u);
    EXPECT_EQ(back.drawn()[0].bucket, 50);

    // Vertex 0 nearer than 34: (0, 1, 2) clipped into two pieces, (1, 3, 2) whole.
    beginFrame();
    ModelFrame split;
    draw(split, emdModelOf({screenQuadSection(100, 20)}), true);
    drawn = split.drawn();
    ASSERT_EQ(drawn.size(), 3u) << split.dump();
    const auto uvs = [](const DumpedPacket& packet) {
        std::vector<std::array<std::uint8_t, 2>> result;
        for (const auto& v : packet.vertices) {
            result.push_back({v.u, v.v});
        }
        return result;
    };
    // Corner i carries the texture coordinate (10i, 20 + i), so this list is corners 1, 3, 2
    // untouched by clipping. Matches are counted over all packets so that the check does not
    // depend on drawing order.
    const std::vector<std::array<std::uint8_t, 2>> secondTriangle{{10, 21}, {30, 23}, {20, 22}};
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [&](const DumpedPacket& p) { return uvs(p) == secondTriangle; }),
              1)
        << split.dump();
    // Only a quad drawn whole is recorded here; one split into triangles leaves no entry.
    EXPECT_EQ(split.store->objectQuads.size(), 0u);
    EXPECT_EQ(split.stats.rejected, 0u);

    // All four nearer: one rejection, nothing drawn.
    beginFrame();
    game::EmdSection behind = screenQuadSection(20, 20);
    ModelFrame none;
    draw(none, emdModelOf({behind}), true);
    EXPECT_TRUE(none.drawn().empty());
    // The quad counts once, not once for each of its two triangles.
    EXPECT_EQ(none.stats.rejected, 1u);
}

TEST_F(EmdModelDrawing, PolygonsThatAreHiddenFacingAwayOrMirroredAreTreatedAsTheModelAsks) {
    struct Case {
        const char* name;
        game::EmdSection section;
        game::MissionObjectSlot slot;
        std::size_t drawn;
        std::uint64_t rejected;
    };
    // Hidden and untextured polygons are passed over without counting as rejected, unlike one that
    // faces away.
    game::EmdSection hidden = screenQuadSection(100, 100);
    hidden.polygons[0].degenerate = true;
    game::EmdSection untextured = screenQuadSection(100, 100);
    untextured.polygons[0].textured = false;
    game::EmdSection reversed = screenQuadSection(100, 100, false);
    // Swapping the second and third indices reverses the winding.
    reversed.polygons[0].vertexIndices = {0, 2, 1, 0};
    const std::vector<Case> cases{
        {"triangle", screenQuadSection(100, 100, false), placedSlot(0, 0, 0), 1, 0},
        {"hidden", hidden, placedSlot(0, 0, 0), 0, 0},
        {"not drawn", untextured, placedSlot(0, 0, 0), 0, 0},
        {"facing away", reversed, placedSlot(0, 0, 0), 0, 1},
        // Mirrored in x, a polygon that winds backwards on screen is the model's outside.
        {"facing away, mirrored", reversed, placedSlot(0, 0, 0, {-4096, 4096, 4096}), 0, 1},
        {"facing, mirrored", screenQuadSection(100, 100), placedSlot(0, 0, 0, {-4096, 4096, 4096}), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginFrame();
        ModelFrame frame;
        // Culling must follow the model's winding, not the screen's. The mirrored reversed
        // triangle winds forwards on screen yet stays rejected, and the mirrored quad winds
        // backwards yet is drawn.
        draw(frame, emdModelOf({c.section}), true, false, 0, c.slot);
        EXPECT_EQ(frame.drawn().size(), c.drawn) << frame.dump();
        EXPECT_EQ(frame.stats.rejected, c.rejected);
    }
}

TEST_F(EmdModelDrawing,
       SelectorsResolveByTheModelsPagesThenTheMissionsAndAnUnresolvedOneIsSkippedAndNamedOnce) {
    // The first row becomes the identity, so the page seen in a packet is the page the selector
    // resolved to. The palette rows are published again unchanged.
    game::BankPageTable pages = game::gTexturePageRemap;
    for (std::size_t page = 0; page < 32; ++page) {
        pages[0][page] = static_cast<std::int32_t>(page);
    }
    game::publishRemapTables(pages, game::gClutRowRemap);
    // Selector page 8 (low nibble 8) stands for page 8 or page 2.
    struct Case {
        const char* name;
        std::uint32_t modelMask;
        std::uint32_t vlfMask;
        int page; // -1: unresolved
    };
    // The model's mask is asked first and settles the page if it holds exactly one candidate.
    // Holding both is ambiguous and the mission does not break the tie; the mission's mask counts
    // only when the model holds neither.
    const std::vector<Case> cases{
        {"the model holds page 8", 1u << 8, 1u << 2, 8},
        {"the model holds page 2", 1u << 2, 0, 2},
        {"the mission holds page 2", 1u << 20, 1u << 2, 2},
        {"the model holds both, whatever the mission holds", (1u << 8) | (1u << 2), 1u << 2, -1},
        {"nobody holds either", 1u << 20, 1u << 21, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginFrame();
        game::EmdSection section = screenQuadSection(100, 100);
        section.polygons[0].selector = 0x0108;
        // Two polygons drawn twice make four attempts, hence four packets or four rejections,
        // while the message must still appear once.
        section.polygons.push_back(section.polygons[0]);
        const game::EmdModel model = emdModelOf({section}, c.modelMask);
        ModelFrame frame;
        // Both streams are captured across both draws, so a repeated message would be counted
        // whichever stream it used. Reading them back ends the capture, which the next case needs
        // before starting its own.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        draw(frame, model, true, false, c.vlfMask);
        draw(frame, model, true, false, c.vlfMask);
        const std::string log =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        const std::vector<DumpedPacket> drawn = frame.drawn();
        if (c.page < 0) {
            EXPECT_TRUE(drawn.empty()) << frame.dump();
            EXPECT_EQ(frame.stats.rejected, 4u);
            std::size_t lines = 0;
            for (std::size_t at = log.find("ambiguous source-page ownership"); at != std::string::npos;
                 at = log.find("ambiguous source-page ownership", at + 1)) {
                ++lines;
            }
            EXPECT_EQ(lines, 1u) << log;
        } else {
            ASSERT_EQ(drawn.size(), 4u) << frame.dump();
            for (const DumpedPacket& packet : drawn) {
                // Only the page part is replaced: selector 0x0108 resolved to page 2 gives 0x0102.
                EXPECT_EQ(packet.tpage, 0x0100 | c.page) << packet.line;
            }
            EXPECT_EQ(log.find("ambiguous"), std::string::npos) << log;
        }
    }
}

TEST_F(EmdModelDrawing, LitPolygonsAreCuedUnlessTranslucentAndTheUnlitScrimKeepsItsColours) {
    depthCueParameters.fogWord = 0 | (3u << 16);
    setFarColour(0, 0, 0);
    const std::int32_t factor = depthCueFactor(100.0);
    // The factor must lie strictly between its ends, so that cueing towards the black far colour
    // visibly dims a corner without the test depending on an exact shade.
    ASSERT_GT(factor, 0);
    ASSERT_LT(factor, 4096);
    const game::EmdModel model =
        emdModelOf({screenQuadSection(100, 100), screenQuadSection(100, 100, false)});
    struct Case {
        const char* name;
        bool unlit;
        bool translucent;
        bool cued;
    };
    // The translucent case is lit as well and still keeps 248, so the dimming in the first case
    // comes from the cue and not from the lighting.
    for (const Case& c : {Case{"lit", false, false, true}, Case{"translucent", false, true, false},
                          Case{"unlit", true, false, false}}) {
        SCOPED_TRACE(c.name);
        beginFrame();
        ModelFrame frame;
        draw(frame, model, c.unlit, c.translucent);
        const std::vector<DumpedPacket> drawn = frame.drawn();
        ASSERT_EQ(drawn.size(), 2u) << frame.dump();
        for (const DumpedPacket& packet : drawn) {
            EXPECT_EQ(packet.semiTransparent(), c.translucent) << packet.line;
            // Corner 3 of the quad (and corner 1 of the triangle) is white or green at full strength.
            const std::uint8_t peak =
                packet.kind == "GT4" ? packet.vertices[3].colour[1] : packet.vertices[1].colour[1];
            if (c.cued) {
                EXPECT_LT(peak, 248) << packet.line;
            } else {
                EXPECT_EQ(peak, 248) << packet.line;
            }
        }
    }
}

} // namespace
} // namespace cx::platform::test
