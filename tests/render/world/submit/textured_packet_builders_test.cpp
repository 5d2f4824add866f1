// The textured packet builders: rounding and clamping of clip-vertex colours and coordinates, the texture
// words through the remap tables, EMD polygons with their stored or overriding colours, and the bounds every
// EMD vertex index is held to.

#include "render/world/submit/textured_packet_builders.h"
#include "submit_fixture.h"
#include "support/expect_error.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace cx::platform::test {
namespace {

using cx::test::invalidData;
using cx::test::thrownError;

using Rgb = std::array<std::uint8_t, 3>;

// The tests run on the base fixture's state, whose remap tables are identity at the start of each
// test and put back by TearDown, so a table that one test publishes cannot reach the next.
class TexturedPacketBuilders : public SubmitTest {};

// Compares the whole object representation with a zeroed packet, so a write to any field, the tag
// included, shows up without naming the fields.
template <typename Packet>
bool allZero(const Packet& packet) {
    Packet zero{};
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    return std::memcmp(&zero, &packet, sizeof packet) == 0;
}

// Rounding goes to the nearest integer with halves going up, then clamps to 0..255: 127.5 gives
// 128, 63.49 gives 63, -3.0 gives 0 and 300.0 gives 255. NaN comes out as 0 and 1e300 as 255, so
// neither may reach a plain conversion to an integer, which would be undefined for them.
TEST_F(TexturedPacketBuilders, ClipVertexColoursAndCoordinatesAreRoundedIntoBytes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // After the three position values, which these checks do not look at, a ClipVertex lists u, v,
    // r, g, b. Here u = 255.4 and v = -3.0, and the colour is (300, -5, 127.5).
    const ClipVertex a{0, 0, 0, 255.4, -3.0, 300.0, -5.0, 127.5};
    const ClipVertex b{0, 0, 0, 63.5, 63.49, nan, 0.49, 254.5};
    const ClipVertex c{0, 0, 0, 1e300, nan, 128.0, 255.0, -0.0};
    const ClipVertex d{0, 0, 0, 7.0, 9.0, 1.0, 2.0, 3.0};
    // The third argument carries flags. With 0x0100 set, the page and CLUT words reach the packet
    // as given, which is why 0x0105 and 0x7833 are expected unchanged below.
    const TexturedPacketAttributes words = makeTexturedPacketAttributes(0x0105, 0x7833, 0x0100, 0);

    GouraudTexturedTrianglePacket triangle{};
    buildTrianglePacketFromClipVertices(triangle, a, b, c, words);
    EXPECT_EQ((Rgb{triangle.r0, triangle.g0, triangle.b0}), (Rgb{255, 0, 128}));
    EXPECT_EQ((Rgb{triangle.r1, triangle.g1, triangle.b1}), (Rgb{0, 0, 255}));
    EXPECT_EQ((Rgb{triangle.r2, triangle.g2, triangle.b2}), (Rgb{128, 255, 0}));
    EXPECT_EQ(
        (std::array<int, 6>{triangle.u0, triangle.v0, triangle.u1, triangle.v1, triangle.u2, triangle.v2}),
        (std::array<int, 6>{255, 0, 64, 63, 255, 0}));
    // The tag length counts the words after the tag: three vertices with a colour, an xy and a uv
    // word each make 9. The quad below has four such vertices, hence 12.
    EXPECT_EQ(triangle.tag.length, 9);
    EXPECT_EQ(triangle.code, 0x34);
    EXPECT_EQ(triangle.clut, 0x7833);
    EXPECT_EQ(triangle.tpage, 0x0105);

    GouraudTexturedQuadPacket quad{};
    // Flag 0x0101 adds bit 0 to the keep flag. It turns the quad's opaque code 0x3C into 0x3E, the
    // semi-transparent form.
    buildQuadPacketFromClipVertices(quad, a, b, c, d,
                                    makeTexturedPacketAttributes(0x0105, 0x7833, 0x0101, 0));
    EXPECT_EQ(quad.tag.length, 12);
    EXPECT_EQ(quad.code, 0x3E);
    EXPECT_EQ((Rgb{quad.r3, quad.g3, quad.b3}), (Rgb{1, 2, 3}));
    EXPECT_EQ((std::array<int, 2>{quad.u3, quad.v3}), (std::array<int, 2>{7, 9}));
    EXPECT_EQ((Rgb{quad.r0, quad.g0, quad.b0}), (Rgb{255, 0, 128}));
}

TEST_F(TexturedPacketBuilders, TextureWordsAreRemappedUnlessKept) {
    // Starts from copies of the published tables, which are identity here, so only the entries set
    // below differ. The builders see the change only once it is published.
    game::BankPageTable pages = game::gTexturePageRemap;
    game::BankPageTable rows = game::gClutRowRemap;
    pages[1][3] = 16; // page 3 of bank 1 in VRAM slot 16
    pages[0][5] = 40; // page 5 of bank 0 in alias slot 40
    rows[0][0] = 31;
    game::publishRemapTables(pages, rows);
    // A source byte of 0xFF means that no source page is given, so the page number comes from the
    // low five bits of the page word.
    const std::uint64_t fromWord = 0xFF;
    struct Case {
        const char* name;
        TexturedPacketAttributes attributes;
        std::uint16_t clut;
        std::uint16_t page;
    };
    // Builds the attribute word by hand to reach source bytes and banks that the cases need:
    // source in bits 56 to 63, bank from bit 48, CLUT from bit 16, page in the low 16 bits. The
    // flags between them stay zero, so these words are remapped.
    const auto withSource = [](std::uint16_t page, std::uint16_t clut, std::uint64_t bank,
                               std::uint64_t source) {
        return (source << 56) | (bank << 48) | (std::uint64_t{clut} << 16) | page;
    };
    // Page 0x0083 in bank 1 is page 3; slot 16 replaces the low five bits and gives 0x0090. Alias
    // slot 40 instead clears those bits and sets higher ones, 0x0185 becoming 0x2580. CLUT 0x7833
    // is row 480, column 0x33: bank 0 sends row 0 to 31, so the result is ((31 + 192) << 6) | 3 =
    // 0x37C3. CLUT 0x7803, at column 3 already, stays as it is.
    const std::vector<Case> cases{
        {"kept", makeTexturedPacketAttributes(0x0083, 0x7833, 0x0100, 1), 0x7833, 0x0083},
        {"page 3 of bank 1", makeTexturedPacketAttributes(0x0083, 0x7803, 0, 1), 0x7803, 0x0090},
        {"a larger bank acts as bank 1", withSource(0x0083, 0x7803, 7, fromWord), 0x7803, 0x0090},
        {"an alias slot", makeTexturedPacketAttributes(0x0185, 0x7833, 0, 0), 0x37C3, 0x2580},
        {"the source page byte over the page bits", withSource(0x0085, 0x7833, 1, 3), 0x3003, 0x0090},
        {"a source page of 32 means the page bits", withSource(0x0185, 0x7833, 0, 32), 0x37C3, 0x2580},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GouraudTexturedTrianglePacket triangle{};
        // Position, colour and coordinates do not matter for the texture words, so one zero vertex
        // serves all the corners.
        const ClipVertex v{};
        buildTrianglePacketFromClipVertices(triangle, v, v, v, c.attributes);
        EXPECT_EQ(triangle.clut, c.clut);
        EXPECT_EQ(triangle.tpage, c.page);
        GouraudTexturedQuadPacket quad{};
        // The quad builder must resolve the same attributes to the same two words as the triangle
        // builder.
        buildQuadPacketFromClipVertices(quad, v, v, v, v, c.attributes);
        EXPECT_EQ(quad.clut, c.clut);
        EXPECT_EQ(quad.tpage, c.page);
    }
}

// Four vertices, so 0 to 3 are the valid indices. Their 15-bit colours are white, red, green and
// blue, with red in the low five bits; a full channel of 31 expands to 31 * 8 = 248. Distinct
// colours make a swapped vertex visible.
game::EmdSection emdSection() {
    game::EmdSection section;
    section.vertices = {{0, 0, 0, 0x7FFF}, {1, 0, 0, 0x001F}, {0, 1, 0, 0x03E0}, {1, 1, 0, 0x7C00}};
    return section;
}

// The uv bytes run from 1 to 8 without a repeat, so a coordinate taken from the wrong corner
// changes the result. A triangle still carries a fourth index and uv, which its builder must leave
// alone.
game::EmdPolygon emdPolygon(bool quad, std::array<std::uint16_t, 4> indices = {0, 1, 2, 3}) {
    game::EmdPolygon polygon;
    polygon.isQuad = quad;
    polygon.textured = true;
    polygon.vertexIndices = indices;
    polygon.uv = {game::EmdUv{1, 2}, game::EmdUv{3, 4}, game::EmdUv{5, 6}, game::EmdUv{7, 8}};
    polygon.clut = 0x7833;
    polygon.selector = 0x0129; // page 9 by its bits, blend bits 0x120 kept
    return polygon;
}

TEST_F(TexturedPacketBuilders, EmdPolygonsTakeTheirVertexColoursUnlessOverriddenAndAlwaysRemap) {
    game::BankPageTable pages = game::gTexturePageRemap;
    game::BankPageTable rows = game::gClutRowRemap;
    // Bank 0 and bank 1 get different entries, so a lookup in the wrong bank gives another word:
    // page 9 belongs to the triangle below, page 4 and the bank 1 row to the quad.
    pages[0][9] = 12;
    pages[1][4] = 20;
    rows[1][0] = 2;
    game::publishRemapTables(pages, rows);
    const game::EmdSection section = emdSection();

    GouraudTexturedTrianglePacket triangle{};
    // Bank 0, no source page (0xFF) and a default override that is not present: the page comes
    // from the selector and the colours come from the section.
    buildEmdTrianglePacket(triangle, section, emdPolygon(false), 0, 0xFF, {});
    EXPECT_EQ(triangle.tag.length, 9);
    EXPECT_EQ(triangle.code, 0x34);
    EXPECT_EQ((Rgb{triangle.r0, triangle.g0, triangle.b0}), (Rgb{248, 248, 248}));
    EXPECT_EQ((Rgb{triangle.r1, triangle.g1, triangle.b1}), (Rgb{248, 0, 0}));
    EXPECT_EQ((Rgb{triangle.r2, triangle.g2, triangle.b2}), (Rgb{0, 248, 0}));
    EXPECT_EQ(
        (std::array<int, 6>{triangle.u0, triangle.v0, triangle.u1, triangle.v1, triangle.u2, triangle.v2}),
        (std::array<int, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(triangle.clut, 0x3003);  // row 480 of bank 0 to pool row 192, x 816 to x 48
    EXPECT_EQ(triangle.tpage, 0x012C); // page 9 in slot 12

    // Bank 1 with a resolved source page, and an override for every vertex of the section.
    const std::array<std::uint16_t, 4> override{0x0001, 0x0020, 0x0400, 0x7FFF};
    GouraudTexturedQuadPacket quad{};
    // Source page 4 takes the place of the selector's page 9. Bank 1 maps it to slot 20, which is
    // 0x14, and the kept bits 0x120 make that 0x0134. The override's 0x0001, 0x0020 and 0x0400 are
    // one step of red, green and blue, each expanding to 8.
    buildEmdQuadPacket(quad, section, emdPolygon(true), 1, 4, {override, true});
    EXPECT_EQ(quad.tag.length, 12);
    EXPECT_EQ(quad.code, 0x3C);
    EXPECT_EQ((Rgb{quad.r0, quad.g0, quad.b0}), (Rgb{8, 0, 0}));
    EXPECT_EQ((Rgb{quad.r1, quad.g1, quad.b1}), (Rgb{0, 8, 0}));
    EXPECT_EQ((Rgb{quad.r2, quad.g2, quad.b2}), (Rgb{0, 0, 8}));
    EXPECT_EQ((Rgb{quad.r3, quad.g3, quad.b3}), (Rgb{248, 248, 248}));
    EXPECT_EQ((std::array<int, 2>{quad.u3, quad.v3}), (std::array<int, 2>{7, 8}));
    // CLUT row 480 is row 0 of the table; bank 1 sends it to 2, and the pool starts at row 192.
    // Column 0x33 becomes 3.
    EXPECT_EQ(quad.clut, ((2 + 192) << 6) | 3);
    EXPECT_EQ(quad.tpage, 0x0134); // the source page 4, in slot 20
}

TEST_F(TexturedPacketBuilders, EveryEmdVertexIndexIsHeldToTheSectionAndTheOverride) {
    const game::EmdSection section = emdSection();
    // Three entries cover indices 0 to 2 only, one fewer than the section's four vertices.
    const std::array<std::uint16_t, 3> shortOverride{1, 2, 3};
    struct Case {
        const char* name;
        bool quad;
        std::array<std::uint16_t, 4> indices;
        EmdColourOverride colours;
        const char* message;
    };
    // Index 4 is the first one past the section. The bad index sits in different corners, so a
    // check of the first corner alone would fail here. An override that is present but empty is an
    // error and does not fall back to the section's colours.
    const std::vector<Case> cases{
        {"a triangle index past the section",
         false,
         {0, 4, 1, 0},
         {},
         "EMD polygon vertex index is out of range"},
        {"the largest index", false, {0xFFFF, 1, 2, 0}, {}, "EMD polygon vertex index is out of range"},
        {"a quad's fourth index", true, {0, 1, 2, 9}, {}, "EMD polygon vertex index is out of range"},
        {"an override shorter than the section",
         true,
         {0, 1, 2, 3},
         {shortOverride, true},
         "EMD colour override does not cover the polygon's vertices"},
        {"an empty override marked present",
         false,
         {0, 1, 2, 0},
         {{}, true},
         "EMD colour override does not cover the polygon's vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.quad) {
            GouraudTexturedQuadPacket quad{};
            EXPECT_EQ(thrownError([&] {
                          buildEmdQuadPacket(quad, section, emdPolygon(true, c.indices), 0, 0, c.colours);
                      }),
                      invalidData(c.message));
            // The packet starts zeroed, so a throw after a partial write would leave some byte
            // set. A refused polygon must leave its packet untouched.
            EXPECT_TRUE(allZero(quad)) << "nothing is written before the indices are checked";
        } else {
            GouraudTexturedTrianglePacket triangle{};
            EXPECT_EQ(thrownError([&] {
                          buildEmdTrianglePacket(triangle, section, emdPolygon(false, c.indices), 0, 0,
                                                 c.colours);
                      }),
                      invalidData(c.message));
            EXPECT_TRUE(allZero(triangle));
        }
    }
    // A triangle never reads its fourth index, whatever it holds; an absent override is never read.
    GouraudTexturedTrianglePacket triangle{};
    // thrownError gives an empty optional when the call completes, so false here means that
    // nothing was thrown.
    EXPECT_FALSE(thrownError([&] {
        buildEmdTrianglePacket(triangle, section, emdPolygon(false, {0, 1, 2, 0xFFFF}), 0, 0,
                               {shortOverride, false});
    }));
}

// Each term is divided by 16, rounded with halves going up, and clamped to a byte: 4096 gives 256
// and so 255, -100 gives 0, and 2040 gives 127.5 and so 128.
TEST_F(TexturedPacketBuilders, ObjectAmbientColourIsGreyWithoutTermsAndTheTermsAtASixteenthOtherwise) {
    game::MissionObjectSlot slot;
    slot.scale = {4096, -100, 2040};
    // The terms are already set, but with scaleByte still zero they are ignored and the grey 128
    // is returned.
    EXPECT_EQ(objectAmbientColour(slot), (Rgb{128, 128, 128}));
    slot.scaleByte = 1;
    EXPECT_EQ(objectAmbientColour(slot), (Rgb{255, 0, 128}));
    // Values on both sides of the rounding step: 7 / 16 = 0.44 gives 0, 8 / 16 = 0.5 gives 1, and
    // 4087 / 16 = 255.4 gives 255 without needing the clamp.
    slot.scale = {7, 8, 4087};
    EXPECT_EQ(objectAmbientColour(slot), (Rgb{0, 1, 255}));
}

} // namespace
} // namespace cx::platform::test
