#include "platform/hal/render/draw/gr_depth_prepass.h"

#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_state_cache.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using cx::test::addQuad;
using cx::test::pixelOf;
using cx::test::Rgba8;

class GrDepthPrepassGl : public cx::test::BatchGlTest {
protected:
    // The native target's depth, bottom row first, as stored.
    static std::vector<float> depthImage() {
        const GR_RenderTargetState& targets = GR_RenderTargets();
        std::vector<float> depth(static_cast<std::size_t>(targets.width) * static_cast<std::size_t>(targets.height));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
        glReadPixels(0, 0, targets.width, targets.height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        return depth;
    }
};

// One ordering table of two overlapping translucent (additive) quads: the nearer over columns 0-39, the farther
// over columns 24-63; both over the full height.
void drawTranslucentTable() {
    GR_DrawEnv().texturePage = 0x20;
    AddSplit(true, false, kGR_FilterNone);
    addQuad(-0.5f, -0.5f, cx::test::edgeOf(40, 64), 0.5f, {40, 90, 160}, 20.0f);
    addQuad(cx::test::edgeOf(24, 64), -0.5f, 0.5f, 0.5f, {160, 60, 20}, 200.0f);
    GR_UpdateVertexBuffer();
}

TEST_F(GrDepthPrepassGl, ATableDrawnAroundThePrepassShowsOnlyItsNearestSurfaceAndLeavesTheDepthAlone) {
    beginFrame();
    GR_EnableDepthTest(true);
    const unsigned target = GR_RenderTargets().nativeFramebuffer;
    // The scene's own depth: an opaque quad at the bottom rows, nearer than the table.
    AddSplit(false, false, kGR_FilterNone);
    addQuad(-0.5f, cx::test::edgeOf(40, 48), 0.5f, 0.5f, {0, 0, 0}, 5.0f);
    GR_UpdateVertexBuffer();
    const std::vector<float> before = depthImage();
    const Rgba8 scene = pixelOf(target, 30, 44);

    ASSERT_TRUE(GR_BeginDepthPrepass());
    EXPECT_FALSE(GR_BeginDepthPrepass()); // one prepass at a time
    drawTranslucentTable();
    EXPECT_EQ(pixelOf(target, 30, 10), (Rgba8{0, 0, 0, 255})); // depth only
    GR_SwitchDepthPrepassToColour();
    drawTranslucentTable();
    GR_EndDepthPrepass();

    const Rgba8 nearOnly = pixelOf(target, 10, 10);
    const Rgba8 farOnly = pixelOf(target, 50, 10);
    EXPECT_NE(nearOnly, farOnly);
    EXPECT_EQ(pixelOf(target, 30, 10), nearOnly); // the overlap: the nearer quad alone
    EXPECT_EQ(pixelOf(target, 30, 44), scene); // behind the scene's quad
    const std::vector<float> after = depthImage();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(float)), 0);
    EXPECT_EQ(GR_State().depthPrepass, 0);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, GR_State().depthTest == 1);
    std::array<GLboolean, 4> mask{};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());
    EXPECT_EQ(mask, (std::array<GLboolean, 4>{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}));

    // Without the prepass the overlap takes both quads.
    drawTranslucentTable();
    EXPECT_NE(pixelOf(target, 30, 10), pixelOf(target, 10, 10));
    GR_EnableDepthTest(false);
}

// A split's scissor may be on when the prepass begins (the scene's last split had one) or when it ends (the
// table's last split has one), while other splits of the table draw depth beyond the box. The copies that save
// and restore the scene's depth cover the whole target all the same, and leave the scissor on as they found it.
TEST_F(GrDepthPrepassGl, TheDepthCopiesReachBeyondASplitsScissorBox) {
    struct Case {
        const char* name;
        bool scissorAtBegin;
        bool scissorAtEnd;
        float sceneDepth; // nearer in each case, so that the scene's depth differs from the one saved before
    };
    const Case kCases[] = {
        {"on when the prepass begins", true, false, 50.0f},
        {"on when the prepass ends", false, true, 40.0f},
    };
    beginFrame();
    GR_EnableDepthTest(true);
    const GR_DrawArea whole = GR_DrawEnv().drawArea;
    // The left half of the display: a scissor box over columns 0-31 of the 64 x 48 target.
    const GR_DrawArea leftHalf{whole.x, whole.y, static_cast<std::int16_t>(whole.width / 2), whole.height};
    const auto addSplitQuad = [](const GR_DrawArea& area, float depth) {
        GR_DrawEnv().drawArea = area;
        GR_DrawEnv().texturePage = 0x20;
        AddSplit(false, false, kGR_FilterNone);
        addQuad(-0.5f, -0.5f, 0.5f, 0.5f, {90, 90, 90}, depth);
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A prepass over the depth as it is, so that the private buffer holds a depth other than the scene's.
        ASSERT_TRUE(GR_BeginDepthPrepass());
        GR_SwitchDepthPrepassToColour();
        GR_EndDepthPrepass();
        addSplitQuad(whole, c.sceneDepth);
        if (c.scissorAtBegin) {
            addSplitQuad(leftHalf, 0.0f); // 2D: writes no depth, leaves the scissor on
        }
        GR_UpdateVertexBuffer();
        ASSERT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.scissorAtBegin);
        const std::vector<float> before = depthImage();

        ASSERT_TRUE(GR_BeginDepthPrepass());
        for (int pass = 0; pass < 2; ++pass) {
            addSplitQuad(whole, 20.0f);
            if (c.scissorAtEnd) {
                addSplitQuad(leftHalf, 20.0f);
            }
            GR_UpdateVertexBuffer();
            if (pass == 0) {
                GR_SwitchDepthPrepassToColour();
            }
        }
        ASSERT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.scissorAtEnd);
        GR_EndDepthPrepass();
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.scissorAtEnd);
        EXPECT_EQ(GR_State().scissorTest, c.scissorAtEnd ? 1 : 0);

        const std::vector<float> after = depthImage();
        ASSERT_EQ(after.size(), before.size());
        const std::size_t width = static_cast<std::size_t>(GR_RenderTargets().width);
        int changedInside = 0;
        int changedOutside = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != before[i]) {
                ++(i % width < width / 2 ? changedInside : changedOutside);
            }
        }
        EXPECT_EQ(changedInside, 0);
        EXPECT_EQ(changedOutside, 0);
    }
    GR_EnableDepthTest(false);
}

TEST_F(GrDepthPrepassGl, ThePrivateBufferFollowsTheNativeTarget) {
    ASSERT_TRUE(initialise());
    // No native target before the first frame.
    EXPECT_FALSE(GR_BeginDepthPrepass());
    EXPECT_EQ(GR_State().depthPrepass, 0);

    ASSERT_TRUE(Hal_BeginFrame());
    ASSERT_TRUE(GR_BeginDepthPrepass());
    const GR_DepthPrepassState& prepass = GR_DepthPrepass();
    EXPECT_EQ(prepass.width, GR_RenderTargets().width);
    EXPECT_EQ(prepass.height, GR_RenderTargets().height);
    EXPECT_EQ(prepass.depthFormat, static_cast<int>(GR_RenderTargets().depthFormat));
    GR_SwitchDepthPrepassToColour();
    GR_EndDepthPrepass();
    Hal_EndFrame();

    // A native target rebuilt at a new size makes the next prepass reallocate.
    Hal_RenderSettings.internalWidth = 40;
    Hal_RenderSettings.internalHeight = 30;
    ASSERT_TRUE(Hal_BeginFrame());
    ASSERT_TRUE(GR_BeginDepthPrepass());
    EXPECT_EQ(prepass.width, 40);
    EXPECT_EQ(prepass.height, 30);
    GLint width = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, prepass.renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(width, 40);
    GR_SwitchDepthPrepassToColour();
    GR_EndDepthPrepass();
}

} // namespace
