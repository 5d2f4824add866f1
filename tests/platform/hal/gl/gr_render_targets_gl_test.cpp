/*
 * Checks the renderer's framebuffers by comparing the state it records with what GL itself
 * reports. Each test brings the layer up through the fixture, begins a frame, then drives
 * resizing, the multisample resolve or a switch to an off-screen target, and reads bindings,
 * sizes, pixels and uniforms back. The helpers in front of the tests do that reading, and several
 * of them leave their own texture or framebuffer bound, so the order of the checks matters.
 * Settings are written before the call that should pick them up, which is either initialisation or
 * the next frame.
 */
#include "platform/hal/render/gr_render_targets.h"

#include "platform/hal/gl/hal_gl_fixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <array>
#include <epoxy/gl.h>
#include <string>

namespace {

using GrRenderTargetsGl = cx::test::HalGlTest;

// Asks for the draw binding, which readPixel leaves alone, so the two can be mixed freely. After
// depthStencilParameter it would only report the framebuffer passed there.
GLuint boundFramebuffer() {
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    return static_cast<GLuint>(framebuffer);
}

// GL fills in x, y, width and height, in the order the expected GR_Rect values use.
GR_Rect viewport() {
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return {v[0], v[1], v[2], v[3]};
}

// Asks GL for the size of level 0, so it shows the storage really allocated and not what the
// renderer recorded. The texture stays bound to the active unit afterwards.
std::array<int, 2> textureSize(GLuint texture) {
    GLint width = 0;
    GLint height = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    return {width, height};
}

// Binds the framebuffer for drawing and reading and leaves it so; any check of the renderer's own
// binding has to come first.
GLint depthStencilParameter(GLuint framebuffer, GLenum attachment, GLenum parameter) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, parameter, &value);
    return value;
}

// Changes only the read binding and leaves it on this framebuffer, so a plain glReadPixels after
// it reads from the same place. Rows count from the bottom. On a failed read the result stays all
// zero.
std::array<std::uint8_t, 4> readPixel(GLuint framebuffer, int x, int y) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    std::array<std::uint8_t, 4> rgba{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Pumps the window events SDL queued for a size change, as the next frame would.
void resizeWindow(int width, int height) {
    SDL_SetWindowSize(GR_Window().window, width, height);
    // A failed ASSERT returns from this helper only; the test that called it goes on and fails at
    // its next size check.
    ASSERT_TRUE(Hal_BeginFrame());
    Hal_EndFrame();
}

// The binding is checked first, while it is still the one Hal_BeginFrame made; the attachment
// queries below rebind the framebuffer.
TEST_F(GrRenderTargetsGl, TheNativeTargetHasAFloatDepthStencilBufferAndFollowsTheDrawableSize) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(Hal_BeginFrame());
    const GR_RenderTargetState& targets = GR_RenderTargets();
    EXPECT_EQ(boundFramebuffer(), targets.nativeFramebuffer);
    EXPECT_EQ(textureSize(targets.nativeColourTexture), (std::array<int, 2>{kWidth, kHeight}));
    EXPECT_EQ(targets.depthFormat, GR_DepthFormat::Float32Stencil8);
    const GLenum depth = GL_DEPTH_ATTACHMENT;
    EXPECT_EQ(depthStencilParameter(targets.nativeFramebuffer, depth, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE),
              GL_FLOAT);
    EXPECT_EQ(depthStencilParameter(targets.nativeFramebuffer, depth, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 32);
    EXPECT_EQ(depthStencilParameter(targets.nativeFramebuffer, GL_STENCIL_ATTACHMENT,
                                    GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE),
              8);
    Hal_EndFrame();

    // Internal size 0 follows the drawable size through a resize.
    resizeWindow(96, 40);
    EXPECT_EQ(textureSize(targets.nativeColourTexture), (std::array<int, 2>{96, 40}));
    // A fixed internal size wins, side by side.
    Hal_RenderSettings.internalWidth = 40;
    // The window keeps its 96x40, so the change comes from the setting alone: the width is the
    // fixed 40, and the height, still 0, follows the drawable's 40.
    resizeWindow(96, 40);
    EXPECT_EQ(textureSize(targets.nativeColourTexture), (std::array<int, 2>{40, 40}));
    Hal_RenderSettings.internalHeight = 30;
    resizeWindow(96, 40);
    EXPECT_EQ(textureSize(targets.nativeColourTexture), (std::array<int, 2>{40, 30}));

    const std::string log = logText();
    // One line for each size the target went through. Only their presence is checked here, not
    // their order.
    for (const char* line : {"[Corvane] *Internal render target: 64x48, MSAA: 0x\n",
                             "[Corvane] *Internal render target: 96x40, MSAA: 0x\n",
                             "[Corvane] *Internal render target: 40x40, MSAA: 0x\n",
                             "[Corvane] *Internal render target: 40x30, MSAA: 0x\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    // Only a change rebuilds the target.
    EXPECT_EQ(log.find("*Internal render target: 96x40"), log.rfind("*Internal render target: 96x40"));
}

TEST_F(GrRenderTargetsGl, MsaaFramesDrawIntoTheMultisampledTargetUntilResolved) {
    Hal_RenderSettings.msaaSamples = 4;
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(Hal_BeginFrame());
    // Not const, because the test sets frameResolved itself further down, in the place of a pass
    // that resolves the frame.
    GR_RenderTargetState& targets = GR_RenderTargets();
    EXPECT_EQ(targets.samples, 4);
    EXPECT_EQ(boundFramebuffer(), targets.msaaFramebuffer);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    EXPECT_NE(logText().find("[Corvane] *Internal render target: 64x48, MSAA: 4x\n"), std::string::npos);

    // Colour and depth reach the native target; the scissor stays as it was.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // Scissoring also clips framebuffer blits. A resolve that left this 1x1 box in force would
    // copy only the corner, and pixel (40, 30) read below would not turn red.
    glScissor(0, 0, 1, 1);
    GR_ResolveNativeFramebuffer(true);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // Switched off again so that the green clear further down covers the whole target; clipped to
    // one pixel, it would leave nothing at (40, 30) for an unwanted second resolve to copy.
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(readPixel(targets.nativeFramebuffer, 40, 30), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    float storedDepth = 0.0f;
    // Reads the native framebuffer, which readPixel left bound for reading. 0.25 has an exact
    // binary form, so it comes through a float depth buffer unchanged.
    glReadPixels(40, 30, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &storedDepth);
    EXPECT_FLOAT_EQ(storedDepth, 0.25f);

    // Once a pass resolved the frame, drawing goes to the single-sample target and no second resolve runs.
    targets.frameResolved = true;
    GR_BindDrawTarget();
    EXPECT_EQ(boundFramebuffer(), targets.nativeFramebuffer);
    // Green goes into the multisampled target behind the renderer's back. A second resolve would
    // carry it over and turn the native pixel to {0, 255, 0, 255}; red shows that none ran.
    glBindFramebuffer(GL_FRAMEBUFFER, targets.msaaFramebuffer);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GR_ResolveNativeFramebuffer(false);
    EXPECT_EQ(readPixel(targets.nativeFramebuffer, 40, 30), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    Hal_EndFrame();

    // The next frame starts unresolved.
    ASSERT_TRUE(Hal_BeginFrame());
    // The reference still names the live state, so it shows what the new frame reset.
    EXPECT_FALSE(targets.frameResolved);
    EXPECT_EQ(boundFramebuffer(), targets.msaaFramebuffer);
    Hal_EndFrame();
}

TEST_F(GrRenderTargetsGl, OffScreenDrawsGetATargetOfTheAreaSizeReallocatedOnlyWhenTheSizeChanges) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(Hal_BeginFrame());
    const GR_RenderTargetState& targets = GR_RenderTargets();

    // The area lies at x 512, yet the viewport expected below starts at 0, 0: the target covers
    // just the area, so its position in VRAM does not enter.
    GR_SetRenderTargetForSplit({512, 0, 256, 256}, true);
    EXPECT_TRUE(targets.offScreen);
    EXPECT_EQ(boundFramebuffer(), targets.offScreenFramebuffer);
    EXPECT_EQ(textureSize(targets.offScreenTexture), (std::array<int, 2>{256, 256}));
    EXPECT_EQ(viewport(), (GR_Rect{0, 0, 256, 256}));
    // Cleared to mid grey with zero alpha.
    const auto grey = readPixel(targets.offScreenFramebuffer, 100, 100);
    // Half of 255 is 127.5, which may be stored as 127 or 128, hence the tolerance of 1. Alpha
    // must be exactly 0.
    EXPECT_NEAR(grey[0], 128, 1);
    EXPECT_NEAR(grey[2], 128, 1);
    EXPECT_EQ(grey[3], 0);

    // Back on the display: the draw target and the presentation viewport.
    GR_SetRenderTargetForSplit({0, 0, 320, 240}, false);
    EXPECT_FALSE(targets.offScreen);
    EXPECT_EQ(boundFramebuffer(), targets.nativeFramebuffer);
    // The 320x240 of the area plays no part in the viewport: the 64x48 window is 4:3 itself, so
    // the picture fills it.
    EXPECT_EQ(viewport(), (GR_Rect{0, 0, kWidth, kHeight}));

    // A second area of another height gets its own storage; a guest's nonsense sizes are bounded to VRAM.
    struct Case {
        GR_DrawArea area;
        std::array<int, 2> size;
    };
    // The second case bounds both sides: a width of 3000 comes down to 1024, and a height of -7
    // goes up to 1, so that the storage is never empty.
    const Case cases[] = {
        {{0, 256, 256, 128}, {256, 128}},
        {{0, 0, 3000, -7}, {1024, 1}},
    };
    for (const Case& c : cases) {
        GR_SetRenderTargetForSplit(c.area, true);
        EXPECT_EQ(textureSize(targets.offScreenTexture), c.size);
        // Still looks at the off-screen framebuffer, since textureSize binds a texture and no
        // framebuffer.
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // Returns to the display, so that the next case enters off-screen drawing anew.
        GR_SetRenderTargetForSplit(c.area, false);
    }

    // The end of the frame finishes a pending off-screen draw.
    GR_SetRenderTargetForSplit({0, 0, 64, 64}, true);
    Hal_EndFrame();
    EXPECT_FALSE(targets.offScreen);
}

// A failed compile is reported but does not stop the test, and the shader is returned all the
// same. The caller has to delete it.
GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

// A program that uses the three projection uniforms, in the GLSL version of the renderer's shaders.
GLuint projectionProgram() {
    // Each uniform has to contribute to gl_Position: a linker may drop an unused one, its location
    // would then be -1, and the ASSERT_GE checks in the test would stop it.
    const GLuint vertex = compile(GL_VERTEX_SHADER, R"(#version 140
uniform mat4 Projection;
uniform mat4 Projection3D;
uniform vec2 PresentationScale;
in vec4 a_position;
void main() {
    vec4 p = Projection * a_position + Projection3D * a_position;
    gl_Position = vec4(p.xy * PresentationScale, p.zw);
}
)");
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, R"(#version 140
out vec4 colour;
void main() { colour = vec4(1.0); }
)");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here; it goes when the program is deleted at
    // the end of the test.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

// GL writes 16 floats for a mat4, so the location must name a matrix and the array must hold them
// all.
std::array<float, 16> matrixUniform(GLuint program, GLint location) {
    std::array<float, 16> m{};
    glGetUniformfv(program, location, m.data());
    return m;
}

std::array<float, 2> scaleUniform(GLuint program, GLint location) {
    std::array<float, 2> s{};
    glGetUniformfv(program, location, s.data());
    return s;
}

TEST_F(GrRenderTargetsGl, SplitTargetsUploadTheProjectionsToTheCurrentProgram) {
    Hal_RenderSettings.adaptiveAspect = true;
    ASSERT_TRUE(initialise(64, 36)); // 16:9
    ASSERT_TRUE(Hal_BeginFrame());
    const GLuint program = projectionProgram();
    glUseProgram(program);
    // A reference into the live state: filling it in below is what tells the renderer where to
    // upload.
    GR_ProjectionUniforms& uniforms = GR_RenderTargets().uniforms;
    uniforms = {program, glGetUniformLocation(program, "Projection"), glGetUniformLocation(program, "Projection3D"),
                glGetUniformLocation(program, "PresentationScale")};
    ASSERT_GE(uniforms.projection, 0);
    ASSERT_GE(uniforms.projection3D, 0);
    ASSERT_GE(uniforms.presentationScale, 0);

    GR_SetRenderTargetForSplit({0, 0, 320, 240}, false);
    EXPECT_EQ(matrixUniform(program, uniforms.projection), GR_OrthoMatrix(-0.5f, 0.5f, 0.5f, -0.5f, -1.0f, 1.0f));
    EXPECT_EQ(matrixUniform(program, uniforms.projection3D), GR_Projection3DMatrix());
    // At a height of 36 a 4:3 picture is 48 columns wide, and 48 / 64 = 0.75. The viewport still
    // spans the whole window, so the narrowing comes from this scale alone.
    EXPECT_EQ(scaleUniform(program, uniforms.presentationScale), (std::array<float, 2>{0.75f, 1.0f}));
    EXPECT_EQ(viewport(), (GR_Rect{0, 0, 64, 36}));

    GR_SetRenderTargetForSplit({0, 0, 128, 64}, true);
    // An off-screen target is not stretched to the window, so nothing is narrowed.
    EXPECT_EQ(scaleUniform(program, uniforms.presentationScale), (std::array<float, 2>{1.0f, 1.0f}));

    // Without a program nothing is uploaded and GL reports no error.
    glUseProgram(0);
    // The record has to be emptied together with the program: uploading to a real location with no
    // current program raises GL_INVALID_OPERATION.
    uniforms = {};
    GR_SetRenderTargetForSplit({0, 0, 128, 64}, false);
    // GL keeps an error until it is asked for, so this also catches one raised earlier in the
    // test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteProgram(program);
    Hal_EndFrame();
}

} // namespace
