#pragma once

#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/render/gr_render_targets.h"
#include "support/render/image_compare.h"
#include "support/render/rgba_image.h"

#include <array>
#include <epoxy/gl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::test {

// The target the effect passes are tried on: large enough for shapes, small enough for llvmpipe.
inline constexpr int kEffectTargetWidth = 128;
inline constexpr int kEffectTargetHeight = 80;

// A framebuffer's colour, rows from the bottom as GL counts them (pixel (x, y) at y x width + x).
struct GlImage {
    int width = 0;
    int height = 0;
    std::vector<Rgba8> pixels;
    const Rgba8& at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

inline GlImage readColour(unsigned framebuffer, int width, int height) {
    GlImage image{width, height, std::vector<Rgba8>(std::size_t(width) * std::size_t(height))};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return image;
}

inline GlImage readNativeColour() {
    const GR_RenderTargetState& targets = GR_RenderTargets();
    return readColour(targets.nativeFramebuffer, targets.width, targets.height);
}

// Writes an image for a reviewer's eyes into the folder the tests started in (the GL tests run in a temporary
// folder that goes with the test).
inline void writeReviewImage(const GlImage& image, const std::string& name) {
    const std::filesystem::path folder = startFolder() / "effect_review";
    std::filesystem::create_directories(folder);
    writePpm(folder / (name + ".ppm"), Rgba8Image::fromBottomUp(image.width, image.height, image.pixels));
}

// The GL state the effect passes promise to leave as they found it.
struct EffectGlState {
    std::array<bool, 7> enabled{}; // blend, depth, stencil, scissor, cull, sRGB, polygon offset
    std::array<GLint, 4> viewport{};
    std::array<GLint, 4> scissorBox{};
    std::array<GLboolean, 4> colourMask{};
    GLboolean depthMask = GL_FALSE;
    GLint depthFunction = 0;
    std::array<GLint, 6> blend{};   // source and destination factors of colour and alpha, both equations
    std::array<GLint, 6> stencil{}; // function, reference, mask, fail, depth-fail and pass operations
    friend bool operator==(const EffectGlState&, const EffectGlState&) = default;
};

inline EffectGlState effectGlState() {
    EffectGlState s;
    const std::array<GLenum, 7> capabilities = {
        GL_BLEND,     GL_DEPTH_TEST,       GL_STENCIL_TEST,       GL_SCISSOR_TEST,
        GL_CULL_FACE, GL_FRAMEBUFFER_SRGB, GL_POLYGON_OFFSET_FILL};
    for (std::size_t i = 0; i < capabilities.size(); ++i) {
        s.enabled[i] = glIsEnabled(capabilities[i]) == GL_TRUE;
    }
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox.data());
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask.data());
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunction);
    const std::array<GLenum, 6> blend = {GL_BLEND_SRC_RGB,   GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,
                                         GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
    for (std::size_t i = 0; i < blend.size(); ++i) {
        glGetIntegerv(blend[i], &s.blend[i]);
    }
    const std::array<GLenum, 6> stencil = {GL_STENCIL_FUNC,
                                           GL_STENCIL_REF,
                                           GL_STENCIL_VALUE_MASK,
                                           GL_STENCIL_FAIL,
                                           GL_STENCIL_PASS_DEPTH_FAIL,
                                           GL_STENCIL_PASS_DEPTH_PASS};
    for (std::size_t i = 0; i < stencil.size(); ++i) {
        glGetIntegerv(stencil[i], &s.stencil[i]);
    }
    return s;
}

// The GL fixture of the effect passes: a 128 x 80 window, a begun frame cleared to a dim grey with alpha 0
// and a 320 x 240 display drawn on screen.
class EffectGlTest : public BatchGlTest {
protected:
    void beginEffectFrame(bool adaptiveAspect = false) {
        Hal_RenderSettings.adaptiveAspect = adaptiveAspect;
        ASSERT_TRUE(initialise(kEffectTargetWidth, kEffectTargetHeight));
        ASSERT_TRUE(Hal_BeginFrame());
        resetDisplay();
        glClearColor(0.1f, 0.1f, 0.1f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

} // namespace cx::test
