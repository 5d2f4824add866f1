/*
 * Draws hard-edged triangles with a small GL program, runs GR_ApplySMAA over them and judges the
 * outcome from pixels and GL state read back. A test calls start first, which writes the render
 * settings and brings the platform up, then works between Hal_BeginFrame and Hal_EndFrame: clear,
 * draw, read an image, apply the pass, read again. The two images are compared with each other, or
 * through scoreAgainstReference with a finer drawing of the same shape. The lookup source and the
 * state cache are shared with the renderer, so TearDown puts the first back and drawTriangle
 * resets the second.
 */
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/gr_shader.h"
#include "platform/hal/render/smaa/gr_smaa.h"
#include "platform/hal/render/smaa/gr_smaa_lookup_codec.h"
#include "platform/hal/render/smaa/gr_smaa_lookup_text.h"
#include "platform/hal/render/smaa/smaa_truncated_text.h"
#include "support/render/psx_reference_rasteriser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The SMAA pass on real GL: what it does to a hard-edged triangle compared with the same triangle
// supersampled by the reference rasteriser, what it leaves alone, and the state it gives back.

namespace {

using cx::test::Rgba8;
using cx::test::Rgba8Image;

// The reference rasteriser is created at this same size, which lets scoreAgainstReference compare
// images pixel by pixel without scaling.
constexpr int kSmaaTargetWidth = 128;
constexpr int kSmaaTargetHeight = 96;

// A flat-coloured triangle in target pixels (y up), drawn into whatever framebuffer is bound; with a depth
// (0 far .. 1 near) it also writes that depth.
constexpr char kTriangleGlsl[] = R"glsl(
uniform vec2 u_points[3];
uniform vec2 u_size;
uniform vec4 u_colour;
uniform float u_depth;
#ifdef VERTEX
void main() {
    gl_Position = vec4(u_points[gl_VertexID] / u_size * 2.0 - 1.0, u_depth * 2.0 - 1.0, 1.0);
}
#else
void main() {
    fragColor = u_colour;
}
#endif
)glsl";

struct Point {
    float x;
    float y;
};
using Triangle = std::array<Point, 3>;

class GrSmaaGl : public cx::test::HalGlTest {
protected:
    // The program and the vertex array are created together, so one check covers both, and they go
    // before the base class tears down. The lookup source outlives a test: without the reset, the
    // truncated area text of one test would still be in place for the next.
    void TearDown() override {
        if (triangleProgram_ != 0) {
            glDeleteProgram(triangleProgram_);
            glDeleteVertexArrays(1, &vertexArray_);
        }
        GR_SMAALookupSource() = {kGR_SMAAAreaText, kGR_SMAASearchText};
        HalGlTest::TearDown();
    }

    // The platform up with SMAA on, MSAA at 0 as the host set-up leaves it, and the internal size given.
    bool start(int width, int height, int msaa = 0) {
        // The settings must be written before initialise, because SMAA is set up there: tests look
        // at GR_SMAA().ready and the log straight after start, before any frame has begun.
        Hal_RenderSettings.smaa = true;
        Hal_RenderSettings.msaaSamples = msaa;
        Hal_RenderSettings.internalWidth = width;
        Hal_RenderSettings.internalHeight = height;
        return initialise(width, height);
    }

    // Draws with raw GL calls into the bound framebuffer. A negative depth, the default, means
    // colour only, with the depth buffer neither tested nor written. The program is compiled on
    // first use, since that needs the context start has brought up. A failed ASSERT here leaves
    // this helper only, not the calling test.
    void drawTriangle(const Triangle& t, const std::array<float, 4>& colour, float depth = -1.0f) {
        if (triangleProgram_ == 0) {
            triangleProgram_ = GR_Shader_Compile(kTriangleGlsl, false);
            ASSERT_TRUE(GR_Shader_IsLinked(triangleProgram_));
            // The vertex shader takes its corners from u_points by gl_VertexID, so the vertex
            // array has no attributes. It exists because a core profile refuses to draw with none
            // bound.
            glGenVertexArrays(1, &vertexArray_);
        }
        const GR_RenderTargetState& targets = GR_RenderTargets();
        glUseProgram(triangleProgram_);
        // The six floats are read as three vec2 values, hence the count of 3 in the upload.
        const std::array<float, 6> points = {t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y};
        glUniform2fv(glGetUniformLocation(triangleProgram_, "u_points"), 3, points.data());
        glUniform2f(glGetUniformLocation(triangleProgram_, "u_size"), float(targets.width),
                    float(targets.height));
        glUniform4fv(glGetUniformLocation(triangleProgram_, "u_colour"), 1, colour.data());
        // The default of -1 is raised to 0 because the shader maps depth to clip z as depth * 2 -
        // 1: -1 would give -3, outside the -1..1 range, and the whole triangle would be clipped
        // away. 0 gives -1 and 1 gives 1, both just inside.
        glUniform1f(glGetUniformLocation(triangleProgram_, "u_depth"), std::max(depth, 0.0f));
        glViewport(0, 0, targets.width, targets.height);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        // GL writes depth only while the depth test is enabled, so the test is switched on even
        // though nothing is to be rejected; GL_ALWAYS lets every fragment through to the write.
        if (depth >= 0.0f) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            glDepthMask(GL_TRUE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glBindVertexArray(vertexArray_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glUseProgram(0);
        glDisable(GL_DEPTH_TEST);
        // GL_GEQUAL goes with a depth in which the larger value is nearer; GL_ALWAYS must not stay
        // behind for later draws of the frame.
        glDepthFunc(GL_GEQUAL);
        // The calls above went past the state cache, so what it remembers may no longer be true.
        // It is reset, and -1 matches no program name and no on/off flag, so the next cached set
        // of either cannot be mistaken for one already in effect.
        GR_State() = GR_StateCache{};
        GR_State().program = -1;
        GR_State().scissorTest = -1;
    }

    static void clearDrawTarget(const std::array<float, 4>& colour) {
        // glClear is limited by the scissor box, so a scissor test left on would clear only part
        // of the target. The depth buffer is not touched and keeps what Hal_BeginFrame put there.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The native target's colour, rows from the top.
    static Rgba8Image nativeImage() {
        const GR_RenderTargetState& targets = GR_RenderTargets();
        // Only the read binding changes, so drawing can go on into the same target afterwards.
        // While a multisampled frame is unresolved the scene is not in this framebuffer yet;
        // drawTargetImage covers that case.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
        std::vector<Rgba8> rows(std::size_t(targets.width) * std::size_t(targets.height));
        // A row is width * 4 bytes, which always meets GL's default pack alignment of 4, so the
        // rows lie in the vector without gaps.
        glReadPixels(0, 0, targets.width, targets.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        return Rgba8Image::fromBottomUp(targets.width, targets.height, rows);
    }

    // What the draw target holds: resolved first when it is multisampled.
    static Rgba8Image drawTargetImage() {
        const GR_RenderTargetState& targets = GR_RenderTargets();
        // glReadPixels cannot read a multisampled framebuffer, so the samples are first resolved
        // into a temporary texture. The native target is deliberately not used for this: it stays
        // untouched, and a scene found there later can only have come from the pass's own resolve.
        // Once frameResolved is set, the native target holds the frame and is read directly.
        if (targets.samples >= 2 && !targets.frameResolved) {
            GLuint framebuffer = 0;
            glGenFramebuffers(1, &framebuffer);
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, targets.width, targets.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.msaaFramebuffer);
            // Resolving by blit needs source and destination rectangles of the same size. The blit
            // also obeys the scissor test, which clearDrawTarget and drawTriangle leave off.
            glBlitFramebuffer(0, 0, targets.width, targets.height, 0, 0, targets.width, targets.height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            std::vector<Rgba8> rows(std::size_t(targets.width) * std::size_t(targets.height));
            glReadPixels(0, 0, targets.width, targets.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &texture);
            // Deleting a bound framebuffer sets its bindings back to 0, so the draw target has to
            // be bound again before the frame can continue.
            GR_BindDrawTarget();
            return Rgba8Image::fromBottomUp(targets.width, targets.height, rows);
        }
        return nativeImage();
    }

private:
    // 0 means not created yet; drawTriangle fills both fields in one step.
    GLuint triangleProgram_ = 0;
    GLuint vertexArray_ = 0;
};

// Sums the differences of red, green and blue and ignores alpha, so the range is 0 to 765. White
// against {128, 128, 128} gives 3 * 127 = 381.
int channelError(const Rgba8& a, const Rgba8& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Whether the pixel and its eight neighbours have one colour.
bool uniformAround(const Rgba8Image& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            // Clamping makes a border pixel stand in for its missing neighbours, so the image
            // border does not count as an edge. At (0, 0) only the four pixels of the corner are
            // looked at.
            const int nx = std::clamp(x + dx, 0, image.width - 1);
            const int ny = std::clamp(y + dy, 0, image.height - 1);
            if (channelError(image.at(nx, ny), image.at(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Counts pixels, not channels, and unlike channelError it includes alpha. The index runs over the
// first image, so the second must be at least as large.
int countDifferences(const Rgba8Image& a, const Rgba8Image& b) {
    int differences = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        differences += a.pixels[i] != b.pixels[i] ? 1 : 0;
    }
    return differences;
}

constexpr std::array<float, 4> kSmaaBlack = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr std::array<float, 4> kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// Edges of slope 1/8 (first to second) and 3/4 (second to third), off the pixel grid.
constexpr Triangle kSlopedTriangle = {{{8.3f, 20.2f}, {112.3f, 33.2f}, {52.3f, 78.2f}}};

// A diamond of two triangles whose four edges lie within four degrees of 45 (slopes -0.89, 0.88, -0.91 and
// 0.94): diagonal staircases with a jog every 8 to 17 steps, which the orthogonal lines alone take as a
// string of one-pixel steps.
const std::vector<Triangle> kNearDiagonalDiamond = {
    {{{24.3f, 50.1f}, {64.6f, 14.4f}, {104.1f, 49.3f}}},
    {{{24.3f, 50.1f}, {104.1f, 49.3f}, {63.2f, 86.7f}}},
};

// What the pass does to white triangles on black, against the same shape with 16 samples per pixel.
struct EdgeScore {
    // Edge pixels are those where the aliased image is not uniform in its 3 x 3 surroundings. Both
    // error sums run over exactly these pixels, which makes them comparable; interiorChanges
    // counts changed pixels among all the others.
    int edgePixels = 0;
    long aliasedError = 0;
    long smoothedError = 0;
    int interiorChanges = 0;

    // Below 1 the pass has brought the edges closer to the reference; 1 means no gain. It needs a
    // non-zero aliased error, and describe needs edgePixels above 0, which the test asserts before
    // using either.
    double ratio() const { return double(smoothedError) / double(aliasedError); }
    std::string describe() const {
        return "mean error on " + std::to_string(edgePixels) +
               " edge pixels: " + std::to_string(double(aliasedError) / edgePixels) + " before, " +
               std::to_string(double(smoothedError) / edgePixels) + " after";
    }
};

// All shapes are drawn white on black, as the test draws them, so the errors measure coverage
// alone. The two images must be of the target size and have their rows from the top.
EdgeScore scoreAgainstReference(const std::vector<Triangle>& shape, const Rgba8Image& aliased,
                                const Rgba8Image& smoothed) {
    // The reference counts rows from the top.
    cx::test::ReferenceRasteriser reference(kSmaaTargetWidth, kSmaaTargetHeight, 4);
    reference.clear({0, 0, 0, 255});
    for (const Triangle& t : shape) {
        cx::test::ReferenceTriangle triangle;
        for (std::size_t i = 0; i < 3; ++i) {
            triangle.vertices[i].x = t[i].x;
            // Triangles are given with y up, so the height is mirrored: a corner at y = 20.2 lands
            // at 96 - 20.2 = 75.8 from the top.
            triangle.vertices[i].y = float(kSmaaTargetHeight) - t[i].y;
            triangle.vertices[i].colour = {255, 255, 255};
        }
        reference.draw(triangle);
    }
    const Rgba8Image supersampled = reference.image().image;

    EdgeScore score;
    for (int y = 0; y < kSmaaTargetHeight; ++y) {
        for (int x = 0; x < kSmaaTargetWidth; ++x) {
            // The aliased image decides what counts as an edge, not the smoothed one. Blending
            // that spread further than one pixel from an edge would otherwise turn those pixels
            // into edge pixels and hide the spill; here it shows up in interiorChanges.
            if (uniformAround(aliased, x, y)) {
                score.interiorChanges += channelError(smoothed.at(x, y), aliased.at(x, y)) != 0 ? 1 : 0;
                continue;
            }
            ++score.edgePixels;
            score.aliasedError += channelError(aliased.at(x, y), supersampled.at(x, y));
            score.smoothedError += channelError(smoothed.at(x, y), supersampled.at(x, y));
        }
    }
    return score;
}

TEST_F(GrSmaaGl, EdgesComeCloserToTheSupersampledTriangleWhileInteriorsAndFlatImagesStayExact) {
    ASSERT_TRUE(start(kSmaaTargetWidth, kSmaaTargetHeight));
    // Without the pass in working order both images would be the same and the ratio would be 1, so
    // the test stops here with a clearer cause.
    ASSERT_TRUE(GR_SMAA().ready);
    struct Case {
        const char* name;
        std::vector<Triangle> shape;
        double bound; // of the smoothed error over the aliased one
    };
    const Case cases[] = {
        {"slopes 1/8 and 3/4", {kSlopedTriangle}, 0.7},
        // Without the diagonal lines this comes to about 0.69.
        {"near 45 degrees", kNearDiagonalDiamond, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Hal_BeginFrame());
        clearDrawTarget(kSmaaBlack);
        for (const Triangle& t : c.shape) {
            drawTriangle(t, kWhite);
        }
        // The pass changes the native target in place, so the aliased image has to be read before
        // it runs.
        const Rgba8Image aliased = nativeImage();
        GR_ApplySMAA();
        const Rgba8Image smoothed = nativeImage();
        Hal_EndFrame();

        const EdgeScore score = scoreAgainstReference(c.shape, aliased, smoothed);
        // Enough edge pixels make the ratio meaningful and rule out a triangle that was never
        // drawn, for which the error sums would have nothing to divide.
        ASSERT_GT(score.edgePixels, 100);
        EXPECT_EQ(score.interiorChanges, 0);
        EXPECT_LE(score.ratio(), c.bound) << score.describe();
    }

    // A flat picture has no edges at all.
    ASSERT_TRUE(Hal_BeginFrame());
    clearDrawTarget({0.3f, 0.6f, 0.2f, 1.0f});
    const Rgba8Image flat = nativeImage();
    GR_ApplySMAA();
    // Zero differences, alpha included, shows that the pass rewrites nothing where it finds no
    // edge, not even by a rounding step.
    EXPECT_EQ(countDifferences(nativeImage(), flat), 0);
    Hal_EndFrame();
}

TEST_F(GrSmaaGl, AStepInDepthMakesAnEdgeThatColourAloneIsTooFaintFor) {
    ASSERT_TRUE(start(kSmaaTargetWidth, kSmaaTargetHeight));
    // 8 levels of 255 apart: below the colour threshold of 0.05.
    const std::array<float, 4> background = {0.5f, 0.5f, 0.5f, 1.0f};
    // Only red differs, by 8 / 255, about 0.031. The colours are the same in both rounds of the
    // loop, so whatever changes in the second is due to depth.
    const std::array<float, 4> faint = {0.5f + 8.0f / 255.0f, 0.5f, 0.5f, 1.0f};
    for (const bool depthStep : {false, true}) {
        ASSERT_TRUE(Hal_BeginFrame()); // clears the depth to the far plane
        clearDrawTarget(background);
        // The near depth of 1 against the cleared far plane of 0 is the largest step there can be.
        // In the first round -1 keeps the depth buffer flat under the triangle.
        drawTriangle(kSlopedTriangle, faint, depthStep ? 1.0f : -1.0f);
        const Rgba8Image before = nativeImage();
        GR_ApplySMAA();
        const int changed = countDifferences(nativeImage(), before);
        if (depthStep) {
            EXPECT_GT(changed, 50);
        } else {
            EXPECT_EQ(changed, 0);
        }
        Hal_EndFrame();
    }
}

TEST_F(GrSmaaGl, OnlyThePresentationRectangleIsAntiAliased) {
    // 4:3 inside 16:9: the rectangle is (20, 0, 120, 90) and bars of 20 columns stay on each side.
    ASSERT_TRUE(start(160, 90));
    ASSERT_TRUE(Hal_BeginFrame());
    clearDrawTarget(kSmaaBlack);
    // Sloped edges through the bars and the rectangle alike.
    drawTriangle({{{-5.3f, 3.2f}, {165.7f, 24.6f}, {150.2f, 88.1f}}}, kWhite);
    // This triangle spans columns 2 to 60 and so straddles the rectangle's left border at 20; the
    // one above crosses the full width. Both bars therefore hold edges that would be smoothed if
    // the pass reached them.
    drawTriangle({{{2.3f, 86.2f}, {30.7f, 40.6f}, {60.2f, 88.1f}}}, kWhite);
    const Rgba8Image before = nativeImage();
    GR_ApplySMAA();
    const Rgba8Image after = nativeImage();
    Hal_EndFrame();

    int insideChanges = 0;
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 160; ++x) {
            // The rectangle is 90 * 4 / 3 = 120 columns wide, from 20 up to but not including 140.
            // It fills the full height, so rows need no check.
            const bool inside = x >= 20 && x < 140;
            if (inside) {
                insideChanges += before.at(x, y) != after.at(x, y) ? 1 : 0;
            } else {
                EXPECT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y;
            }
        }
    }
    // A pass that did nothing would also leave the bars alone, so some change inside is required
    // too.
    EXPECT_GT(insideChanges, 20);
}

TEST_F(GrSmaaGl, WithSmaaOnTheHostsMsaaRequestIsZeroAndTheLogSaysSo) {
    // The host set-up holds MSAA at 0 whenever SMAA is on, whatever the launcher asked for.
    ASSERT_TRUE(start(kSmaaTargetWidth, kSmaaTargetHeight, 0));
    // Both lines are written while the platform comes up; no frame is needed to see them.
    const std::string log = logText();
    EXPECT_NE(log.find("[Corvane] *MSAA samples: 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Corvane] *SMAA 1x: enabled (Ultra preset, colour + depth edges)\n"),
              std::string::npos)
        << log;
}

TEST_F(GrSmaaGl, AfterThePassTheFrameDrawsIntoTheSingleSampleTarget) {
    // MSAA in use regardless, to show that the pass resolves it and hands the rest of the frame on.
    ASSERT_TRUE(start(kSmaaTargetWidth, kSmaaTargetHeight, 4));
    ASSERT_TRUE(Hal_BeginFrame());
    // The reference stays valid across the pass, so frameResolved is read below as the pass has
    // left it.
    const GR_RenderTargetState& targets = GR_RenderTargets();
    // With fewer than 2 samples drawTargetImage would just read the native target, and the test
    // would pass without any resolve taking place.
    ASSERT_GE(targets.samples, 2);
    clearDrawTarget(kSmaaBlack);
    drawTriangle(kSlopedTriangle, kWhite);
    const Rgba8Image multisampled = drawTargetImage();
    GR_ApplySMAA();
    EXPECT_TRUE(targets.frameResolved);
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), targets.nativeFramebuffer);
    // The scene came across the resolve: the triangle's middle is white in the single-sample target.
    EXPECT_EQ(nativeImage().at(60, kSmaaTargetHeight - 45), (Rgba8{255, 255, 255, 255}));
    // Row 96 - 45 = 51 from the top is row 44 from the bottom, so the probe sits at (60.5, 44.5),
    // near the triangle's centroid of about (57.6, 43.9) and well away from its edges.
    EXPECT_EQ(multisampled.at(60, kSmaaTargetHeight - 45), (Rgba8{255, 255, 255, 255}));

    // A later draw of the frame (the HUD) lands in the single-sample target.
    GR_BindDrawTarget();
    drawTriangle({{{2.0f, 2.0f}, {20.0f, 2.0f}, {2.0f, 20.0f}}}, {1.0f, 0.0f, 0.0f, 1.0f});
    // Row 91 from the top is row 4 from the bottom. The pixel centre (4.5, 4.5) lies inside the
    // small triangle, whose long side runs where x + y = 22.
    EXPECT_EQ(nativeImage().at(4, kSmaaTargetHeight - 5), (Rgba8{255, 0, 0, 255}));
    Hal_EndFrame();
}

TEST_F(GrSmaaGl, ANewInternalSizeRebuildsTheWorkTexturesAtTheNextFrame) {
    ASSERT_TRUE(start(kSmaaTargetWidth, kSmaaTargetHeight));
    const GR_SMAAResources& smaa = GR_SMAA();
    // The work textures have no size after start; they are made when the first frame with the pass
    // runs.
    EXPECT_EQ(smaa.width, 0);
    ASSERT_TRUE(Hal_BeginFrame());
    GR_ApplySMAA();
    Hal_EndFrame();
    EXPECT_EQ(smaa.width, kSmaaTargetWidth);
    EXPECT_EQ(smaa.height, kSmaaTargetHeight);

    // Changing the settings is all a caller does. The running frame cycle picks the new size up,
    // with no second initialise.
    Hal_RenderSettings.internalWidth = 96;
    Hal_RenderSettings.internalHeight = 72;
    ASSERT_TRUE(Hal_BeginFrame());
    GR_ApplySMAA();
    Hal_EndFrame();
    EXPECT_EQ(smaa.width, 96);
    EXPECT_EQ(smaa.height, 72);
    // The recorded width and height could be right while a texture kept its old storage, so GL is
    // asked for the size of each one. The names are read after the second pass, as a rebuild may
    // hand out new ones.
    for (const GLuint texture : {smaa.edgesTexture, smaa.blendWeightTexture, smaa.outputTexture}) {
        GLint width = 0;
        GLint height = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_EQ(width, 96);
        EXPECT_EQ(height, 72);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The GL state the pass saves and gives back, as GL reports it.
struct QueriedState {
    GLboolean blend, depthTest, depthMask, stencilTest, scissorTest, srgb;
    std::array<GLint, 6> blendFunctions; // equations RGB and alpha, then source and destination RGB, alpha
    std::array<GLfloat, 4> blendColour;
    GLint depthFunction;
    std::array<GLint, 6> stencil; // function, reference, mask, and the three operations
    std::array<GLint, 4> viewport;
    std::array<GLint, 4> scissorBox;
    // The defaulted comparison goes member by member, so padding between the flags has no
    // influence. The floats must be equal exactly, which holds for a value saved and set again
    // unchanged.
    friend bool operator==(const QueriedState&, const QueriedState&) = default;
};

// Reads from GL itself and not from the state cache, so a cache that disagrees with the real state
// cannot hide a missing restore.
QueriedState queryState() {
    QueriedState s{};
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    const std::array<GLenum, 6> blendNames = {GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA,
                                              GL_BLEND_SRC_RGB,      GL_BLEND_DST_RGB,
                                              GL_BLEND_SRC_ALPHA,    GL_BLEND_DST_ALPHA};
    for (std::size_t i = 0; i < blendNames.size(); ++i) {
        glGetIntegerv(blendNames[i], &s.blendFunctions[i]);
    }
    glGetFloatv(GL_BLEND_COLOR, s.blendColour.data());
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunction);
    const std::array<GLenum, 6> stencilNames = {GL_STENCIL_FUNC,
                                                GL_STENCIL_REF,
                                                GL_STENCIL_VALUE_MASK,
                                                GL_STENCIL_FAIL,
                                                GL_STENCIL_PASS_DEPTH_FAIL,
                                                GL_STENCIL_PASS_DEPTH_PASS};
    for (std::size_t i = 0; i < stencilNames.size(); ++i) {
        glGetIntegerv(stencilNames[i], &s.stencil[i]);
    }
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox.data());
    return s;
}

TEST_F(GrSmaaGl, TheStateThePassTouchesIsGivenBack) {
    ASSERT_TRUE(start(kSmaaTargetWidth, kSmaaTargetHeight));
    struct Setting {
        const char* name;
        int blendMode;
        bool depthTest;
        bool depthWrite;
        bool stencil;
        bool scissor;
        bool srgb;
    };
    // Between them the rows have every flag once on and once off, and all four pairings of depth
    // test and depth write. A pass that ended by setting fixed defaults would therefore fail in at
    // least one row.
    const Setting settings[] = {
        {"half mix, depth tested and written, stencil and scissor on", 1, true, true, true, true, false},
        {"subtract, depth tested only, sRGB on", 3, true, false, false, false, true},
        {"opaque, no depth test, everything off", 0, false, false, false, false, false},
        {"quarter add, depth written without a test", 4, false, true, true, false, false},
    };
    for (const Setting& s : settings) {
        ASSERT_TRUE(Hal_BeginFrame());
        // Blend mode and scissor go through the renderer's own setters so that the cache and GL
        // agree before the pass; the blendMode check below relies on that.
        GR_SetBlendMode(s.blendMode);
        GR_SetDepthState(s.depthTest, s.depthWrite);
        // Set directly as well, so that GL's mask holds the row's value even where the depth test
        // is off.
        glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
        (s.stencil ? glEnable : glDisable)(GL_STENCIL_TEST);
        glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
        glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
        GR_SetScissorTest(s.scissor);
        glScissor(3, 5, 40, 30);
        (s.srgb ? glEnable : glDisable)(GL_FRAMEBUFFER_SRGB);
        // Like the scissor box, an odd rectangle smaller than the 128 x 96 target: a viewport of
        // the full target left behind by the pass cannot match it.
        glViewport(7, 6, 90, 70);
        const QueriedState before = queryState();

        GR_ApplySMAA();
        EXPECT_TRUE(queryState() == before) << s.name;
        // Nothing of the pass stays bound, and the cache forgets what the pass used.
        GLint program = -1;
        // The variable starts at -1, so a query that wrote nothing would fail the check against 0
        // instead of passing it.
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        GLint vertexArray = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        GLint activeUnit = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
        EXPECT_EQ(program, 0) << s.name;
        EXPECT_EQ(vertexArray, 0) << s.name;
        EXPECT_EQ(activeUnit, GL_TEXTURE0) << s.name;
        // Unit 0 comes last so that the loop itself leaves GL_TEXTURE0 active.
        for (const GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
            glActiveTexture(unit);
            GLint texture = -1;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
            EXPECT_EQ(texture, 0) << s.name;
        }
        // The pass binds its own programs and textures and leaves none bound, so the cache must
        // not claim the earlier ones are still there. The blend mode is different: it is truly
        // restored, so the cache keeps it.
        EXPECT_EQ(GR_State().program, -1);
        EXPECT_EQ(GR_State().boundTexture, -1);
        EXPECT_EQ(GR_State().blendUniformProgram, -1);
        EXPECT_EQ(GR_State().blendMode, s.blendMode);
        // Only the test switches sRGB writes on, so it switches them off before the frame is
        // ended.
        glDisable(GL_FRAMEBUFFER_SRGB);
        Hal_EndFrame();
    }
}

TEST_F(GrSmaaGl, ATruncatedAreaTextSwitchesSmaaOffWithBothLines) {
    // The embedded text cut inside a literal run: it decodes short of the table.
    const std::string truncated =
        GR_SMAAEncodeBase64(cx::test::cutInsideLastLiteralRun(GR_SMAADecodeBase64(kGR_SMAAAreaText)));
    // The cut is made on the decoded bytes and the result encoded again, so the Base64 is well
    // formed and it is the data inside that falls short.
    ASSERT_FALSE(truncated.empty());
    // This has to precede start, as the lookup textures are decoded while the platform comes up.
    // That start still succeeds shows that losing SMAA does not stop the renderer.
    GR_SMAALookupSource().area = truncated;
    ASSERT_TRUE(start(kSmaaTargetWidth, kSmaaTargetHeight));
    const std::string log = logText();
    EXPECT_NE(log.find("[Corvane] [`anonymous-namespace'::Hal_CreateSMAALookupTextures] - Failed to decode "
                       "embedded SMAA lookup textures\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[Corvane] SMAA is unavailable; continuing without it\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("*SMAA 1x: enabled"), std::string::npos);
    // The failure turns the setting itself off, not just the resources, so code that asks the
    // settings sees the pass as disabled.
    EXPECT_FALSE(Hal_RenderSettings.smaa);
    EXPECT_FALSE(GR_SMAA().ready);
    EXPECT_EQ(GR_SMAA().colourEdges.program, 0u);

    // Frames go on without the pass.
    ASSERT_TRUE(Hal_BeginFrame());
    clearDrawTarget(kSmaaBlack);
    drawTriangle(kSlopedTriangle, kWhite);
    const Rgba8Image before = nativeImage();
    // The call stays legal without resources and must leave the picture exactly as drawn, so
    // callers need no check of their own.
    GR_ApplySMAA();
    EXPECT_EQ(countDifferences(nativeImage(), before), 0);
    Hal_EndFrame();
}

} // namespace
