// The shared vertex stage of the primitive programs, seen through a fragment stage that writes its varyings
// into a float target.

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/primitive_probe.h"
#include "platform/hal/render/gr_primitive_program.h"

#include <array>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string>

namespace {

using cx::test::BatchVertex;
using cx::test::PrimitiveProbe;
using cx::test::Texel;

// The fragment stage has one output, so `probeSelect` chooses which varying a draw writes and the
// same vertex is drawn once per varying. The last branch packs two values: the alias page in the
// first component and the window depth in the second, which makes depth readable without a depth
// buffer.
constexpr char kVaryingsFragment[] = R"glsl(
uniform int probeSelect;

void main()
{
    if (probeSelect == 0) {
        fragColor = v_texcoord;
    } else if (probeSelect == 1) {
        fragColor = v_color;
    } else if (probeSelect == 2) {
        fragColor = v_page_clut;
    } else if (probeSelect == 3) {
        fragColor = v_texbounds;
    } else {
        fragColor = vec4(v_alias_page, gl_FragCoord.z, 0.0, 1.0);
    }
}
)glsl";

// Each value is both a `probeSelect` number and an index into `Varyings::values`, so the order
// must follow the branches of the shader above. AliasPageAndDepth is 4 and falls into the final
// else; VaryingCount must stay last because it sizes the array.
enum Varying : int { TexCoord, Colour, PageClut, TexBounds, AliasPageAndDepth, VaryingCount };

// What one vertex produced. When no pixel was drawn the values stay zero, which can look like a
// real result, so the tests assert `where.count` is 1 before they read them.
struct Varyings {
    PrimitiveProbe::Hit where;
    std::array<Texel, VaryingCount> values{};
};

class PrimitiveVertexGl : public cx::test::HalGlTest {
protected:
    // A 16:9 window, so that adaptive aspect has something to scale.
    static constexpr int kWideWidth = 64;
    static constexpr int kWideHeight = 36;

    // Order matters: the probe's constructor issues GL calls, so it runs only after `initialise`.
    // A failed assertion returns from here early and leaves `probe_` empty.
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(kWideWidth, kWideHeight));
        ASSERT_TRUE(GR_CreatePrimitiveProgram(program_, kVaryingsFragment));
        probe_.emplace();
        ASSERT_TRUE(probe_->complete());
    }

    void TearDown() override {
        // The probe's destructor deletes GL objects, so it has to run before the base fixture is
        // torn down. Resetting an empty optional does nothing, which covers a set-up that stopped
        // early.
        probe_.reset();
        GR_DestroyPrimitiveProgram(program_);
        HalGlTest::TearDown();
    }

    // Draws the vertex five times, changing only `probeSelect`, and gathers one texel from each
    // draw. `use` must come first because `glUniform1i` writes to the current program.
    Varyings varyingsOf(const BatchVertex& vertex, GR_Scale presentationScale = {}) {
        Varyings seen;
        PrimitiveProbe::use(program_, presentationScale);
        for (int select = 0; select < VaryingCount; ++select) {
            glUniform1i(glGetUniformLocation(program_.program, "probeSelect"), select);
            probe_->draw(std::span(&vertex, 1));
            // Overwritten on every pass, so the position and count returned are those of the last
            // draw. The vertex and projections are the same in each pass, so the position does not
            // depend on the selection.
            seen.where = probe_->hit();
            seen.values[static_cast<std::size_t>(select)] = seen.where.value;
        }
        glUseProgram(0);
        return seen;
    }

    // A vertex that lands on the pixel in the middle of the target.
    static BatchVertex centred() {
        BatchVertex vertex;
        vertex.x = PrimitiveProbe::xOf(5);
        vertex.y = PrimitiveProbe::yOf(3);
        return vertex;
    }

    GR_PrimitiveProgram program_;
    // Optional so that construction can wait until a GL context exists.
    std::optional<PrimitiveProbe> probe_;
};

std::string describe(const Texel& t) {
    return "(" + std::to_string(t[0]) + ", " + std::to_string(t[1]) + ", " + std::to_string(t[2]) + ", " +
           std::to_string(t[3]) + ")";
}

// A tolerance of 0 demands exact equality, as used for the texture bounds.
void expectNear(const Texel& actual, const Texel& expected, float tolerance, const std::string& what) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << what << ": " << describe(actual) << " component " << i;
    }
}

// The nudge that keeps page and CLUT positions off texel edges.
constexpr float kNudge = 0.00025f;

// Pages sit 16 to a row, 64 texels apart across and 256 down: alias page 62 is column 14, row 3,
// so its origin is (896, 768). A CLUT value holds x / 16 in its low six bits and the row above
// them: 0x7FFF is 511 * 64 + 63, giving x 1008, row 511.
TEST_F(PrimitiveVertexGl, PagesOriginateInVramOrInTheAliasTextureAndTheClutInNormalisedVram) {
    struct Case {
        const char* name;
        float page;
        float clut;
        float originX;
        float originY;
        float clutX; // in VRAM texels
        int clutRow;
        // 0 means VRAM; otherwise the alias page plus one, so a page value of 1024 * 18 selects
        // alias page 17 and yields 18.
        float aliasPage;
    };
    constexpr Case kCases[] = {
        {"VRAM page 0", 0, 0, 0, 0, 0, 0, 0},
        {"VRAM page 17 (x 1, y 1)", 17, 0, 64, 256, 0, 0, 0},
        {"page 17 with format and blend bits", 17 + 0x80 + 0x60, 0, 64, 256, 0, 0, 0},
        {"VRAM page 15", 15, 0, 960, 0, 0, 0, 0},
        {"alias page 0", 1024, 0, 0, 0, 0, 0, 1},
        {"alias page 1", 2048, 0, 64, 0, 0, 0, 2},
        {"alias page 17", 1024 * 18, 0, 64, 256, 0, 0, 18},
        {"alias page 62", 1024 * 63, 0, 896, 768, 0, 0, 63},
        {"CLUT x 0, row 511", 0, 0x7FC0, 0, 0, 0, 511, 0},
        {"CLUT x 1008, row 511", 0, 0x7FFF, 0, 0, 1008, 511, 0},
        {"CLUT x 16, row 480", 0, 480 * 64 + 1, 0, 0, 16, 480, 0},
    };
    for (const Case& c : kCases) {
        BatchVertex vertex = centred();
        vertex.page = c.page;
        vertex.clut = c.clut;
        const Varyings seen = varyingsOf(vertex);
        ASSERT_EQ(seen.where.count, 1) << c.name;
        const Texel& pageClut = seen.values[PageClut];
        const float clutV = static_cast<float>(c.clutRow) / 512.0f;
        // The page origin is in texels while the CLUT position is normalised to 1024 x 512. The
        // tolerance is far smaller than the nudge, so a missing nudge fails here.
        expectNear(pageClut,
                   {c.originX + kNudge, c.originY + kNudge, c.clutX / 1024.0f + kNudge, clutV + kNudge},
                   1e-5f, c.name);
        // Sampling at the CLUT position reads the CLUT's row and first texel.
        EXPECT_EQ(static_cast<int>(pageClut[3] * 512.0f), c.clutRow) << c.name;
        // The nudge is about a quarter of a texel across (0.00025 * 1024 = 0.256) and an eighth
        // down, so truncation still gives the intended texel.
        EXPECT_EQ(static_cast<int>(pageClut[2] * 1024.0f), static_cast<int>(c.clutX)) << c.name;
        EXPECT_EQ(seen.values[AliasPageAndDepth][0], c.aliasPage) << c.name;
    }
}

TEST_F(PrimitiveVertexGl, TextureCoordinatesComeFromThePreciseUvShiftedHalfATexelForBilinearSprites) {
    struct Case {
        const char* name;
        std::int8_t shift;
        std::uint8_t dither;
        float w;
        Texel texcoord; // u, v, multiplier, surface class
    };
    // The shift counts half texels: -1 turns 10 into 9.5. The surface class is 0 for flat, 2 for
    // dithered and 1 for precise, and precise wins when both apply.
    constexpr Case kCases[] = {
        {"flat", 0, 0, 0.0f, {10.0f, 20.0f, 2.0f, 0.0f}},
        {"bilinear sprite", -1, 0, 0.0f, {9.5f, 19.5f, 2.0f, 0.0f}},
        {"dithered", 0, 1, 0.0f, {10.0f, 20.0f, 2.0f, 2.0f}},
        {"precise and dithered", 0, 1, 1.0f, {10.0f, 20.0f, 2.0f, 1.0f}},
    };
    for (const Case& c : kCases) {
        BatchVertex vertex = centred();
        // The u and v bytes are not what is sampled: the parser hands every vertex its precise u and v.
        vertex.u = 200;
        vertex.v = 201;
        vertex.preciseU = 10.0f;
        vertex.preciseV = 20.0f;
        vertex.shiftX = c.shift;
        vertex.shiftY = c.shift;
        vertex.multiplier = 2;
        vertex.dither = c.dither;
        // Set in every case, so `w` alone decides whether the vertex is precise.
        vertex.z = 4.0f;
        vertex.w = c.w;
        vertex.bounds = {3, 4, 250, 251};
        const Varyings seen = varyingsOf(vertex);
        ASSERT_EQ(seen.where.count, 1) << c.name;
        expectNear(seen.values[TexCoord], c.texcoord, 1e-6f, c.name);
        expectNear(seen.values[TexBounds], {3.0f, 4.0f, 250.0f, 251.0f}, 0.0f, c.name);
    }
}

// With multiplier 2 a full channel reads 2.0, which the float target keeps unclamped.
TEST_F(PrimitiveVertexGl, TheColourIsMultipliedByTheColourMultiplierButNotItsAlpha) {
    for (const std::uint8_t multiplier : {1, 2}) {
        BatchVertex vertex = centred();
        vertex.colour = {128, 64, 255, 200};
        vertex.multiplier = multiplier;
        const Varyings seen = varyingsOf(vertex);
        ASSERT_EQ(seen.where.count, 1);
        const float m = multiplier;
        expectNear(seen.values[Colour], {128.0f / 255 * m, 64.0f / 255 * m, 255.0f / 255 * m, 200.0f / 255},
                   1e-5f, "multiplier " + std::to_string(multiplier));
    }
}

TEST_F(PrimitiveVertexGl, APreciseVertexLandsWhereItsPositionSaysAtTheDepthOfProjection3D) {
    // The flat vertex's depth: the orthographic projection of z 0.5.
    BatchVertex flat = centred();
    // Off centre on both axes, so a mirrored or wrongly divided position would land on another
    // pixel.
    flat.x = PrimitiveProbe::xOf(12);
    flat.y = PrimitiveProbe::yOf(6);
    const Varyings flatSeen = varyingsOf(flat);
    ASSERT_EQ(flatSeen.where.count, 1);
    EXPECT_EQ(flatSeen.where.column, 12);
    EXPECT_EQ(flatSeen.where.row, 6);
    EXPECT_NEAR(flatSeen.values[AliasPageAndDepth][1], 0.25f, 1e-6f);

    // View depth 1/128 is the near plane (stored depth 1); depth falls towards 0 with distance.
    for (const float depth : {1.0f / 120, 1.0f / 64, 0.5f, 2.0f, 100.0f, 900.0f}) {
        // Keeps the flat vertex's x and y, so any movement must come from the perspective path.
        // The nearest depth, 1/120, lies just beyond the near plane at 1/128 and so is not
        // clipped.
        BatchVertex precise = flat;
        precise.z = depth;
        precise.w = 1.0f;
        const Varyings seen = varyingsOf(precise);
        ASSERT_EQ(seen.where.count, 1) << depth;
        EXPECT_EQ(seen.where.column, 12) << depth;
        EXPECT_EQ(seen.where.row, 6) << depth;
        // The projected depth after the divide by view depth; the check below maps it from -1..1
        // to the stored 0..1.
        const float ndc = kGR_DepthProjectionScale + kGR_DepthProjectionTranslation / depth;
        EXPECT_NEAR(seen.values[AliasPageAndDepth][1], 0.5f * ndc + 0.5f, 2e-6f) << depth;
    }
}

TEST_F(PrimitiveVertexGl, AdaptiveAspectScalesEveryVertexButTheFullAreaOnes) {
    Hal_RenderSettings.adaptiveAspect = true;
    // 4:3 content in a 16:9 window: (4/3) / (16/9) = 0.75 across, with the height unchanged.
    const GR_Scale scale = GR_GetAspectScale(kWideWidth, kWideHeight);
    ASSERT_FLOAT_EQ(scale.x, 0.75f);
    ASSERT_FLOAT_EQ(scale.y, 1.0f);

    // The right-most column: scaled by 0.75 about the centre it moves to column 13.
    const auto columnOf = [](float x) {
        // Worked for column 15: x is 0.46875, doubled and scaled to 0.703125, which maps to 13.625
        // of 16 pixels and truncates to 13.
        return static_cast<int>((x * 2.0f * 0.75f + 1.0f) * 0.5f * PrimitiveProbe::kWidth);
    };
    struct Case {
        const char* name;
        std::int8_t presentation;
        float w;
        int column;
    };
    const float x = PrimitiveProbe::xOf(15);
    // Any flag above 0 exempts a vertex from scaling, flat or precise; 0 and negative flags do
    // not.
    const Case kCases[] = {
        {"flat", 0, 0.0f, columnOf(x)},  {"precise", 0, 1.0f, columnOf(x)},
        {"full-area flat", 1, 0.0f, 15}, {"full-area precise", 1, 1.0f, 15},
        {"flag above 1", 100, 0.0f, 15}, {"flag below 0", -1, 0.0f, columnOf(x)},
    };
    // Guards the cases themselves: scaled and unscaled columns must differ for the test to tell
    // them apart.
    ASSERT_EQ(columnOf(x), 13);
    for (const Case& c : kCases) {
        BatchVertex vertex = centred();
        vertex.x = x;
        vertex.y = PrimitiveProbe::yOf(1);
        vertex.presentation = c.presentation;
        vertex.z = 8.0f;
        vertex.w = c.w;
        const Varyings seen = varyingsOf(vertex, scale);
        ASSERT_EQ(seen.where.count, 1) << c.name;
        EXPECT_EQ(seen.where.column, c.column) << c.name;
        EXPECT_EQ(seen.where.row, 1) << c.name;
    }
}

} // namespace
