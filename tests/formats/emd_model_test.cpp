/*
 * Feeds byte images built in memory by writeEmd to the EMD parser and checks the decoded model.
 * Most fixtures start from squareSection, gain polygons and then pass through writeEmd and
 * parseEmdModel, so writer and parser must agree on the layout. Malformed images come from false
 * values given to the writer or from bytes overwritten afterwards, and must raise InvalidData with
 * an exact message. The remaining tests cover derived data: quad texture corners, degenerate and
 * duplicate marks, and the texture pages that selectors resolve to.
 */
#include "core/error.h"
#include "formats/emd_model.h"
#include "support/expect_error.h"
#include "support/writers/emd_writer.h"
#include "support/writers/le_bytes.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using cx::test::emdQuad;
using cx::test::EmdSectionSpec;
using cx::test::emdTriangle;
using cx::test::writeEmd;

// A unit square in the y = 0 plane with a distinct w on each vertex.
EmdSectionSpec squareSection() {
    // Vertices 0 and 1 lie at z = 0, and 2 and 3 at z = 16, so 0, 1, 2 is a triangle with area.
    // Fields not set here keep the defaults of the spec, which several tests rely on.
    EmdSectionSpec section;
    section.vertices = {{0, 0, 0, 1}, {16, 0, 0, 2}, {0, 0, 16, 3}, {16, 0, 16, 4}};
    return section;
}

TEST(EmdModel, ReadsHeaderSectionsVerticesAndPolygons) {
    EmdSectionSpec first = squareSection();
    first.boundsMin = {-10, -20, -30};
    first.boundsMax = {10, 20, 30};
    // Equals the number of polygons in this section, which is the highest extra count the parser
    // accepts.
    first.extraCount = 2;
    first.polygons = {
        emdTriangle({{0, 1, 2}, {{{1, 2}, {3, 4}, {5, 6}}}, 0x47, 5, true}),
        emdTriangle({{3, 1, 2}, {}, 9, 0, false}),
    };
    first.gap = 8; // the vertex table sits where its offset says, not right behind the polygons
    EmdSectionSpec second = squareSection();
    second.polygons = {emdQuad({{0, 1, 2, 3}, 0, 0, 0, 3, 31, true})};
    second.padding = 20; // the last section runs to the end of the file
    const EmdModel model = parseEmdModel(writeEmd({first, second}, 0x000000A5, 0x00000018));

    EXPECT_EQ(model.flagWord, 0xA5u);
    EXPECT_EQ(model.pageMask, 0x18u);
    ASSERT_EQ(model.sections.size(), 2u);
    EXPECT_EQ(model.polygonCount(), 3u);
    const EmdSection& section = model.sections[0];
    EXPECT_EQ(section.boundsMin, (std::array<std::int16_t, 3>{-10, -20, -30}));
    EXPECT_EQ(section.boundsMax, (std::array<std::int16_t, 3>{10, 20, 30}));
    EXPECT_EQ(section.extraCount, 2u);
    ASSERT_EQ(section.vertices.size(), 4u);
    EXPECT_EQ(section.vertices[3], (EmdVertex{16, 0, 16, 4}));
    ASSERT_EQ(section.polygons.size(), 2u);

    const EmdPolygon& textured = section.polygons[0];
    EXPECT_FALSE(textured.isQuad);
    EXPECT_TRUE(textured.textured);
    EXPECT_FALSE(textured.degenerate);
    EXPECT_FALSE(textured.duplicate);
    // A triangle leaves the fourth index and the fourth uv at zero. That 0 is a filler and not a
    // reference to vertex 0, so readers have to check isQuad before using slot 3.
    EXPECT_EQ(textured.vertexIndices, (std::array<std::uint16_t, 4>{0, 1, 2, 0}));
    EXPECT_EQ(textured.uv, (std::array<EmdUv, 4>{EmdUv{1, 2}, EmdUv{3, 4}, EmdUv{5, 6}, EmdUv{0, 0}}));
    // The row is OR-ed in from bit 6. Bits 6 to 10 of 0x7830 are clear, so rows 0 to 31 disturb
    // nothing else: row 5 gives 0x7830 | 0x140 = 0x7970, and row 31 on the quad below gives
    // 0x7FF0.
    EXPECT_EQ(textured.clut, 0x7830 | (5 << 6));
    // The selector is kept as stored, including the bits above the low five; reducing it to a page
    // is the job of resolveEmdTextureSelector.
    EXPECT_EQ(textured.selector, 0x47);

    const EmdPolygon& flat = section.polygons[1];
    EXPECT_FALSE(flat.textured);
    EXPECT_EQ(flat.vertexIndices, (std::array<std::uint16_t, 4>{3, 1, 2, 0}));
    // An untextured polygon still gets the CLUT value of row 0, so clut cannot be used to tell
    // whether a polygon is textured.
    EXPECT_EQ(flat.clut, 0x7830);

    const EmdPolygon& quad = model.sections[1].polygons[0];
    EXPECT_TRUE(quad.isQuad);
    EXPECT_TRUE(quad.textured);
    EXPECT_EQ(quad.vertexIndices, (std::array<std::uint16_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(quad.clut, 0x7830 | (31 << 6));
}

TEST(EmdModel, ThirtyOneSectionsNeedNoTerminator) {
    std::vector<EmdSectionSpec> sections(31, squareSection());
    std::vector<std::uint8_t> bytes = writeEmd(sections);
    // Offsets start at byte 4 and take four bytes each, so 31 of them fill bytes 4 to 127. This
    // word is neither the 0xFFFFFFFF that ends a shorter list nor an offset inside the file, so a
    // parser that read it would throw.
    cx::test::putLe32(bytes, 128, 0x12345678); // the word behind the 31st offset is never read
    EXPECT_EQ(parseEmdModel(bytes).sections.size(), 31u);
}

// Corners are sums on a 16-bit word with v in the high byte and u in the low one. Corner 1 adds
// 31, or 15 with flag 8; corner 2 adds 63 to v, or 31 with flag 1; corner 3 adds both. Flag 2 then
// swaps 0 with 1 and 2 with 3. For (250, 10), 250 + 31 = 281 = 256 + 25, giving (25, 11). For
// (240, 200), 0xC8F0 + 0x3F00 = 0x107F0 is cut to 0x07F0, giving (240, 7).
TEST(EmdModel, QuadCornersFollowFromCornerZeroAndTheFlags) {
    const struct {
        std::uint8_t u, v, flags;
        std::array<EmdUv, 4> corners;
    } cases[] = {
        // The u step carries into v on the packed word.
        {250, 10, 0x00, {{{250, 10}, {25, 11}, {250, 73}, {25, 74}}}},
        {0, 0, 0x00, {{{0, 0}, {31, 0}, {0, 63}, {31, 63}}}},
        {0, 0, 0x02, {{{31, 0}, {0, 0}, {31, 63}, {0, 63}}}}, // mirrored horizontally
        {0, 0, 0x08, {{{0, 0}, {15, 0}, {0, 63}, {15, 63}}}}, // half-width step
        {0, 0, 0x01, {{{0, 0}, {31, 0}, {0, 31}, {31, 31}}}}, // half-height step
        {16, 32, 0x0B, {{{31, 32}, {16, 32}, {31, 63}, {16, 63}}}},
        {240, 200, 0x00, {{{240, 200}, {15, 201}, {240, 7}, {15, 8}}}}, // the word wraps at 16 bits
    };
    for (const auto& c : cases) {
        EmdSectionSpec section = squareSection();
        section.polygons = {emdQuad({{0, 1, 2, 3}, c.u, c.v, c.flags, 0, 0, true})};
        const EmdModel model = parseEmdModel(writeEmd({section}));
        EXPECT_EQ(model.sections[0].polygons[0].uv, c.corners)
            << "u " << int{c.u} << " v " << int{c.v} << " flags " << int{c.flags};
    }
}

TEST(EmdModel, RefusesMalformedFiles) {
    EmdSectionSpec valid = squareSection();
    // One triangle and one quad on four vertices: the polygon count P is 2 and the vertex count V
    // is 4 in the cases below.
    valid.polygons = {emdTriangle({{0, 1, 2}}), emdQuad({{0, 1, 2, 3}})};
    const std::vector<std::uint8_t> good = writeEmd({valid});
    // Overwrites four bytes of a copy of the finished image, for values the writer would not
    // produce. Neighbouring bytes within that word change too.
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        cx::test::putLe32(bytes, at, value);
        return bytes;
    };
    // Changes a copy of the spec before writing, so cases stay independent. The stored... fields
    // put a false count or offset in the section header while the real data stays as it was.
    const auto section = [&](auto change) {
        EmdSectionSpec fixture = valid;
        change(fixture);
        return writeEmd({fixture});
    };
    std::vector<std::uint8_t> short159(159, 0);
    // One byte short of the 44-byte section header. The offset of 160 itself is valid, being the
    // first byte after the file header.
    std::vector<std::uint8_t> sectionOf43(160 + 43, 0);
    cx::test::putLe32(sectionOf43, 4, 160);
    // Ends the offset list after one section. Otherwise the zero in this slot would count as a
    // second offset below the first, and the case would fail with a different message.
    cx::test::putLe32(sectionOf43, 8, 0xFFFFFFFF);
    std::vector<std::uint8_t> twoSections = writeEmd({valid, valid});
    std::vector<std::uint8_t> equalOffsets = twoSections;
    cx::test::putLe32(equalOffsets, 8, 160);
    std::vector<std::uint8_t> fallingOffsets = twoSections;
    cx::test::putLe32(fallingOffsets, 4, 300);
    cx::test::putLe32(fallingOffsets, 8, 200);
    const std::size_t polygons = 160 + 44; // first polygon entry of the first section

    // Many cases sit one step past a limit: a vertex table at 44 + 16 * 2 - 1 = 75 starts one byte
    // before the polygons end at 76. The table offset 0xFFFFFFF0 is high enough for a 32-bit sum
    // with the table size to wrap to a small number. The unaligned patches are little-endian
    // words: 0x07000000 puts the 7 in byte 7 of the first polygon, 0x00000007 in byte 8 of the
    // second.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"159 bytes", short159, "EMD header is truncated"},
        {"no offsets", patched(4, 0xFFFFFFFF), "EMD has no sections"},
        {"equal offsets", equalOffsets, "EMD section offsets are invalid"},
        {"falling offsets", fallingOffsets, "EMD section offsets are invalid"},
        {"offset inside the header", patched(4, 159), "EMD section offsets are invalid"},
        {"offset at the file size", patched(4, static_cast<std::uint32_t>(good.size())),
         "EMD section offsets are invalid"},
        {"section of 43 bytes", sectionOf43, "EMD section bounds are invalid"},
        {"vertex table inside the polygons",
         section([](EmdSectionSpec& s) { s.storedVertexTable = 44 + 16 * 2 - 1; }),
         "EMD section payload is truncated"},
        {"vertex table past the section",
         section([](EmdSectionSpec& s) { s.storedVertexTable = 0xFFFFFFF0; }),
         "EMD section payload is truncated"},
        {"polygons past the section", section([](EmdSectionSpec& s) { s.storedPolygonCount = 0xFFFF; }),
         "EMD section payload is truncated"},
        {"vertices past the section", section([](EmdSectionSpec& s) { s.storedVertexCount = 5; }),
         "EMD section payload is truncated"},
        {"extra count P + 1", section([](EmdSectionSpec& s) { s.extraCount = 3; }),
         "EMD section metadata is invalid"},
        {"min x above max x", section([](EmdSectionSpec& s) { s.boundsMin[0] = 101; }),
         "EMD section metadata is invalid"},
        {"min y above max y", section([](EmdSectionSpec& s) { s.boundsMax[1] = -101; }),
         "EMD section metadata is invalid"},
        {"min z above max z", section([](EmdSectionSpec& s) { s.boundsMin[2] = 101; }),
         "EMD section metadata is invalid"},
        {"unaligned corner 0", patched(polygons + 4, 0x07000000),
         "EMD polygon has an unaligned vertex index"},
        {"unaligned quad corner 3", patched(polygons + 16 + 8, 0x00000007),
         "EMD polygon has an unaligned vertex index"},
        {"corner index equal to V", section([](EmdSectionSpec& s) {
             // With four vertices the last valid index is 3, so 4 is the smallest one to refuse.
             s.polygons[0] = emdTriangle({{0, 4, 2}});
         }),
         "EMD polygon vertex index is out of range"},
        {"quad corner 3 out of range", section([](EmdSectionSpec& s) {
             s.polygons[1] = emdQuad({{0, 1, 2, 85}});
         }),
         "EMD polygon vertex index is out of range"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(
            cx::test::throwsError([&] { parseEmdModel(c.bytes); }, core::ErrorKind::InvalidData, c.message))
            << c.name;
    }

    // The limits themselves are accepted: extra count P, and a triangle's byte 8 is a texture u, not an
    // index.
    EXPECT_NO_THROW(parseEmdModel(section([](EmdSectionSpec& s) { s.extraCount = 2; })));
    // 7 is the value refused above as corner 3 of a quad in this same byte, so the parser must
    // know the polygon kind before it checks alignment.
    EXPECT_NO_THROW(parseEmdModel(section([](EmdSectionSpec& s) {
        s.polygons[0] = emdTriangle({{0, 1, 2}, {{{}, {}, {7, 0}}}});
    })));
}

// A textured polygon is a duplicate when an earlier one in the section has the same vertex values,
// uv, selector and CLUT row. Vertices match by value including w, so vertex 4 equals vertex 1 but
// vertex 6 does not. Degeneracy looks at the first three corners, even for a quad: 0, 1, 5, 3 is
// marked although corner 3 lies off the line. The fourth corner does count when quads are
// compared.
TEST(EmdModel, MarksDegenerateAndRepeatedTexturedPolygons) {
    EmdSectionSpec section = squareSection();
    section.vertices.push_back({16, 0, 0, 2}); // 4: the same value as vertex 1
    section.vertices.push_back({32, 0, 0, 5}); // 5: on the line through 0 and 1
    section.vertices.push_back({16, 0, 0, 9}); // 6: vertex 1 with another w
    const cx::test::EmdTriangleSpec base{{0, 1, 2}, {{{1, 1}, {2, 2}, {3, 3}}}, 4, 2, true};
    // Works on a copy of base, so a case differs from the first polygon just by what its lambda
    // changes.
    const auto variant = [&](auto change) {
        cx::test::EmdTriangleSpec fixture = base;
        change(fixture);
        return emdTriangle(fixture);
    };
    const struct {
        const char* name;
        cx::test::EmdPolygonBytes polygon;
        bool degenerate, duplicate;
    } cases[] = {
        {"first", emdTriangle(base), false, false},
        {"repeat", emdTriangle(base), false, true},
        {"repeat again: matches the first", emdTriangle(base), false, true},
        {"same vertex by value", variant([](auto& s) { s.vertices[1] = 4; }), false, true},
        {"other w", variant([](auto& s) { s.vertices[1] = 6; }), false, false},
        {"other selector", variant([](auto& s) { s.selector = 5; }), false, false},
        {"other CLUT row", variant([](auto& s) { s.clutRow = 3; }), false, false},
        {"other uv", variant([](auto& s) {
             s.uv[2] = {3, 4};
         }),
         false, false},
        {"untextured", variant([](auto& s) {
             s = {{0, 1, 2}, {}, 4, 0, false};
         }),
         false, false},
        {"collinear", variant([](auto& s) {
             // Vertices 0, 1 and 5 are (0, 0, 0), (16, 0, 0) and (32, 0, 0), which span no area.
             s.vertices = {0, 1, 5};
         }),
         true, false},
        {"collinear repeat", variant([](auto& s) {
             // Identical to the entry before it and still not a duplicate: a degenerate polygon
             // gets just the degenerate mark.
             s.vertices = {0, 1, 5};
         }),
         true, false},
        {"quad", emdQuad({{0, 1, 2, 3}, 1, 1, 0, 4, 2, true}), false, false},
        {"quad repeat", emdQuad({{0, 4, 2, 3}, 1, 1, 0, 4, 2, true}), false, true},
        {"quad with other fourth corner", emdQuad({{0, 1, 2, 0}, 1, 1, 0, 4, 2, true}), false, false},
        {"quad collinear first corners", emdQuad({{0, 1, 5, 3}, 1, 1, 0, 4, 2, true}), true, false},
    };
    // The cases go into one section in table order, and order matters: the first occurrence stays
    // unmarked and its repeats must follow it.
    for (const auto& c : cases) {
        section.polygons.push_back(c.polygon);
    }
    const EmdModel model = parseEmdModel(writeEmd({section}));
    const std::vector<EmdPolygon>& polygons = model.sections[0].polygons;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(polygons[i].degenerate, cases[i].degenerate) << cases[i].name;
        EXPECT_EQ(polygons[i].duplicate, cases[i].duplicate) << cases[i].name;
        // 8 is the position of the "untextured" case, so adding or removing a case above it means
        // changing this number.
        const bool wasTextured = i != 8;
        // The parser clears textured on a duplicate but leaves it set on a degenerate polygon, so
        // users of the model must test degenerate separately.
        EXPECT_EQ(polygons[i].textured, wasTextured && !cases[i].duplicate) << cases[i].name;
    }
}

TEST(EmdModel, DuplicatesAreFoundOnlyWithinASection) {
    EmdSectionSpec section = squareSection();
    section.polygons = {emdTriangle({{0, 1, 2}, {}, 4, 0, true})};
    // The two sections are identical, so a search that carried over from the first section would
    // mark this polygon.
    const EmdModel model = parseEmdModel(writeEmd({section, section}));
    EXPECT_FALSE(model.sections[1].polygons[0].duplicate);
}

// A selector has up to two candidates: the page in its low five bits and, when the low nibble is 6
// to 11, an alias six pages lower, such as 7 and 1 or 27 and 21. One candidate in the page mask
// wins, both give no result, and neither sends the same test to the fallback mask.
TEST(EmdModel, ResolvesTextureSelectorsAgainstPageAndFallbackMasks) {
    const auto pages = [](std::initializer_list<unsigned> list) {
        std::uint32_t mask = 0;
        for (const unsigned page : list) {
            mask |= 1u << page;
        }
        return mask;
    };
    // An empty optional, so the table can list "no page" beside plain page numbers; page 0 is a
    // valid result and must stay distinct from it.
    const std::optional<std::uint8_t> none;
    const struct {
        std::uint8_t selector;
        std::uint32_t pageMask, fallbackMask;
        std::optional<std::uint8_t> page;
    } cases[] = {
        {7, pages({1}), 0, 1},
        {7, pages({7}), 0, 7},
        {7, pages({1, 7}), pages({1}), none}, // ambiguous: the fallback is not consulted
        {7, 0, pages({1}), 1},
        {7, 0, pages({1, 7}), none},
        {7, 0, 0, none},
        {7, pages({3}), pages({7}), 7},
        {5, 0, pages({5}), 5},
        {5, pages({0}), 0, none}, // no alias below 6
        {37, pages({5}), 0, 5},   // only the low five bits name the page
        {22, pages({16}), 0, 16}, // 22 has the alias page 16
        {27, pages({21}), 0, 21},
        {28, pages({22}), 0, none}, // low nibble 12: no alias
        {6, pages({0}), 0, 0},
        {11, pages({5, 11}), 0, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveEmdTextureSelector(c.selector, c.pageMask, c.fallbackMask), c.page)
            << "selector " << int{c.selector} << " mask " << c.pageMask << " fallback " << c.fallbackMask;
    }
}

TEST(EmdModel, TexturePageMaskAddsEveryResolvedPage) {
    EmdSectionSpec section = squareSection();
    section.vertices.push_back({32, 0, 0, 0}); // 4: collinear with 0 and 1
    section.polygons = {
        emdTriangle({{0, 1, 2}, {}, 7, 0, true}),      // page 1 through the fallback
        emdTriangle({{0, 1, 2}, {}, 9, 0, false}),     // untextured: ignored
        emdTriangle({{0, 1, 4}, {}, 31, 0, true}),     // degenerate: ignored
        emdQuad({{0, 1, 2, 3}, 0, 0, 0, 20, 0, true}), // page 20 from the model's mask
    };
    // Selectors 9 and 31 resolve in neither mask, so counting the untextured or the degenerate
    // polygon by mistake would turn the next result into nullopt.
    const EmdModel model = parseEmdModel(writeEmd({section}, 0, 1u << 20));
    EXPECT_EQ(model.texturePageMask(1u << 1), (1u << 20) | (1u << 1));
    // A single unresolved polygon voids the whole result; the mask with page 20 is not returned as
    // a partial answer.
    EXPECT_EQ(model.texturePageMask(0), std::nullopt); // selector 7 resolves nowhere
    // Here the fallback holds both candidates of selector 7, pages 1 and 7, and an ambiguous match
    // counts as unresolved too.
    EXPECT_EQ(model.texturePageMask((1u << 1) | (1u << 7)), std::nullopt);

    EmdSectionSpec flat = squareSection();
    flat.polygons = {emdTriangle({{0, 1, 2}, {}, 9, 0, false})};
    // With no textured polygon there is nothing to resolve, so the model's own page mask comes
    // back unchanged even with an empty fallback.
    EXPECT_EQ(parseEmdModel(writeEmd({flat}, 0, 0x30)).texturePageMask(0), 0x30u);
}

} // namespace
} // namespace cx::game
