/*
 * Draws ray-marched style volumes, such as fire, smoke and halos, over a cleared target and
 * compares the pixels before and after. An ellipsoid intersection on the CPU predicts which pixels
 * may change, and quads at known view depths show how scene depth hides or fades a volume. Each
 * draw needs GR_BeginVolumetricFrame first, because drawing clears the frame flag. Render settings
 * and any replacement shader source are set before start-up, and an atlas stays in use until
 * another is set.
 */
#include "platform/hal/gl/effects/effect_drawing.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/effects/gr_volumetric_atlas.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/gr_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cx::test::addQuad;
using cx::test::GlImage;
using cx::test::Rgba8;

constexpr float kDistance = 192.0f; // the projection distance of every frame here
// Held fixed, so that pictures from different draws differ only through the effect and the scene.
constexpr float kTime = 1.25f;

// Gives every test the same warm colour, density and seed. Flags and axes keep the struct's
// defaults, and callers then override just what their case is about.
GR_VolumetricEffect effectOf(GR_VolumeKind kind, GR_Float3 centre, GR_Float3 radius) {
    GR_VolumetricEffect e;
    e.kind = kind;
    e.centre = centre;
    e.radius = radius;
    e.colour = {1.0f, 0.6f, 0.3f};
    e.density = 3.0f;
    e.emission = 2.0f;
    e.phase = 0.2f;
    e.seed = 6.0f;
    return e;
}

// Which pixels of the target an effect may touch: those whose centre's view ray meets its ellipsoid beyond
// the near depth, inside its scissor rectangle. The ray is the program's, from the presentation rectangle.
std::vector<bool> reachOf(const GR_VolumetricEffect& e, int width, int height) {
    const GR_Rect presented = GR_GetPresentationRect(width, height);
    const GR_WindowState& window = GR_Window();
    const GR_Rect windowRect = GR_GetPresentationRect(window.drawableWidth, window.drawableHeight);
    const GR_Scale scale = GR_GetAspectScale(windowRect.width, windowRect.height);
    const GR_VolumeAxes axes = GR_VolumeBasis(e);
    const GR_Rect scissor = GR_VolumeScreenRect(e, axes, kDistance, presented, scale);
    // Projects a vector onto one axis of the volume and divides by that radius, which turns the
    // ellipsoid into a unit sphere. The axes must have unit length and the radii must not be zero.
    const auto local = [&](double x, double y, double z, int axis) {
        const GR_Float3& a = axis == 0 ? axes.x : (axis == 1 ? axes.y : axes.z);
        const double r = axis == 0 ? e.radius.x : (axis == 1 ? e.radius.y : e.radius.z);
        return (a.x * x + a.y * y + a.z * z) / r;
    };
    // Pixels outside the scissor rectangle keep false. The loop indexes with the rectangle's own
    // coordinates, so it relies on the rectangle lying inside the target.
    std::vector<bool> reach(std::size_t(width) * std::size_t(height), false);
    for (int y = scissor.y; y < scissor.y + scissor.height; ++y) {
        for (int x = scissor.x; x < scissor.x + scissor.width; ++x) {
            const double ndcX = 2.0 * (x + 0.5 - presented.x) / presented.width - 1.0;
            const double ndcY = 2.0 * (y + 0.5 - presented.y) / presented.height - 1.0;
            const double rx = ndcX * 384.0 / (2.0 * kDistance * scale.x);
            // Negated because image rows go up while view y goes down. The ray has z = 1, so its
            // parameter is the view depth itself.
            const double ry = -ndcY * 240.0 / (2.0 * kDistance * scale.y);
            // Collects a t^2 + 2 b t + c = 0 for the unit sphere, hence c starts at -1. For radius
            // 2 at depth 10 on the central ray, o is -5 and d is 0.5, giving a = 0.25, b = -2.5
            // and c = 24, so the roots are depths 8 and 12.
            double a = 0.0, b = 0.0, c = -1.0;
            for (int axis = 0; axis < 3; ++axis) {
                const double o = local(-e.centre.x, -e.centre.y, -e.centre.z, axis);
                const double d = local(rx, ry, 1.0, axis);
                a += d * d;
                b += o * d;
                c += o * o;
            }
            const double discriminant = b * b - a * c;
            // The far root is the one tested, so a volume that surrounds the camera or crosses the
            // near depth of 0.25 still counts as reached.
            if (discriminant > 0.0 && (-b + std::sqrt(discriminant)) / a > 0.25) {
                reach[std::size_t(y) * std::size_t(width) + std::size_t(x)] = true;
            }
        }
    }
    return reach;
}

// True when a reached pixel lies within one pixel of (x, y): the outline may fall either way.
bool nearReach(const std::vector<bool>& reach, int width, int height, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            // Neighbours beyond the target's edge are skipped; without the bounds check, x = -1
            // would read the end of the row before.
            if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                reach[std::size_t(ny) * std::size_t(width) + std::size_t(nx)]) {
                return true;
            }
        }
    }
    return false;
}

class GrVolumetricPassGl : public cx::test::EffectGlTest {
protected:
    void TearDown() override {
        // Undoes the source replaced by the failed-build test, so that later tests compile the
        // real program.
        GR_VolumetricSource() = GR_BuiltInVolumetricSource();
        EffectGlTest::TearDown();
    }

    // Turns the setting on before start-up, since GR_BeginVolumetricFrame returns false without
    // it.
    void begin(bool adaptiveAspect = false) {
        Hal_RenderSettings.volumetricEffects = true;
        beginEffectFrame(adaptiveAspect);
    }

    // Clears the colour (not the depth) of the native target.
    static void clearColour(float grey, float alpha) {
        glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
        // A GL clear obeys the scissor box, so a test left on would clear only part of the target.
        // Going through GR_SetScissorTest keeps the state cache in step with GL.
        GR_SetScissorTest(false);
        glClearColor(grey, grey, grey, alpha);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // A full-display opaque quad at a view depth, drawn through the batch with depth writes.
    static void sceneQuad(float depth, float left = -0.5f, float right = 0.5f) {
        // GL writes no depth while the depth test is disabled, so it stays on until the batch has
        // been submitted. The display spans -0.5 to 0.5, which makes -0.5 to 0 its left half.
        GR_EnableDepthTest(true);
        AddSplit(false, false, kGR_FilterNone);
        addQuad(left, -0.5f, right, 0.5f, {40, 80, 120}, depth);
        GR_UpdateVertexBuffer();
        GR_EnableDepthTest(false);
    }

    static GlImage drawOne(const GR_VolumetricEffect& effect) {
        // The draw clears the frame flag, so it is raised anew for every picture.
        EXPECT_TRUE(GR_BeginVolumetricFrame());
        GR_DrawVolumetricEffects(&effect, 1, kDistance, 0.0f, kTime);
        return cx::test::readNativeColour();
    }

    // Builds an RGBA atlas that is zero except for one channel of one cell. A volume that samples
    // any other cell or channel finds no density there, which shows which one the shader chose.
    static std::vector<std::uint8_t> atlasLighting(int column, int row, int channel) {
        std::vector<std::uint8_t> pixels(
            std::size_t(kGR_VolumetricAtlasWidth) * kGR_VolumetricAtlasHeight * 4, 0);
        for (int y = row * kGR_VolumetricAtlasCell; y < (row + 1) * kGR_VolumetricAtlasCell; ++y) {
            for (int x = column * kGR_VolumetricAtlasCell; x < (column + 1) * kGR_VolumetricAtlasCell; ++x) {
                pixels[(std::size_t(y) * kGR_VolumetricAtlasWidth + std::size_t(x)) * 4 +
                       std::size_t(channel)] = 255;
            }
        }
        return pixels;
    }
};

TEST_F(GrVolumetricPassGl, EachKindChangesOnlyItsEllipsoidAndLeavesTheStateItSaved) {
    struct Case {
        const char* name;
        GR_VolumeKind kind;
        std::int32_t flags;
        float phase;
    };
    const Case cases[] = {
        {"fire", GR_VolumeKind::Fire, 0, 0.2f},
        {"flame_jet", GR_VolumeKind::Fire, kGR_VolumeFlagJet, 0.2f},
        {"explosion", GR_VolumeKind::Explosion, 0, 0.1f},
        {"smoke", GR_VolumeKind::Smoke, 0, 0.3f},
        {"pale_smoke", GR_VolumeKind::PaleSmoke, 0, 0.3f},
        {"halo", GR_VolumeKind::Halo, 0, 0.0f},
    };
    begin();
    const int width = GR_RenderTargets().width;
    const int height = GR_RenderTargets().height;
    const GR_Rect presented = GR_GetPresentationRect(width, height);
    // A tilted, off-centre volume, so that a wrong basis or projection shows.
    const float c = 0.8660254f;
    // First the procedural shapes alone, then shaped by the built-in atlas.
    for (const bool atlas : {false, true}) {
        if (atlas) {
            ASSERT_EQ(GR_SetVolumetricDensityAtlas(GR_BuildVolumetricDensityAtlas().data()), 1);
        }
        for (const Case& k : cases) {
            GR_VolumetricEffect effect = effectOf(k.kind, {1.0f, -0.5f, 9.0f}, {1.6f, 2.4f, 1.2f});
            effect.flags = k.flags;
            effect.phase = k.phase;
            // The pair is the x and y axes turned by 30 degrees (cosine 0.866, sine 0.5), so both
            // keep unit length and stay perpendicular.
            effect.axisX = {c, 0.5f, 0.0f};
            effect.axisY = {-0.5f, c, 0.0f};
            clearColour(0.1f, 0.0f);
            // What the pass saves: put something other than the defaults in.
            GR_SetBlendMode(1);
            GR_SetDepthState(true, false);
            GR_SetScissorTest(true);
            glScissor(3, 4, 50, 40);
            glViewport(2, 1, 70, 60);
            // Both snapshots are taken after the unusual values are in place; with defaults, a
            // pass that merely reset the state would go unnoticed.
            const cx::test::EffectGlState state = cx::test::effectGlState();
            const GR_StateCache cache = GR_State();
            const GlImage before = cx::test::readNativeColour();

            const GlImage after = drawOne(effect);
            EXPECT_FALSE(GR_Volumetric().frameFlag) << k.name;
            EXPECT_TRUE(GR_RenderTargets().frameResolved) << k.name;
            // Bound again before comparing, so that a framebuffer left behind by the read-back
            // does not count as a change made by the pass.
            glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
            EXPECT_EQ(cx::test::effectGlState(), state) << k.name;
            EXPECT_EQ(GR_State().blendMode, cache.blendMode) << k.name;
            EXPECT_EQ(GR_State().depthTest, cache.depthTest) << k.name;
            EXPECT_EQ(GR_State().depthWrite, cache.depthWrite) << k.name;
            EXPECT_EQ(GR_State().depthFunction, cache.depthFunction) << k.name;
            // Program and texture are expected as -1 rather than as their old values. No GL object
            // has that name, so the next cached bind cannot be skipped as already done.
            EXPECT_EQ(GR_State().program, -1) << k.name;
            EXPECT_EQ(GR_State().boundTexture, -1) << k.name;
            cx::test::writeReviewImage(after, std::string("volumetric_") + k.name + (atlas ? "_atlas" : ""));

            const std::vector<bool> reach = reachOf(effect, width, height);
            // Smoke covers what lies behind it and raises alpha, so the rule that light is only
            // added applies to the other kinds.
            const bool smoke = k.kind == GR_VolumeKind::Smoke || k.kind == GR_VolumeKind::PaleSmoke;
            int changed = 0;
            int outside = 0;
            int darker = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const Rgba8& was = before.at(x, y);
                    const Rgba8& is = after.at(x, y);
                    if (was == is) {
                        continue;
                    }
                    ++changed;
                    // A changed pixel is excused up to one pixel beyond the predicted outline,
                    // since CPU and GPU may round the edge differently.
                    outside += nearReach(reach, width, height, x, y) ? 0 : 1;
                    if (!smoke) {
                        darker +=
                            (is[0] < was[0] || is[1] < was[1] || is[2] < was[2] || is[3] != was[3]) ? 1 : 0;
                    }
                }
            }
            // Without a minimum, an effect that drew nothing would pass both checks that follow.
            EXPECT_GT(changed, 20) << k.name;
            EXPECT_EQ(outside, 0) << k.name;
            EXPECT_EQ(darker, 0) << k.name << ": emissive kinds only add light and keep alpha";
            // The centre projects to (1 x 192 / 9 + 192, -0.5 x 192 / 9 + 120) on the PSX screen.
            const int centreX = presented.x + int(std::floor((213.333f / 384.0f) * presented.width));
            // The PSX screen counts y from the top and the image from the bottom, hence the
            // subtraction: 109.333 / 240 = 0.456 from the top is 0.544 from the bottom.
            const int centreY = presented.y + int(std::floor((1.0f - 109.333f / 240.0f) * presented.height));
            EXPECT_NE(after.at(centreX, centreY), before.at(centreX, centreY)) << k.name;
        }
    }
}

TEST_F(GrVolumetricPassGl, SmokeBehindANearerSurfaceLeavesItsPixelsUntouched) {
    begin();
    // The left half of the display is a wall at depth 5, in front of smoke at depth 10.
    sceneQuad(5.0f, -0.5f, 0.0f);
    // Wipes the wall's colour but keeps its depth, so the whole picture starts as one grey and any
    // change comes from the smoke.
    clearColour(0.1f, 0.0f);
    const int width = GR_RenderTargets().width;
    const GR_Rect presented = GR_GetPresentationRect(width, GR_RenderTargets().height);
    const GlImage before = cx::test::readNativeColour();
    GR_VolumetricEffect smoke = effectOf(GR_VolumeKind::Smoke, {0.0f, 0.0f, 10.0f}, {3.0f, 3.0f, 3.0f});
    smoke.density = 6.0f;
    const GlImage after = drawOne(smoke);
    const int middle = presented.x + presented.width / 2;
    int changedRight = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The two columns at the wall's edge, middle - 1 and middle, are not judged. Left of
            // them even a change of one level fails, because the smoke spans depths 7 to 13, all
            // behind the wall at 5.
            if (x < middle - 1) {
                ASSERT_EQ(after.at(x, y), before.at(x, y)) << x << ", " << y;
            } else if (x > middle && after.at(x, y) != before.at(x, y)) {
                ++changedRight;
            }
        }
    }
    EXPECT_GT(changedRight, 50);
}

TEST_F(GrVolumetricPassGl, WithMsaaThePassResolvesColourAndDepthFirst) {
    // The sample count is chosen when the targets are created, so it is set before begin.
    Hal_RenderSettings.msaaSamples = 4;
    begin();
    ASSERT_EQ(GR_RenderTargets().samples, 4);
    sceneQuad(5.0f, -0.5f, 0.0f); // into the multisampled target
    // The wall as a resolve shows it, made by hand into a framebuffer of the test's own.
    const GR_RenderTargetState& targets = GR_RenderTargets();
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, targets.width, targets.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Overrides only the read side of the binding above, so the blit goes from the multisampled
    // target into the test's texture.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.msaaFramebuffer);
    // The scissor box also limits a blit, so it is switched off to copy the whole picture.
    GR_SetScissorTest(false);
    glBlitFramebuffer(0, 0, targets.width, targets.height, 0, 0, targets.width, targets.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const GlImage wall = cx::test::readColour(framebuffer, targets.width, targets.height);
    // The test's own framebuffer is still bound for drawing, so the frame's target is put back
    // before the pass runs.
    GR_BindDrawTarget();

    GR_VolumetricEffect smoke = effectOf(GR_VolumeKind::Smoke, {0.0f, 0.0f, 10.0f}, {3.0f, 3.0f, 3.0f});
    smoke.density = 6.0f;
    const GlImage after = drawOne(smoke);
    EXPECT_TRUE(GR_RenderTargets().frameResolved);
    const GR_Rect presented = GR_GetPresentationRect(after.width, after.height);
    // The wall came over with the resolve, and its depth hid the smoke; right of it the smoke shows.
    int changedRight = 0;
    // No colour clear comes between the wall and the smoke here. An exact match on the left
    // therefore shows that the colour was resolved before the volume was drawn, and no smoke there
    // shows the same for depth.
    for (int y = 0; y < after.height; ++y) {
        for (int x = presented.x; x < presented.x + presented.width / 2 - 1; ++x) {
            ASSERT_EQ(after.at(x, y), wall.at(x, y)) << x << ", " << y;
        }
        for (int x = presented.x + presented.width / 2 + 1; x < presented.x + presented.width; ++x) {
            changedRight += after.at(x, y) != wall.at(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changedRight, 50);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

TEST_F(GrVolumetricPassGl, AFloorCuttingSmokeFadesItsOpacityOverTheSoftDepth) {
    begin();
    const GR_Rect presented = GR_GetPresentationRect(GR_RenderTargets().width, GR_RenderTargets().height);
    const int x = presented.x + presented.width / 2;
    const int y = presented.y + presented.height / 2;
    // A smoke ball whose front lies at depth 8 on the central ray; its soft depth width is 0.35 x 2 = 0.7,
    // clamped to 0.5. The surface moves from in front of the ball to its middle.
    GR_VolumetricEffect smoke = effectOf(GR_VolumeKind::Smoke, {0.0f, 0.0f, 10.0f}, {2.0f, 2.0f, 2.0f});
    smoke.density = 6.0f;
    std::vector<int> opacity;
    // Moves the surface from depth 7.9, just in front of the ball, to 7.9 + 2.1 = 10.0, its
    // centre, in 22 pictures.
    for (int step = 0; step <= 21; ++step) {
        glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
        GR_SetDepthState(true, true); // depth writes on, so that the clear reaches the depth
        glClearDepth(0.0);
        // The surface moves away from the viewer, so without this clear the nearer quad of the
        // previous step would win the depth test and the depth would stay at 7.9.
        glClear(GL_DEPTH_BUFFER_BIT);
        sceneQuad(7.9f + 0.1f * float(step));
        clearColour(0.0f, 0.0f); // the alpha written is then the smoke's opacity
        opacity.push_back(drawOne(smoke).at(x, y)[3]);
    }
    // At 7.9 the surface hides the whole ball, so the opacity is exactly 0; the next check makes
    // sure that it rises to something visible.
    EXPECT_EQ(opacity.front(), 0);
    EXPECT_GT(opacity.back(), 40);
    for (std::size_t i = 1; i < opacity.size(); ++i) {
        EXPECT_GE(opacity[i], opacity[i - 1]) << "step " << i;
        // No hard line: no step of 0.1 in depth adds more than a third of the opacity at the middle.
        EXPECT_LE(opacity[i] - opacity[i - 1], opacity.back() / 3) << "step " << i;
    }
}

TEST_F(GrVolumetricPassGl, SmokeOpacityStopsAtItsKindsCap) {
    struct Case {
        GR_VolumeKind kind;
        int cap; // 0.58 and 0.24 of 255, rounded up
    };
    // The caps as bytes are 0.58 x 255 = 147.9 and 0.24 x 255 = 61.2, each rounded up.
    const Case cases[] = {{GR_VolumeKind::Smoke, 148}, {GR_VolumeKind::PaleSmoke, 62}};
    begin();
    for (const Case& c : cases) {
        clearColour(0.0f, 0.0f);
        GR_VolumetricEffect smoke = effectOf(c.kind, {0.0f, 0.0f, 6.0f}, {3.0f, 3.0f, 3.0f});
        // Dense enough to drive the opacity to its limit, so the lower bound below can demand a
        // value within 3 of the cap.
        smoke.density = 200.0f;
        const GlImage after = drawOne(smoke);
        int most = 0;
        for (const Rgba8& pixel : after.pixels) {
            most = std::max<int>(most, pixel[3]);
            // Over a target cleared to zero, the stored colour is the smoke's own. With alpha
            // multiplied in, no channel may exceed alpha, apart from one level of rounding.
            EXPECT_LE(std::max({pixel[0], pixel[1], pixel[2]}), pixel[3] + 1); // premultiplied
        }
        EXPECT_LE(most, c.cap) << static_cast<int>(c.kind);
        EXPECT_GE(most, c.cap - 3) << static_cast<int>(c.kind);
    }
}

TEST_F(GrVolumetricPassGl, RetailFramesAreChosenByLifeFromTheAtlas) {
    struct Case {
        const char* what;
        std::int32_t flag;
        int column, row, channel; // the cell and channel the atlas lights
        float litPhase, darkPhase;
    };
    // Four frames share a cell, one per channel: frame 5 is cell 5 / 4 = 1, channel 5 % 4 = 1. The
    // added half puts each phase in the middle of its frame, away from rounding at the borders,
    // and each dark phase is a neighbouring frame in the same cell.
    const Case cases[] = {
        // Fire frame 5 of 16: row 0, column 1, green; frame 6 is blue.
        {"fire frames", kGR_VolumeFlagRetailFire, 1, 0, 1, 5.5f / 16.0f, 6.5f / 16.0f},
        // Explosion frame 9 of 12: row 1, column 1 + 2, green; frame 8 is red of the same cell.
        {"explosion frames", kGR_VolumeFlagRetailExplosion, 3, 1, 1, 9.5f / 12.0f, 8.5f / 12.0f},
        // The last fire frame holds from its start to the end of the life, and past it.
        {"life beyond 1", kGR_VolumeFlagRetailFire, 3, 0, 3, 1.5f, 14.5f / 16.0f},
    };
    begin();
    // Clears, draws once and counts the pixels that differ, so each result is independent of the
    // draws before it.
    const auto changedPixels = [&](const GR_VolumetricEffect& effect) {
        clearColour(0.1f, 0.0f);
        const GlImage before = cx::test::readNativeColour();
        const GlImage after = drawOne(effect);
        int changed = 0;
        for (std::size_t i = 0; i < after.pixels.size(); ++i) {
            changed += after.pixels[i] != before.pixels[i] ? 1 : 0;
        }
        return changed;
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> atlas = atlasLighting(c.column, c.row, c.channel);
        ASSERT_EQ(GR_SetVolumetricDensityAtlas(atlas.data()), 1) << c.what;
        GR_VolumetricEffect fire = effectOf(GR_VolumeKind::Fire, {0.0f, 0.0f, 8.0f}, {2.0f, 2.0f, 2.0f});
        fire.flags = c.flag;
        fire.phase = c.litPhase;
        EXPECT_GT(changedPixels(fire), 20) << c.what;
        fire.phase = c.darkPhase;
        // An unlit channel means zero density, so not a single pixel may change; blending two
        // neighbouring frames would already fail here.
        EXPECT_EQ(changedPixels(fire), 0) << c.what;
    }

    // Null pixels are refused and the atlas in use stays: frame 5 lit, frame 6 dark.
    const std::vector<std::uint8_t> atlas = atlasLighting(1, 0, 1);
    ASSERT_EQ(GR_SetVolumetricDensityAtlas(atlas.data()), 1);
    // The texture name is compared as well as the picture, because a refused call that made a new
    // texture with the same content would look right on screen.
    const unsigned inUse = GR_Volumetric().densityAtlas;
    EXPECT_EQ(GR_SetVolumetricDensityAtlas(nullptr), 0);
    EXPECT_EQ(GR_Volumetric().densityAtlas, inUse);
    GR_VolumetricEffect fire = effectOf(GR_VolumeKind::Fire, {0.0f, 0.0f, 8.0f}, {2.0f, 2.0f, 2.0f});
    fire.flags = kGR_VolumeFlagRetailFire;
    fire.phase = 5.5f / 16.0f;
    EXPECT_GT(changedPixels(fire), 20);
    fire.phase = 6.5f / 16.0f;
    EXPECT_EQ(changedPixels(fire), 0);
    EXPECT_NE(logText().find("[Corvane] *Volumetric effects: authored four-slice density atlas enabled\n"),
              std::string::npos);
}

TEST_F(GrVolumetricPassGl, SettingTheAtlasKeepsTheTextureUnitItsBindingAndTheUnpackAlignment) {
    begin();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Unit 3, a texture of the test's own and an alignment of 8 all differ from GL's defaults, so
    // an upload that reset them to defaults would be noticed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    const std::vector<std::uint8_t> atlas = atlasLighting(0, 2, 0);
    EXPECT_EQ(GR_SetVolumetricDensityAtlas(atlas.data()), 1);
    GLint value = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE3);
    // This query reads the active unit, so it speaks for unit 3 only because the check before it
    // has confirmed that unit.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), texture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    // Alignment, binding and unit go back to their defaults before the fixture's own clean-up.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &texture);
}

TEST_F(GrVolumetricPassGl, TheFrameFlagNeedsTheSettingAndIsClearedByEveryDraw) {
    // The program is built even with the setting off, so ready is true while beginning a frame is
    // refused. Turning the setting on afterwards takes effect at the next begin, with no restart.
    Hal_RenderSettings.volumetricEffects = false;
    beginEffectFrame();
    EXPECT_TRUE(GR_Volumetric().ready);
    EXPECT_NE(logText().find("[Corvane] *Volumetric effects: depth-aware volumes enabled\n"),
              std::string::npos);
    EXPECT_FALSE(GR_BeginVolumetricFrame());
    Hal_RenderSettings.volumetricEffects = true;
    ASSERT_TRUE(GR_BeginVolumetricFrame());
    EXPECT_TRUE(GR_Volumetric().frameFlag);
    GLint bound = 0;
    // A successful begin also binds the native framebuffer for drawing.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), GR_RenderTargets().nativeFramebuffer);

    // Nothing to draw still ends the frame's pass.
    const GR_VolumetricEffect effect = effectOf(GR_VolumeKind::Fire, {0.0f, 0.0f, 8.0f}, {1.0f, 1.0f, 1.0f});
    GR_DrawVolumetricEffects(&effect, 0, kDistance, 0.0f, kTime);
    EXPECT_FALSE(GR_Volumetric().frameFlag);
    // The empty draw has cleared the flag, so it is raised again before the second case, a
    // projection distance of 0.
    ASSERT_TRUE(GR_BeginVolumetricFrame());
    GR_DrawVolumetricEffects(&effect, 1, 0.0f, 0.0f, kTime);
    EXPECT_FALSE(GR_Volumetric().frameFlag);
    // Neither draw had anything to show, so the frame was not resolved; ending the pass and
    // resolving the frame are separate steps.
    EXPECT_FALSE(GR_RenderTargets().frameResolved);
}

TEST_F(GrVolumetricPassGl, AProgramThatDoesNotBuildLeavesTheRetailSprites) {
    // Has to precede beginEffectFrame, which builds the program from this source.
    GR_VolumetricSource() = "void main() { this is not GLSL }";
    Hal_RenderSettings.volumetricEffects = true;
    beginEffectFrame();
    EXPECT_FALSE(GR_Volumetric().ready);
    EXPECT_EQ(GR_Volumetric().program, 0u);
    EXPECT_NE(logText().find("[Corvane] Volumetric effect shader is unavailable; using retail sprites\n"),
              std::string::npos);
    // Refused although the setting is on, because the program is missing; the flag stays down and
    // the caller can tell from the result that no volumes will be drawn.
    EXPECT_FALSE(GR_BeginVolumetricFrame());
    EXPECT_FALSE(GR_Volumetric().frameFlag);
    const std::vector<std::uint8_t> atlas = atlasLighting(0, 0, 0);
    // A well-formed atlas is refused too, as there is no program to sample it.
    EXPECT_EQ(GR_SetVolumetricDensityAtlas(atlas.data()), 0);
}

} // namespace
