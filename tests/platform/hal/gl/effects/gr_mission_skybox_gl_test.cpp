/*
 * Draws the mission sky into the native render target, reads the pixels back and checks them
 * against the direction, panorama and fog functions evaluated on the CPU. viewOf builds the
 * camera, the fixture makes the textures, and its draw helper clears, draws and reads, so a pixel
 * the pass leaves alone is exactly zero. Further tests cover refused input, mip selection at the
 * longitude seam, restored GL state, and start-up and shutdown. A replacement shader source has to
 * be in place before beginEffectFrame, and TearDown puts the built-in one back for the next test.
 */
#include "platform/hal/gl/effects/effect_drawing.h"
#include "platform/hal/render/effects/gr_mission_skybox.h"
#include "platform/hal/render/gr_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cx::test::GlImage;
using cx::test::Rgba8;

// The synthetic panorama: four longitude quarters, each with an upper and a lower colour.
constexpr int kPanoramaWidth = 64;
// Both sizes divide evenly into the regions, 64 / 4 = 16 columns and 32 / 2 = 16 rows, so no texel
// straddles two colours.
constexpr int kPanoramaHeight = 32;
// The first index is the half of v, the second the quarter of u. The alpha of 255 throughout also
// lets a test case tell a real region from an empty colour.
constexpr std::array<std::array<Rgba8, 4>, 2> kRegions = {{
    {{{220, 40, 40, 255}, {40, 200, 60, 255}, {50, 70, 230, 255}, {230, 220, 50, 255}}},
    {{{120, 30, 160, 255}, {30, 150, 150, 255}, {160, 100, 40, 255}, {90, 90, 90, 255}}},
}};
// The fog colour, in whole bytes so that pure fog is exact.
constexpr std::array<std::uint8_t, 3> kHorizonBytes = {51, 102, 153};

Rgba8 regionAt(float u, float v) {
    const int column = std::clamp(int(std::floor(u * 4.0f)), 0, 3);
    return kRegions[v < 0.5f ? 0 : 1][std::size_t(column)];
}

// Builds an orthonormal camera from a yaw in turns and a downward pitch in radians. Yaw 0 looks
// along +z and 0.25 along +x; at pitch 0 forward is level and down is (0, 1, 0).
GR_MissionSkyboxParams viewOf(float yawTurns, float pitchDown) {
    const float yaw = yawTurns * 6.2831853f;
    const GR_Float3 level{std::sin(yaw), 0.0f, std::cos(yaw)};
    GR_MissionSkyboxParams p;
    // Pitch about the right vector: forward tips towards down (world y is down).
    p.right = {std::cos(yaw), 0.0f, -std::sin(yaw)};
    const float c = std::cos(pitchDown);
    const float s = std::sin(pitchDown);
    p.forward = {level.x * c, s, level.z * c};
    p.down = {-level.x * s, c, -level.z * s};
    // With a distance of 192, half the width of 384 gives a ray slope of 1, so the unwidened view
    // reaches 45 degrees to each side; vertically the slope is 240 / 384 = 0.625.
    p.projectionDistance = 192;
    p.screenWidth = 384;
    p.screenHeight = 240;
    p.horizonColour = {kHorizonBytes[0] / 255.0f, kHorizonBytes[1] / 255.0f, kHorizonBytes[2] / 255.0f};
    p.longitudeOffset = 0.0f;
    // The three factors differ, so a tint applied to the wrong channel changes the picture.
    p.tint = {1.0f, 0.9f, 0.8f};
    p.exposure = 0.9f;
    p.horizonBand = 0.2f;
    p.horizonStrength = 0.7f;
    return p;
}

class GrMissionSkyboxGl : public cx::test::EffectGlTest {
protected:
    void TearDown() override {
        // One test replaces this global source with text that does not compile; without the reset,
        // the tests after it would start with no sky program.
        GR_SkyboxSource() = GR_BuiltInSkyboxSource();
        for (GLuint texture : textures_) {
            glDeleteTextures(1, &texture);
        }
        textures_.clear();
        EffectGlTest::TearDown();
    }

    // Samples the region at each texel's centre and uses nearest filtering, so a drawn pixel holds
    // one pure region colour and can be compared with regionAt directly.
    GLuint panorama() {
        std::vector<Rgba8> texels(std::size_t(kPanoramaWidth) * kPanoramaHeight);
        for (int y = 0; y < kPanoramaHeight; ++y) {
            for (int x = 0; x < kPanoramaWidth; ++x) {
                texels[std::size_t(y) * kPanoramaWidth + std::size_t(x)] =
                    regionAt((x + 0.5f) / kPanoramaWidth, (y + 0.5f) / kPanoramaHeight);
            }
        }
        return texture(kPanoramaWidth, kPanoramaHeight, texels.data(), GL_NEAREST);
    }

    // Uploads level 0 only. A caller that asks for a mipmapping filter must add all the smaller
    // levels itself, or the texture is incomplete. The name goes into textures_, so TearDown
    // deletes it, and the 2D binding of the active unit is left at 0.
    GLuint texture(int width, int height, const Rgba8* texels, GLint minFilter) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        // GL accepts no mipmap filter for magnification, so every choice other than nearest
        // magnifies linearly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                        minFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR);
        // Longitude wraps from u 1 back to 0, so filtering at the seam blends the two edge
        // columns; latitude has ends, and clamping keeps the top row from mixing with the bottom
        // one.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        textures_.push_back(name);
        return name;
    }

    // Clears to zero in all four channels. The pass writes alpha 255, so even a black sky pixel
    // could be told from one that was not drawn.
    static void clearTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static GlImage draw(GLuint sky, const GR_MissionSkyboxParams* params) {
        clearTarget();
        GR_DrawMissionSkybox(sky, params);
        return cx::test::readNativeColour();
    }

    // Compares a drawn image with the CPU's direction, panorama and fog formulas, pixel by pixel inside the
    // presentation rectangle (2/255 per channel); pixels whose neighbours fall on another region are left
    // out. Outside the rectangle nothing may be drawn. Returns the number of pixels compared.
    static int compareWithReference(const GlImage& image, const GR_MissionSkyboxParams& params,
                                    const char* what) {
        const GR_Rect presented = GR_GetPresentationRect(image.width, image.height);
        const GR_WindowState& window = GR_Window();
        const GR_Rect windowRect = GR_GetPresentationRect(window.drawableWidth, window.drawableHeight);
        // The aspect scale comes from the window's presentation rectangle, while the pixel
        // positions below use the rectangle inside the image, which may have another size.
        const GR_Float2 rayScale =
            GR_SkyboxRayScale(params, GR_GetAspectScale(windowRect.width, windowRect.height));
        // Turns a pixel position into -1..1 across the presentation rectangle and then into a view
        // direction. Callers pass centres, hence the added 0.5; the neighbour test may step just
        // outside the rectangle, which only extends the range slightly past 1.
        const auto directionAt = [&](double x, double y) {
            const GR_Float2 ndc{float(2.0 * (x - presented.x) / presented.width - 1.0),
                                float(2.0 * (y - presented.y) / presented.height - 1.0)};
            return GR_SkyboxDirection(params, rayScale, ndc);
        };
        int compared = 0;
        int mismatches = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const bool inside = x >= presented.x && x < presented.x + presented.width &&
                                    y >= presented.y && y < presented.y + presented.height;
                if (!inside) {
                    EXPECT_EQ(image.at(x, y), (Rgba8{0, 0, 0, 0})) << what << " at " << x << ", " << y;
                    continue;
                }
                const GR_Float3 d = directionAt(x + 0.5, y + 0.5);
                const GR_Float2 uv = GR_SkyboxPanoramaCoordinates(params, d);
                const Rgba8 region = regionAt(uv.x, uv.y);
                // With nearest sampling, a small rounding difference on the GPU can pick the texel
                // across a region edge. Such a pixel would be wrong by a whole colour, so it is
                // judged only if all four neighbours lie in its own region.
                bool border = false;
                for (const auto& [dx, dy] :
                     std::array<std::array<double, 2>, 4>{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}}) {
                    const GR_Float2 near =
                        GR_SkyboxPanoramaCoordinates(params, directionAt(x + 0.5 + dx, y + 0.5 + dy));
                    border = border || regionAt(near.x, near.y) != region;
                }
                if (border) {
                    continue;
                }
                const float fog = GR_SkyboxFog(params, d);
                const std::array<float, 3> tint = {params.tint.x, params.tint.y, params.tint.z};
                const std::array<float, 3> horizon = {params.horizonColour.x, params.horizonColour.y,
                                                      params.horizonColour.z};
                const Rgba8& got = image.at(x, y);
                for (std::size_t c = 0; c < 3; ++c) {
                    const float sky = region[c] / 255.0f * tint[c] * params.exposure;
                    // Blends from the tinted sky to the horizon colour. For a red of 50, tint 1,
                    // exposure 0.9 and fog 0.7, the sky is 45 and the result 45 + (51 - 45) x 0.7
                    // = 49.2.
                    const float want = (sky + (horizon[c] - sky) * fog) * 255.0f;
                    if (std::fabs(float(got[c]) - want) > 2.0f) {
                        ++mismatches;
                        ADD_FAILURE() << what << " at " << x << ", " << y << " channel " << c << ": "
                                      << int(got[c]) << " against " << want;
                        // One wrong channel is enough to report the pixel; the others would only
                        // repeat the failure.
                        break;
                    }
                }
                EXPECT_EQ(got[3], 255) << what;
                ++compared;
                // Gives up after the sixth wrong pixel so that a broken shader does not flood the
                // log. The count returned is then short, and the caller's minimum may fail as
                // well.
                if (mismatches > 5) {
                    return compared;
                }
            }
        }
        return compared;
    }

private:
    std::vector<GLuint> textures_;
};

TEST_F(GrMissionSkyboxGl, ThePictureFollowsTheDirectionAndFogFormulas) {
    struct Case {
        const char* what;
        float yaw, pitch;
        Rgba8 centre; // the region straight ahead, before tint and fog
    };
    // Straight ahead at yaw 0, u is 0.5, itself a region edge: floor(0.5 x 4) = 2 selects the
    // third colour. The pitched cases leave the centre colour empty, since the fog there is not
    // simply the horizon strength.
    const Case cases[] = {
        {"yaw 0 looks at u 0.5", 0.0f, 0.0f, kRegions[0][2]},
        {"yaw 180 degrees looks at u 0", 0.5f, 0.0f, kRegions[0][0]},
        {"yaw 90 degrees, looking up", 0.25f, -0.3f, {}},
        {"looking down into the fog", 0.1f, 0.9f, {}},
    };
    beginEffectFrame();
    const GLuint sky = panorama();
    for (const Case& c : cases) {
        const GR_MissionSkyboxParams params = viewOf(c.yaw, c.pitch);
        const GlImage image = draw(sky, &params);
        cx::test::writeReviewImage(image, std::string("skybox_") + std::to_string(&c - cases));
        // The minimum keeps the comparison from passing merely because nearly every pixel was left
        // out as a border.
        EXPECT_GT(compareWithReference(image, params, c.what), 2000) << c.what;
        // An alpha of 0 marks a case without a centre colour. For the region with red 50 the check
        // expects 50 x 0.9 x 0.3 + 51 x 0.7 = 49.2.
        if (c.centre[3] != 0) {
            // Level ahead the fog is the horizon strength alone; the centre keeps the region's hue.
            const Rgba8& got = image.at(64, 40);
            const float keep = 1.0f - params.horizonStrength;
            EXPECT_NEAR(got[0], c.centre[0] * 1.0f * 0.9f * keep + kHorizonBytes[0] * params.horizonStrength,
                        2.0f)
                << c.what;
        }
    }
}

TEST_F(GrMissionSkyboxGl, DirectionsWellBelowTheHorizonShowExactlyTheFogColour) {
    beginEffectFrame();
    const GLuint sky = panorama();
    const GR_MissionSkyboxParams params = viewOf(0.3f, 1.2f);
    const GlImage image = draw(sky, &params);
    const GR_Rect presented = GR_GetPresentationRect(image.width, image.height);
    const GR_Float2 rayScale = GR_SkyboxRayScale(params, {});
    int fogged = 0;
    for (int y = presented.y; y < presented.y + presented.height; ++y) {
        for (int x = presented.x; x < presented.x + presented.width; ++x) {
            const GR_Float2 ndc{2.0f * (x + 0.5f - presented.x) / presented.width - 1.0f,
                                2.0f * (y + 0.5f - presented.y) / presented.height - 1.0f};
            // World y points down, so a large y is a direction far below the horizon. Fog has to
            // be complete there, and the horizon colour falls on whole bytes (0.2 x 255 = 51), so
            // the match is exact with no tolerance.
            if (GR_SkyboxDirection(params, rayScale, ndc).y > 0.43f) {
                ASSERT_EQ(image.at(x, y), (Rgba8{kHorizonBytes[0], kHorizonBytes[1], kHorizonBytes[2], 255}))
                    << x << ", " << y;
                ++fogged;
            }
        }
    }
    // Without this count, a view that held no such direction would pass with nothing checked.
    EXPECT_GT(fogged, 1000);
}

TEST_F(GrMissionSkyboxGl, AdaptiveAspectWidensTheSkyOnAWideWindow) {
    // The setting goes in before initialise, and this test starts the window itself because it
    // needs a 16:9 size.
    Hal_RenderSettings.adaptiveAspect = true;
    ASSERT_TRUE(initialise(128, 72)); // 16:9
    ASSERT_TRUE(Hal_BeginFrame());
    const GLuint sky = panorama();
    const GR_MissionSkyboxParams params = viewOf(0.0f, 0.0f);
    const GlImage image = draw(sky, &params);
    EXPECT_GT(compareWithReference(image, params, "16:9 adaptive"), 3000);

    // The program got the widened scale: x by 1 / 0.75.
    std::array<GLfloat, 2> scale{};
    glGetUniformfv(GR_Skybox().program, GR_Skybox().uniforms.rayScale, scale.data());
    // 384 / (2 x 192 x 0.75) = 1.333, where 0.75 is 4:3 divided by 16:9; the vertical scale stays
    // at 0.625.
    EXPECT_FLOAT_EQ(scale[0], 384.0f / (2.0f * 192.0f * 0.75f));
    EXPECT_FLOAT_EQ(scale[1], 240.0f / (2.0f * 192.0f));
    // Widened, the left edge looks beyond 45 degrees, into the quarter u 0.25..0.5 (no longer just the next).
    const GR_Float2 uv =
        GR_SkyboxPanoramaCoordinates(params, GR_SkyboxDirection(params, {scale[0], scale[1]}, {-1.0f, 0.0f}));
    // The left edge has slope 1.333, an angle of 53.1 degrees or 0.148 turns, so u is about 0.5 -
    // 0.148 = 0.352. Unwidened, it would be 0.5 - 0.125 = 0.375, which this limit excludes.
    EXPECT_LT(uv.x, 0.375f - 0.01f);
}

TEST_F(GrMissionSkyboxGl, NothingIsDrawnWithoutADrawableViewOrTexture) {
    beginEffectFrame();
    const GLuint sky = panorama();
    GR_MissionSkyboxParams params = viewOf(0.0f, 0.0f);
    const auto untouched = [](const GlImage& image) {
        return std::all_of(image.pixels.begin(), image.pixels.end(),
                           [](const Rgba8& p) { return p == Rgba8{}; });
    };
    // The control case: this texture and these parameters do draw, so the empty pictures below
    // come from the one value that is spoiled each time.
    EXPECT_FALSE(untouched(draw(sky, &params)));
    EXPECT_TRUE(untouched(draw(0, &params))) << "texture 0";
    EXPECT_TRUE(untouched(draw(sky, nullptr))) << "no params";
    params.projectionDistance = 0;
    EXPECT_TRUE(untouched(draw(sky, &params))) << "distance 0";
    // Restored before the height is spoiled, so that the last case tests the height alone.
    params.projectionDistance = 192;
    params.screenHeight = 0;
    EXPECT_TRUE(untouched(draw(sky, &params))) << "screen height 0";
}

// Where u jumps from 1 to 0, a plain screen derivative sees nearly the whole texture width in one
// pixel and would select one of the smallest levels. Colouring those levels red makes that choice
// visible.
TEST_F(GrMissionSkyboxGl, TheSeamNeverReachesACoarseMipLevel) {
    beginEffectFrame();
    // Level 0 white, every smaller level red: red anywhere means a coarse level was chosen.
    const std::vector<Rgba8> white(std::size_t(kPanoramaWidth) * kPanoramaHeight, Rgba8{255, 255, 255, 255});
    const GLuint sky = texture(kPanoramaWidth, kPanoramaHeight, white.data(), GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, sky);
    // Fills levels 1 to 6, from 32 x 16 down to 1 x 1. The height reaches 1 a level before the
    // width does and is held there; a gap in the chain would make the texture incomplete.
    for (int level = 1, w = kPanoramaWidth / 2, h = kPanoramaHeight / 2; w >= 1;
         ++level, w /= 2, h = std::max(h / 2, 1)) {
        const std::vector<Rgba8> red(std::size_t(w) * std::size_t(h), Rgba8{255, 0, 0, 255});
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    GR_MissionSkyboxParams params = viewOf(0.5f, 0.0f); // the seam (u 0 = 1) runs down the middle
    // With tint, exposure and horizon all 1, a white texel stays white at any fog value: 1 + (1 -
    // 1) x fog = 1. A green below 255 can therefore only come from a red level.
    params.tint = {1.0f, 1.0f, 1.0f};
    params.exposure = 1.0f;
    params.horizonColour = {1.0f, 1.0f, 1.0f};
    // Derivatives come from 2 x 2 pixel blocks, so the seam is moved by fractions of a pixel until it has
    // crossed the inside of a block.
    for (const float offset : {0.0f, 0.0008f, 0.0016f, 0.0024f}) {
        params.longitudeOffset = offset;
        const GlImage image = draw(sky, &params);
        const GR_Rect presented = GR_GetPresentationRect(image.width, image.height);
        for (int y = presented.y; y < presented.y + presented.height; ++y) {
            for (int x = presented.x; x < presented.x + presented.width; ++x) {
                ASSERT_EQ(image.at(x, y)[1], 255) << x << ", " << y << " offset " << offset;
            }
        }
    }
}

TEST_F(GrMissionSkyboxGl, TheStateItChangesIsPutBack) {
    beginEffectFrame();
    const GLuint sky = panorama();
    const GLuint other = panorama();
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    // Unusual values for everything the pass changes.
    glBindVertexArray(vertexArray);
    glUseProgram(GR_Skybox().program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, other);
    glActiveTexture(GL_TEXTURE2);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_CULL_FACE);
    glScissor(5, 6, 20, 10);
    glViewport(1, 2, 30, 40);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glDepthMask(GL_FALSE);
    // Draw and read framebuffers differ on purpose: a pass that put both back through
    // GL_FRAMEBUFFER would leave them equal and be caught.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
    // The texture binding belongs to a unit, so unit 0 is made active for the query and the saved
    // unit is put back. Taking this snapshot therefore leaves the state as it was.
    const auto bindings = [] {
        std::array<GLint, 6> b{};
        glGetIntegerv(GL_CURRENT_PROGRAM, &b[0]);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &b[1]);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &b[2]);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b[3]);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b[4]);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b[5]);
        glActiveTexture(static_cast<GLenum>(b[2]));
        return b;
    };
    const cx::test::EffectGlState state = cx::test::effectGlState();
    const std::array<GLint, 6> bound = bindings();

    const GR_MissionSkyboxParams params = viewOf(0.0f, 0.0f);
    GR_DrawMissionSkybox(sky, &params);
    EXPECT_EQ(cx::test::effectGlState(), state);
    EXPECT_EQ(bindings(), bound);
    // It drew into the frame's draw target, not the bound window framebuffer.
    const GlImage image = cx::test::readNativeColour();
    // This pixel lies outside the scissor box (x 5 to 24) and the viewport (x 1 to 30), and alpha
    // writes are masked off, so the pass reaches it only by setting its own values before
    // restoring these.
    EXPECT_EQ(image.at(64, 40)[3], 255);

    glBindVertexArray(0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteVertexArrays(1, &vertexArray);
}

TEST_F(GrMissionSkyboxGl, AProgramThatDoesNotBuildLeavesTheRetailClear) {
    // The program is built during start-up, so the replacement has to come before
    // beginEffectFrame.
    GR_SkyboxSource() = "void main() { not GLSL at all }";
    beginEffectFrame();
    EXPECT_FALSE(GR_Skybox().enabled);
    EXPECT_EQ(GR_Skybox().program, 0u);
    EXPECT_NE(logText().find("[Corvane] Mission skybox shader is unavailable; using retail clear\n"),
              std::string::npos);
    const GLuint sky = panorama();
    const GR_MissionSkyboxParams params = viewOf(0.0f, 0.0f);
    const GlImage image = draw(sky, &params);
    EXPECT_TRUE(
        std::all_of(image.pixels.begin(), image.pixels.end(), [](const Rgba8& p) { return p == Rgba8{}; }));
}

TEST_F(GrMissionSkyboxGl, StartUpReportsThePassAndShutdownFreesIt) {
    beginEffectFrame();
    EXPECT_TRUE(GR_Skybox().enabled);
    EXPECT_NE(logText().find("[Corvane] *Mission skyboxes: depth-free equirectangular pass enabled\n"),
              std::string::npos);
    // The name is kept because freeing sets the field to 0. GL holds on to a deleted program while
    // it is current, so the last check also needs the pass to have left it unbound.
    const GLuint program = GR_Skybox().program;
    EXPECT_EQ(glIsProgram(program), GL_TRUE);
    GR_FreeSkybox();
    EXPECT_FALSE(GR_Skybox().enabled);
    EXPECT_EQ(GR_Skybox().program, 0u);
    EXPECT_EQ(glIsProgram(program), GL_FALSE);
}

} // namespace
