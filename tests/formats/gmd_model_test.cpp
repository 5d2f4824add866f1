/*
 * Checks how parseGmdModel turns a byte buffer into a model, and which message it gives for
 * malformed ones. The tests describe a small model in a GmdFileSpec, let writeGmd serialise it,
 * sometimes overwrite bytes at fixed offsets, and compare the parsed result. Such patches must
 * come after writeGmd and rely on 16-byte faces starting at kGmdFaceTable. The last two tests
 * cover smooth normals, which are derived from the geometry of the drawn faces.
 */
#include "formats/gmd_model.h"
#include "support/expect_error.h"
#include "support/writers/gmd_writer.h"
#include "support/writers/le_bytes.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

using test::GmdFaceSpec;
using test::GmdFileSpec;
using test::invalidDataMessage;
using test::kGmdFaceTable;
using test::putLe16;
using test::putLe32;
using Bytes = std::vector<std::uint8_t>;
using Point = std::array<std::int16_t, 3>;
using Vec3 = std::array<double, 3>;

// One triangle that is not collinear, with the other face fields at the spec's defaults. Its
// vertices are 0 to 2, so 3 is the first index out of range.
GmdFileSpec oneTriangle() {
    GmdFileSpec fixture;
    fixture.vertices = {{0, 0, 0}, {100, 0, 0}, {50, 100, 0}};
    fixture.faces = {GmdFaceSpec{}};
    return fixture;
}

TEST(GmdModel, DecodesPackedVertexWords) {
    // A word packs x in bits 0 to 9, y in bits 10 to 19 and z in bits 20 to 31, all two's
    // complement. In 0x12345678 the low ten bits are 0x278 = 632, read as 632 - 1024 = -392; the
    // next ten are 0x115 = 277 and the top twelve 0x123 = 291.
    const struct {
        std::uint32_t word;
        Point expected;
    } cases[] = {
        {0x00000200, {-512, 0, 0}},     {0x000FFC00, {0, -1, 0}},       {0x80000000, {0, 0, -2048}},
        {0x7FF7FDFF, {511, 511, 2047}}, {0x12345678, {-392, 277, 291}},
    };
    GmdFileSpec fixture = oneTriangle();
    // The extra vertices only reserve space. Their words are overwritten below, so decoding is
    // checked without the writer's own packing.
    fixture.vertices.resize(3 + std::size(cases));
    Bytes bytes = test::writeGmd(fixture);
    // The vertex table follows the single 16-byte face. A second face in the fixture would make
    // these patches land in face data.
    const std::size_t vertexTable = kGmdFaceTable + 16;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        putLe32(bytes, vertexTable + 4 * (3 + i), cases[i].word);
    }
    const GmdModel model = parseGmdModel(bytes);
    ASSERT_EQ(model.vertices.size(), 3 + std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(model.vertices[3 + i], cases[i].expected) << std::hex << cases[i].word;
    }
}

TEST(GmdModel, DecodesFacesNormalsBoundsAndPageMasks) {
    GmdFileSpec fixture;
    fixture.vertices = {{0, 0, 0}, {100, 0, 0}, {50, 100, 0}, {200, 0, 0}};
    fixture.normals = {{0, 0, 0}, {1, 2, 3}, {0xFF, 0x80, 0x7F}};
    fixture.boundsMin = {-5, 0, 7};
    fixture.boundsMax = {5, 0, 8};
    GmdFaceSpec drawn;
    drawn.uv = {{{1, 2}, {3, 4}, {5, 6}}};
    drawn.texturePage = 0x25;
    drawn.normalIndices = {2, 1, 0};
    // Vertices 0, 1 and 3 all lie on the x axis, so this triangle has no area.
    GmdFaceSpec collinear;
    collinear.vertexIndices = {0, 1, 3};
    collinear.texturePage = 7;
    // Draw kind 0 hides a face. Its triangle has an area, so it must not be reported as
    // degenerate.
    GmdFaceSpec hidden;
    hidden.vertexIndices = {2, 1, 0};
    hidden.texturePage = 9;
    hidden.drawKind = 0;
    fixture.faces = {drawn, collinear, hidden};
    Bytes bytes = test::writeGmd(fixture);
    bytes[kGmdFaceTable + 3] = 0xFF;  // CLUT row 31, the two unread bits, the flag
    bytes[kGmdFaceTable + 11] = 0x83; // draw kind 3, the unread bit 7

    const GmdModel model = parseGmdModel(bytes);
    EXPECT_EQ(model.boundsMin, (Point{-5, 0, 7}));
    EXPECT_EQ(model.boundsMax, (Point{5, 0, 8}));
    EXPECT_EQ(model.normals,
              (std::vector<std::array<std::uint8_t, 3>>{{0, 0, 0}, {1, 2, 3}, {0xFF, 0x80, 0x7F}}));
    ASSERT_EQ(model.faces.size(), 3u);
    GmdFace first;
    first.vertexIndices = {0, 1, 2};
    first.normalIndices = {2, 1, 0};
    first.uv = {{{1, 2}, {3, 4}, {5, 6}}};
    // Row 31 in bits 6 to 10 gives 0x7830 | 0x7C0 = 0x7FF0. The unread bits set in the patched
    // byte must leave no trace here.
    first.clut = 0x7830 | (31 << 6);
    first.texturePage = 0x25;
    first.drawKind = 3;
    first.flag = true;
    first.degenerate = false;
    EXPECT_EQ(model.faces[0], first);
    EXPECT_TRUE(model.faces[1].degenerate);
    EXPECT_EQ(model.faces[1].clut, 0x7830);
    EXPECT_FALSE(model.faces[1].flag);
    EXPECT_FALSE(model.faces[2].degenerate);
    EXPECT_EQ(model.faces[2].drawKind, 0);
    // Page 0x25 sets bit 5, from its low bits, while texturePage keeps the full value. Hidden and
    // degenerate faces count in pageMask but not in drawnPageMask.
    EXPECT_EQ(model.pageMask, (1u << 5) | (1u << 7) | (1u << 9));
    EXPECT_EQ(model.drawnPageMask, 1u << 5);
    EXPECT_TRUE(model.smoothNormals.empty()); // the drawn face uses nonzero normals
}

TEST(GmdModel, RefusesEveryBrokenRuleWithItsMessage) {
    using Change = std::function<void(GmdFileSpec&)>;
    using Patch = std::function<void(Bytes&)>;
    // A generic lambda, so the same no-op converts to both Change and Patch.
    const auto keep = [](auto&) {};
    const std::size_t face = kGmdFaceTable;
    const struct {
        const char* label;
        Change fixture;
        // Runs on the finished buffer, for damage at an exact offset. In the unchanged fixture the
        // vertex table starts at 40, which is 24 for the face table plus one 16-byte face. A
        // normal table at 36 lies before it, one at 42 splits a 4-byte vertex word, and one at 40
        // leaves zero vertices, which gets the count message instead.
        Patch bytes;
        const char* message; // "" when the file is valid
    } cases[] = {
        {"23 bytes", keep, [](auto& b) { b.resize(23); }, "Invalid GMD header"},
        {"identifier 124", keep, [](auto& b) { putLe32(b, 0, 124); }, "Invalid GMD header"},
        {"no faces", keep, [](auto& b) { putLe16(b, 4, 0); }, "Invalid GMD table offsets"},
        {"vertex table at 41", keep, [](auto& b) { putLe16(b, 6, 41); }, "Invalid GMD table offsets"},
        {"normals 2 bytes after the vertices", keep, [](auto& b) { putLe16(b, 8, 42); },
         "Invalid GMD table offsets"},
        {"normals before the vertices", keep, [](auto& b) { putLe16(b, 8, 36); },
         "Invalid GMD table offsets"},
        {"normals beyond the file", keep,
         [](auto& b) { putLe16(b, 8, static_cast<std::uint16_t>(b.size() + 4)); },
         "Invalid GMD table offsets"},
        {"normals at the vertices", keep, [](auto& b) { putLe16(b, 8, 40); }, "Invalid GMD vertex count"},
        {"256 vertices", [](auto& s) { s.vertices.resize(256); }, keep, ""},
        {"257 vertices", [](auto& s) { s.vertices.resize(257); }, keep, "Invalid GMD vertex count"},
        {"bounds equal",
         [](auto& s) {
             // Minimum and maximum may be equal; a minimum above its maximum is refused.
             s.boundsMin = s.boundsMax = {3, -3, 0};
         },
         keep, ""},
        {"x bounds crossed",
         [](auto& s) {
             s.boundsMin[0] = 5;
             s.boundsMax[0] = 4;
         },
         keep, "Invalid GMD bounds"},
        {"z bounds crossed", [](auto& s) { s.boundsMax[2] = -2049; }, keep, "Invalid GMD bounds"},
        {"index padding", keep, [&](auto& b) { b[face + 15] = 1; }, "Invalid GMD normal-index padding"},
        {"padding before vertex range", keep,
         [&](auto& b) {
             // Two errors at once pin the order of the checks: index 3 is out of range for three
             // vertices, yet the padding message must win.
             b[face + 15] = 1;
             b[face + 9] = 3;
         },
         "Invalid GMD normal-index padding"},
        {"vertex V", [](auto& s) { s.faces[0].vertexIndices[2] = 3; }, keep,
         "GMD vertex index is out of range"},
        {"normal 9 of 9",
         [](auto& s) {
             s.normals.resize(9);
             s.faces[0].normalIndices[1] = 9;
         },
         keep, "GMD normal index is out of range"},
        {"normal 8 of 9",
         [](auto& s) {
             s.normals.resize(9);
             s.faces[0].normalIndices[1] = 8;
         },
         keep, ""},
        {"vertex range before normal range",
         [](auto& s) {
             // The bad normal index is in the first face and the bad vertex index in the second.
             // The vertex message still wins, so the vertex indices of both faces must be checked
             // before the normal indices.
             s.faces.push_back(GmdFaceSpec{});
             s.faces[0].normalIndices[0] = 200;
             s.faces[1].vertexIndices[0] = 250;
         },
         keep, "GMD vertex index is out of range"},
        {"normal padding",
         [](auto& s) {
             // Two normals of 3 bytes fill 6 bytes, and the face refers to the second. The file's
             // last byte lies behind them, where padding must be zero.
             s.normals.resize(2);
             s.faces[0].normalIndices[2] = 1;
         },
         [](auto& b) { b.back() = 1; }, "Invalid GMD normal padding"},
    };
    for (const auto& c : cases) {
        GmdFileSpec fixture = oneTriangle();
        c.fixture(fixture);
        Bytes bytes = test::writeGmd(fixture);
        c.bytes(bytes);
        EXPECT_EQ(invalidDataMessage([&] { parseGmdModel(bytes); }), c.message) << c.label;
    }
}

// Scales v to length 1. A zero vector would give NaN, so v must have some length.
Vec3 unit(const Vec3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Angle in radians, as the arc cosine of the dot product of the unit vectors. The corner angles
// used here, around 63 degrees, keep that product well inside -1 to 1.
double angleBetween(const Vec3& a, const Vec3& b) {
    const Vec3 ua = unit(a);
    const Vec3 ub = unit(b);
    return std::acos(ua[0] * ub[0] + ua[1] * ub[1] + ua[2] * ub[2]);
}

void expectNear(const Vec3& actual, const Vec3& expected, const char* what) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " axis " << i;
    }
}

// Two triangles on the edge A = (0, 0, 0), B = (100, 0, 0): the first flat in z = 0 with normal +z, the
// second through D = (50, -y, z), folded up from the plane so that its normal is (0, z, y) / |(0, z, y)|.
TEST(GmdModel, SmoothsSharedCornersAcrossGentleCreasesOfOneSurface) {
    using Change = std::function<void(GmdFaceSpec&)>;
    const Change none = [](GmdFaceSpec&) {};
    const struct {
        const char* label;
        // The fold angle is atan(z / y): 86 / 52 gives 58.8 degrees and 87 / 48 gives 61.1, so the
        // limit for blending must lie between them.
        std::int16_t y, z;
        Change second;
        bool blends;
    } cases[] = {
        {"coplanar", 100, 0, none, true},
        {"59 degrees", 52, 86, none, true},
        {"61 degrees", 48, 87, none, false},
        {"90 degrees", 0, 100, none, false},
        {"UV seam at B", 52, 86,
         [](GmdFaceSpec& f) {
             // Corner 0 of the second face is B, so the UVs still agree at A. Neither end may
             // blend all the same: a mismatch at one end splits the whole edge.
             f.uv[0] = {99, 99};
         },
         false},
        {"other CLUT", 52, 86, [](GmdFaceSpec& f) { f.clutRow = 1; }, false},
        {"other page", 52, 86, [](GmdFaceSpec& f) { f.texturePage = 1; }, false},
        {"other draw kind", 52, 86, [](GmdFaceSpec& f) { f.drawKind = 2; }, false},
        {"other flag", 52, 86, [](GmdFaceSpec& f) { f.flag = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        GmdFileSpec fixture;
        fixture.vertices = {{0, 0, 0}, {100, 0, 0}, {50, 100, 0}, {50, static_cast<std::int16_t>(-c.y), c.z}};
        // UVs depend only on the vertex number, so both faces agree at A and B until a case
        // changes the second face.
        const auto uvOf = [](std::uint8_t v) {
            return std::array<std::uint8_t, 2>{std::uint8_t(10 * v), std::uint8_t(v)};
        };
        GmdFaceSpec first;
        first.vertexIndices = {0, 1, 2};
        first.uv = {uvOf(0), uvOf(1), uvOf(2)};
        GmdFaceSpec second;
        // Runs along the shared edge from B to A, against the first face, which makes the normal
        // (0, z, y) and not its opposite. Corner 0 is therefore B and corner 1 is A, the reverse
        // of the first face.
        second.vertexIndices = {1, 0, 3};
        second.uv = {uvOf(1), uvOf(0), uvOf(3)};
        c.second(second);
        fixture.faces = {first, second};
        const GmdModel model = parseGmdModel(test::writeGmd(fixture));
        ASSERT_EQ(model.smoothNormals.size(), 2u);
        const auto& n1 = model.smoothNormals[0];
        const auto& n2 = model.smoothNormals[1];

        const Vec3 up{0, 0, 1};
        const Vec3 folded = unit({0, double(c.z), double(c.y)});
        // C and D each belong to one face, so they keep the flat normal whether or not the edge
        // blends.
        expectNear(n1[2], up, "first face at C");
        expectNear(n2[2], folded, "second face at D");
        if (!c.blends) {
            expectNear(n1[0], up, "first face at A");
            expectNear(n1[1], up, "first face at B");
            expectNear(n2[0], folded, "second face at B");
            expectNear(n2[1], folded, "second face at A");
            continue;
        }
        // Exact equality, without a tolerance: both faces must carry the identical value.
        EXPECT_EQ(n1[0], n2[1]) << "both faces share one normal at A";
        EXPECT_EQ(n1[1], n2[0]) << "both faces share one normal at B";
        // Each face weighs in with its corner angle at the shared vertex.
        const Vec3 a{0, 0, 0}, b{100, 0, 0}, cc{50, 100, 0}, d{50, double(-c.y), double(c.z)};
        const auto minus = [](const Vec3& p, const Vec3& q) {
            return Vec3{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
        };
        // Weighted sum of the two flat normals, scaled back to length 1. In the 59-degree case the
        // weights at A are corner angles of about 63.4 and 63.5 degrees, so the result lies almost
        // midway between the normals.
        const auto blend = [&](double w1, double w2) {
            return unit(
                {up[0] * w1 + folded[0] * w2, up[1] * w1 + folded[1] * w2, up[2] * w1 + folded[2] * w2});
        };
        expectNear(n1[0],
                   blend(angleBetween(minus(b, a), minus(cc, a)), angleBetween(minus(b, a), minus(d, a))),
                   "blend at A");
        expectNear(n1[1],
                   blend(angleBetween(minus(a, b), minus(cc, b)), angleBetween(minus(a, b), minus(d, b))),
                   "blend at B");
    }
}

TEST(GmdModel, SmoothsOnlyWhenEveryDrawnFaceHasZeroNormals) {
    const struct {
        const char* label;
        std::function<void(GmdFileSpec&)> change;
        // One entry per face. A face that stays out keeps its place in smoothNormals with z at 0,
        // so indices still match the face list.
        std::vector<bool> takesPart; // empty: no smooth normals at all
    } cases[] = {
        {"zero normals", [](auto&) {}, {true, true}},
        {"a drawn face with a nonzero normal",
         [](auto& s) {
             // The pushed normal is index 1. Used by one drawn face, it turns smoothing off for
             // the whole model, including face 0 with its zero normals.
             s.normals.push_back({0, 0, 1});
             s.faces[1].normalIndices[2] = 1;
         },
         {}},
        {"a nonzero normal on a hidden face",
         [](auto& s) {
             s.normals.push_back({0, 0, 1});
             s.faces[1].normalIndices[2] = 1;
             s.faces[1].drawKind = 0;
         },
         {true, false}},
        {"a nonzero normal on a degenerate face",
         [](auto& s) {
             s.normals.push_back({0, 0, 1});
             s.faces[1].normalIndices[2] = 1;
             // Repeating vertex 1 leaves no area, so the nonzero normal on this face no longer
             // stops face 0 from being smoothed.
             s.faces[1].vertexIndices = {0, 1, 1};
         },
         {true, false}},
        {"all faces hidden",
         [](auto& s) {
             s.faces[0].drawKind = 0;
             s.faces[1].drawKind = 0;
         },
         {}},
        {"all faces degenerate",
         [](auto& s) {
             s.faces[0].vertexIndices = {0, 0, 0};
             s.faces[1].vertexIndices = {0, 1, 3};
         },
         {}},
    };
    for (const auto& c : cases) {
        GmdFileSpec fixture;
        fixture.vertices = {{0, 0, 0}, {100, 0, 0}, {50, 100, 0}, {200, 0, 0}};
        GmdFaceSpec second;
        // The first face's vertices in opposite order, so this one points to -z. At 180 degrees
        // nothing blends, and z is 1 on one face and -1 on the other, which the nonzero check
        // below relies on.
        second.vertexIndices = {1, 0, 2};
        fixture.faces = {GmdFaceSpec{}, second};
        c.change(fixture);
        const GmdModel model = parseGmdModel(test::writeGmd(fixture));
        ASSERT_EQ(model.smoothNormals.size(), c.takesPart.size()) << c.label;
        for (std::size_t f = 0; f < c.takesPart.size(); ++f) {
            const double z = model.smoothNormals[f][0][2];
            EXPECT_EQ(z != 0.0, c.takesPart[f]) << c.label << " face " << f;
        }
    }
}

} // namespace
} // namespace cx::game
