/*
 * Builds the per-format primitive programs under different filter settings and fragment sources,
 * then asks GL and the log what came out: link status, attribute and uniform locations, sampler
 * units and lines written. Each test calls initialise() first, since nothing can be compiled
 * without a context, and sets the render settings or sources before creating the programs, because
 * creation reads them. Programs, sources and settings are shared by the whole process, so the
 * fixture undoes the changes after each test. Handles are copied out before a rebuild or a
 * destroy, so that the old objects can still be looked up afterwards.
 */
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/primitive_probe.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/gr_shader.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <array>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using cx::test::kBatchAttributeNames;

// Adds the clean-up of programs and fragment sources to the common GL fixture, so that a source
// replaced or broken by one test cannot reach the next one in the same process.
class GrPrimitiveProgramGl : public cx::test::HalGlTest {
protected:
    // The order matters: deleting programs takes a current GL context, so they go before the base
    // class runs Hal_Shutdown. GoogleTest calls this after a failed ASSERT too, so the tests need
    // no clean-up of their own on early exits.
    void TearDown() override {
        GR_DestroyPSXPrograms();
        GR_PSXProgramSources() = GR_BuiltInPSXProgramSources();
        HalGlTest::TearDown();
    }
};

// Reads back the texture unit stored in a sampler uniform. For location -1 GL reports an error and
// leaves the output alone, so an absent sampler gives -1 and is not mistaken for unit 0.
GLint samplerUnit(GLuint program, int location) {
    GLint unit = -1;
    glGetUniformiv(program, location, &unit);
    return unit;
}

// Rebuilds all formats once per filter set without destroying them in between, which also shows
// that a rebuild releases the programs it replaces.
TEST_F(GrPrimitiveProgramGl, EveryPrimitiveProgramLinksInEveryFilterDefineSet) {
    struct FilterSettings {
        bool bilinear;
        bool trilinear;
        bool anisotropic;
    };
    // No define, BILINEAR_FILTER (from either setting), TRILINEAR_FILTER, both.
    constexpr FilterSettings kSets[] = {
        {false, false, false}, {true, false, false}, {false, false, true},
        {false, true, false},  {true, true, true},
    };
    ASSERT_TRUE(initialise());
    // Measured after initialise(), so that the start-up lines do not count; the later
    // substr(logged) holds just what the builds wrote.
    const std::size_t logged = logText().size();
    // Handles of the preceding round. In the first round there are none, and the test for program
    // 0 below skips the check.
    GR_PrimitivePrograms previous{};
    for (const FilterSettings& set : kSets) {
        // The digits are bilinear, trilinear and anisotropic in that order: the third set is
        // reported as "filters 001".
        const std::string name = "filters " + std::to_string(set.bilinear) + std::to_string(set.trilinear) +
                                 std::to_string(set.anisotropic);
        // The settings have to be in place before GR_CreatePSXPrograms, since the defines are
        // fixed when the shaders are compiled.
        Hal_RenderSettings.bilinearFiltering = set.bilinear;
        Hal_RenderSettings.trilinearFiltering = set.trilinear;
        Hal_RenderSettings.anisotropicFiltering = set.anisotropic;
        ASSERT_TRUE(GR_CreatePSXPrograms()) << name;
        for (std::size_t format = 0; format < kGR_TextureFormatCount; ++format) {
            const GR_PrimitiveProgram& record = GR_PSXPrograms()[format];
            ASSERT_TRUE(GR_Shader_IsLinked(record.program)) << name << ", format " << format;
            // Each attribute the program keeps is at its bound location (the linker drops those whose
            // varyings the fragment stage never reads).
            EXPECT_EQ(glGetAttribLocation(record.program, "a_position"), 0);
            // Either answer is accepted, -1 for a dropped attribute or the index in the name
            // table; a kept attribute at another location would be fed the wrong part of the batch
            // vertex.
            for (std::size_t location = 0; location < kBatchAttributeNames.size(); ++location) {
                const GLint found = glGetAttribLocation(record.program, kBatchAttributeNames[location]);
                EXPECT_TRUE(found == -1 || found == static_cast<GLint>(location))
                    << name << ", format " << format << ", " << kBatchAttributeNames[location] << " at "
                    << found;
            }
            EXPECT_NE(record.projection, -1);
            EXPECT_NE(record.projection3D, -1);
            EXPECT_NE(record.presentationScale, -1);
            // Building again replaced the programs built before.
            EXPECT_FALSE(previous[format].program != 0 && glIsProgram(previous[format].program)) << name;
        }
        // Copied after the format loop, so that the next round compares against the programs of
        // this one and not against its own.
        previous = GR_PSXPrograms();
    }
    // These are the programs of the last set, with all three settings on.
    const GR_PrimitiveProgram& rgba = GR_PSXProgram(GR_TextureFormat::Rgba);
    EXPECT_NE(rgba.texelSize, -1);
    EXPECT_EQ(samplerUnit(rgba.program, rgba.sTexture), kGR_TextureUnit);
    EXPECT_EQ(logText().substr(logged), "");

    // `previous` still holds the last round's handles while the destroy clears the records. GL
    // keeps a deleted program alive as long as it is current, so glIsProgram answering false also
    // shows that none was left in use.
    GR_DestroyPSXPrograms();
    for (std::size_t format = 0; format < kGR_TextureFormatCount; ++format) {
        EXPECT_FALSE(glIsProgram(previous[format].program));
        EXPECT_EQ(GR_PSXPrograms()[format].program, 0u);
    }
}

TEST_F(GrPrimitiveProgramGl, TheRecordFindsItsUniformsAndBindsTheSamplersToTheirUnits) {
    // Just a fragment body, which takes fragColor and the varyings from what creation puts around
    // it. Each uniform contributes to the output, because the linker may drop an unused one and
    // its location would then be -1.
    constexpr char kEveryUniform[] = R"glsl(
uniform sampler2D s_texture;
uniform sampler2D s_rgLut;
uniform sampler2D s_aliasTexture;
uniform int textureFilterMode;
uniform int textureBlendMode;
uniform vec2 texelSize;

void main()
{
    fragColor = texture2D(s_texture, texelSize) + texture2D(s_rgLut, v_texcoord.xy) +
                texture2D(s_aliasTexture, v_page_clut.xy) + vec4(float(textureFilterMode + textureBlendMode));
}
)glsl";
    constexpr char kNoUniform[] = "void main() { fragColor = v_color; }\n";
    ASSERT_TRUE(initialise());

    GR_PrimitiveProgram record;
    // A value that creation has to overwrite: the check for -1 further down would prove nothing
    // had the record started there.
    record.filterMode = 3;
    ASSERT_TRUE(GR_CreatePrimitiveProgram(record, kEveryUniform));
    const GLuint program = record.program;
    const std::pair<int, const char*> kLocations[] = {
        {record.projection, "Projection"},
        {record.projection3D, "Projection3D"},
        {record.presentationScale, "PresentationScale"},
        {record.textureFilterMode, "textureFilterMode"},
        {record.textureBlendMode, "textureBlendMode"},
        {record.texelSize, "texelSize"},
        {record.sTexture, "s_texture"},
        {record.sRgLut, "s_rgLut"},
        {record.sAliasTexture, "s_aliasTexture"},
    };
    // Both checks are needed: if a uniform were missing, the record and GL would agree on -1 and
    // the comparison alone would pass.
    for (const auto& [location, name] : kLocations) {
        EXPECT_NE(location, -1) << name;
        EXPECT_EQ(location, glGetUniformLocation(program, name)) << name;
    }
    // The three samplers must sit on their own units; a sampler nobody sets reads unit 0.
    EXPECT_EQ(samplerUnit(program, record.sTexture), kGR_TextureUnit);
    EXPECT_EQ(samplerUnit(program, record.sRgLut), kGR_ColourLookupUnit);
    EXPECT_EQ(samplerUnit(program, record.sAliasTexture), kGR_AliasTextureUnit);
    EXPECT_EQ(record.filterMode, -1);
    // Creation must leave no program bound. That also lets the destroy below take effect at once,
    // so that glIsProgram turns false.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    GR_DestroyPrimitiveProgram(record);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(record.program, 0u);

    // Uniforms the fragment stage does not have are -1; the vertex stage's are always there.
    ASSERT_TRUE(GR_CreatePrimitiveProgram(record, kNoUniform));
    EXPECT_NE(record.projection, -1);
    // A fragment stage without these uniforms is a valid program, so creation succeeds and must
    // cope with the missing locations; the glGetError at the end shows that it raised no GL error
    // over them.
    for (const int location : {record.textureFilterMode, record.textureBlendMode, record.texelSize,
                               record.sTexture, record.sRgLut, record.sAliasTexture}) {
        EXPECT_EQ(location, -1);
    }
    GR_DestroyPrimitiveProgram(record);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Breaks one format per round and expects the overall result to be false while the remaining
// formats still link.
TEST_F(GrPrimitiveProgramGl, ABrokenPrimitiveProgramFailsTheirCreationAndTheOthersAreStillBuilt) {
    ASSERT_TRUE(initialise());
    for (std::size_t broken = 0; broken < kGR_TextureFormatCount; ++broken) {
        // Starts each round from the built-in sources, so that the format broken in the round
        // before is whole again and exactly one is bad.
        GR_PSXProgramSources() = GR_BuiltInPSXProgramSources();
        GR_PSXProgramSources()[broken] = "void main() { fragColor = nothing; }\n";
        const std::size_t logged = logText().size();
        EXPECT_FALSE(GR_CreatePSXPrograms()) << "format " << broken;
        for (std::size_t format = 0; format < kGR_TextureFormatCount; ++format) {
            const GR_PrimitiveProgram& record = GR_PSXPrograms()[format];
            // The broken format keeps a program object too, only unlinked. With `broken` at 1,
            // format 1 must report false and the others true.
            EXPECT_NE(record.program, 0u);
            EXPECT_EQ(GR_Shader_IsLinked(record.program), format != broken) << "format " << format;
        }
        const std::string log = logText().substr(logged);
        EXPECT_NE(log.find("[Corvane] [GR_Shader_Compile] - Failed to compile Fragment Shader!\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[Corvane] [GR_Shader_Compile] - Failed to link Shader!\n"), std::string::npos)
            << log;
    }
    // The built-in sources build again.
    GR_PSXProgramSources() = GR_BuiltInPSXProgramSources();
    EXPECT_TRUE(GR_CreatePSXPrograms());
}

// An unfiltered split of a page format draws with the variant built without the filters, which a software
// rasteriser would otherwise run on every fragment; a filtered split, the RGBA format and a replaced source
// keep the format's own program.
TEST_F(GrPrimitiveProgramGl, UnfilteredPageSplitsDrawWithTheVariantWithoutTheFilters) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(GR_CreatePSXPrograms());
    const auto rgba = static_cast<std::size_t>(GR_TextureFormat::Rgba);
    for (std::size_t index = 0; index < kGR_TextureFormatCount; ++index) {
        const auto format = static_cast<GR_TextureFormat>(index);
        const GR_PrimitiveProgram& full = GR_PSXPrograms()[index];
        const GR_PrimitiveProgram& nearest = GR_PSXNearestPrograms()[index];
        // RGBA has no unfiltered variant, so even filter 0 must fall back to the format's own
        // program. The addresses are compared to show that the very record in the table is
        // returned, not a copy.
        if (index == rgba) {
            EXPECT_EQ(nearest.program, 0u);
            EXPECT_EQ(&GR_PSXProgramForFilter(format, 0), &full);
            continue;
        }
        ASSERT_TRUE(GR_Shader_IsLinked(nearest.program)) << "format " << index;
        EXPECT_NE(nearest.program, full.program);
        // With the filters compiled out nothing reads the filter mode, so its location is -1,
        // while the blend mode and the lookup table are still needed.
        EXPECT_EQ(nearest.textureFilterMode, -1) << "format " << index;
        EXPECT_NE(nearest.textureBlendMode, -1) << "format " << index;
        EXPECT_EQ(samplerUnit(nearest.program, nearest.sRgLut), kGR_ColourLookupUnit);
        EXPECT_EQ(&GR_PSXProgramForFilter(format, 0), &nearest);
        for (const int mode : {1, 2, 3}) {
            EXPECT_EQ(&GR_PSXProgramForFilter(format, mode), &full)
                << "format " << index << ", mode " << mode;
        }
    }

    // The split binding follows the effective filter, not the request alone.
    const auto bound = [] {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        return static_cast<GLuint>(program);
    };
    const auto clut8 = static_cast<int>(GR_TextureFormat::Clut8);
    // Going back to false at the end shows that the choice switches in both directions.
    for (const bool bilinear : {false, true, false}) {
        Hal_RenderSettings.bilinearFiltering = bilinear;
        // Makes the cache forget the current program, so that the bind cannot be skipped as
        // redundant and GL_CURRENT_PROGRAM shows this call's choice.
        GR_State().program = -1;
        // Filter 1 is requested in each round; with bilinear filtering off it has no effect and
        // the unfiltered variant must be bound.
        GR_BindSplitProgram(GR_VRAMTextures().vram[0], clut8, 1);
        const GR_PrimitivePrograms& expected = bilinear ? GR_PSXPrograms() : GR_PSXNearestPrograms();
        EXPECT_EQ(bound(), expected[static_cast<std::size_t>(clut8)].program) << "bilinear " << bilinear;
    }
    Hal_RenderSettings.bilinearFiltering = false;

    // A replaced source has no unfiltered twin: its own program draws every split.
    GR_PSXProgramSources()[static_cast<std::size_t>(GR_TextureFormat::Clut4)] =
        GR_BuiltInPSXProgramSources()[static_cast<std::size_t>(GR_TextureFormat::Clut8)];
    // The replaced source only counts from this rebuild on. It is another format's valid source,
    // so the build succeeds and the missing variant is due to the replacement alone.
    ASSERT_TRUE(GR_CreatePSXPrograms());
    EXPECT_EQ(GR_PSXNearestPrograms()[0].program, 0u);
    EXPECT_EQ(&GR_PSXProgramForFilter(GR_TextureFormat::Clut4, 0), &GR_PSXPrograms()[0]);

    // A copy, since the destroy clears the table. Slots without a variant, here RGBA and Clut4,
    // hold 0 and are skipped.
    const GR_PrimitivePrograms built = GR_PSXNearestPrograms();
    GR_DestroyPSXPrograms();
    for (const GR_PrimitiveProgram& record : built) {
        EXPECT_FALSE(record.program != 0 && glIsProgram(record.program));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
