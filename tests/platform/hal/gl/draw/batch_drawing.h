#pragma once

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_render_targets.h"
#include "support/render/rgba_image.h"

#include <array>
#include <cstdint>
#include <epoxy/gl.h>
#include <vector>

namespace cx::test {

using Rgba8 = std::array<std::uint8_t, 4>;

// Adds a quad as two triangles over the normalised rectangle left..right, top..bottom (-0.5..0.5 across the
// target, y down) in one colour; with a view depth above 0 its vertices are precise at that depth.
inline void addQuad(float left, float top, float right, float bottom, std::array<std::uint8_t, 3> rgb,
                    float depth = 0.0f) {
    GR_Vertex* vertex = GR_AddVertices(6);
    const std::array<std::array<float, 2>, 6> corners = {
        {{left, top}, {right, top}, {left, bottom}, {right, top}, {left, bottom}, {right, bottom}}};
    for (const auto& corner : corners) {
        vertex->x = corner[0];
        vertex->y = corner[1];
        vertex->colourMultiplier = 1;
        vertex->colour = {rgb[0], rgb[1], rgb[2], 255};
        vertex->z = depth;
        vertex->w = depth > 0.0f ? 1.0f : 0.0f;
        ++vertex;
    }
}

// The drawing environment of a 320 x 240 display drawn on screen, as the host's reset leaves it.
inline void resetDisplay() {
    GR_ResetDrawEnv(320, 240);
    GR_DisplayEnv() = {};
    GR_ResetDisplayEnv(320, 240);
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 0;
}

// The GL fixture for tests that draw through the vertex batch; the process-wide drawing state they change is
// put back afterwards.
class BatchGlTest : public HalGlTest {
protected:
    void TearDown() override {
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        GR_Batch().singlePrimitive = 0;
        GR_State().stencilOverride = false;
        HalGlTest::TearDown();
    }

    // A window, a begun frame cleared to black and a 320 x 240 display drawn on screen.
    void beginFrame() {
        ASSERT_TRUE(initialise());
        ASSERT_TRUE(Hal_BeginFrame());
        resetDisplay();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// A pixel of a framebuffer, the column and row counted from the top left.
inline Rgba8 pixelOf(unsigned framebuffer, int column, int rowFromTop) {
    Rgba8 pixel{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(column, GR_RenderTargets().height - 1 - rowFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// The native target read back, rows from the top; the draw target is bound again afterwards.
inline Rgba8Image nativeImage() {
    const int width = GR_RenderTargets().width;
    const int height = GR_RenderTargets().height;
    std::vector<Rgba8> rows(std::size_t(width) * std::size_t(height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    GR_BindDrawTarget();
    return Rgba8Image::fromBottomUp(width, height, rows);
}

// The normalised position of a pixel column's or row's left or top edge on a target of the given size.
inline float edgeOf(int pixel, int size) { return static_cast<float>(pixel) / static_cast<float>(size) - 0.5f; }

} // namespace cx::test
