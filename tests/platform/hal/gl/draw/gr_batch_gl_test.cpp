#include "platform/hal/render/draw/gr_batch.h"

#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/draw/gl_call_tap.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <epoxy/gl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cx::test::addQuad;
using cx::test::edgeOf;
using cx::test::GlCallTap;
using cx::test::pixelOf;
using cx::test::Rgba8;

class GrBatchGl : public cx::test::BatchGlTest {
protected:
    static const GR_Split& current() { return GR_Batch().splits[static_cast<std::size_t>(GR_Batch().splitCount)]; }
};

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// One split of a quad from left to right over the full height at a view depth; a semi-transparent one adds.
void addQuadSplit(bool semiTransparent, float left, float right, float depth) {
    GR_DrawEnv().texturePage = 0x20;
    AddSplit(semiTransparent, false, kGR_FilterNone);
    addQuad(left, -0.5f, right, 0.5f, {200, 40, 40}, depth);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(GrBatchGl, APrimitiveJoinsTheCurrentSplitOnlyWhenItDrawsWithTheSameState) {
    struct Primitive {
        bool semiTransparent;
        bool textured;
        int filterRequest;
    };
    struct Case {
        const char* name;
        Primitive first;
        std::function<void()> change; // of the drawing environment or the batch, before the second primitive
        Primitive second;
        bool newSplit;
        int blendMode;     // of the second primitive's split
        int textureFormat; // likewise
    };
    static const char kLabel[] = "label";
    const Primitive flat{false, false, kGR_FilterNone};
    const Primitive sprite{false, true, kGR_FilterFlat};
    const Case kCases[] = {
        {"drawing offset", flat, [] { GR_DrawEnv().offsetX = 17; }, flat, false, 0, 0},
        {"dither", flat, [] { GR_DrawEnv().dither = 1; }, flat, false, 0, 0},
        {"texture window", sprite, [] { GR_DrawEnv().textureWindowOffsetX = 8; }, sprite, false, 0, 0},
        {"drawing area", flat, [] { GR_DrawEnv().drawArea.x = 16; }, flat, true, 0, 0},
        {"drawing area size", flat, [] { GR_DrawEnv().drawArea.height = 100; }, flat, true, 0, 0},
        {"off-screen drawing", flat, [] { GR_DrawEnv().drawsToDisplay = 0; }, flat, true, 0, 0},
        {"label", flat, [] { GR_DrawEnv().label = kLabel; }, flat, true, 0, 0},
        {"single primitive", flat, [] { GR_Batch().singlePrimitive = 1; }, flat, true, 0, 0},
        // Semi-transparency mode 2 (subtract) in page bits 5-6 gives blend mode 3.
        {"semi-transparency", flat, [] { GR_DrawEnv().texturePage = 0x40; }, {true, false, 0}, true, 3, 0},
        {"textured", flat, [] {}, sprite, true, 0, 0},
        {"filter request", sprite, [] {}, {false, true, kGR_FilterPerspective}, true, 0, 0},
        {"colour depth", sprite, [] { GR_DrawEnv().texturePage = 0x80; }, sprite, true, 0, 1},
        {"reserved colour depth reads as 16-bit", sprite, [] { GR_DrawEnv().texturePage = 0x180; }, sprite, true, 0,
         2},
        {"native override", sprite, [] { GR_DrawEnv().overrideTexture = 77; }, sprite, true, 0, 3},
        {"override of an untextured primitive", flat, [] { GR_DrawEnv().overrideTexture = 77; }, flat, false, 0, 0},
    };
    beginFrame();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cx::test::resetDisplay();
        GR_DrawEnv().texturePage = 0;
        AddSplit(c.first.semiTransparent, c.first.textured, c.first.filterRequest);
        ASSERT_NE(GR_AddVertices(3), nullptr);
        c.change();
        AddSplit(c.second.semiTransparent, c.second.textured, c.second.filterRequest);
        ASSERT_NE(GR_AddVertices(3), nullptr);
        ASSERT_EQ(GR_Batch().splitCount, c.newSplit ? 2 : 1);
        EXPECT_EQ(current().vertexCount, c.newSplit ? 3 : 6);
        EXPECT_EQ(current().firstVertex, c.newSplit ? 3 : 0);
        EXPECT_EQ(current().blendMode, c.blendMode);
        EXPECT_EQ(current().textureFormat, c.textureFormat);
    }
    // The override's size rides in the texture-window mask fields, and the override is the texture.
    cx::test::resetDisplay();
    GR_DrawEnv().overrideTexture = 77;
    GR_DrawEnv().overrideWidth = 320;
    GR_DrawEnv().overrideHeight = 200;
    GR_Batch().singlePrimitive = 1;
    AddSplit(false, true, kGR_FilterFlat);
    EXPECT_EQ(current().texture, 77u);
    EXPECT_EQ(current().drawEnv.textureWindowMaskX, 320);
    EXPECT_EQ(current().drawEnv.textureWindowMaskY, 200);
    EXPECT_EQ(current().stencilMode, kGR_StencilSinglePrimitive);
    GR_ResetBatch();
}

TEST_F(GrBatchGl, AfterAFlushTheFirstPrimitiveOpensSplitOneEvenWithAnAllZeroState) {
    beginFrame();
    GR_DrawEnv() = {};
    for (int flush = 0; flush < 2; ++flush) {
        SCOPED_TRACE(flush);
        AddSplit(false, false, kGR_FilterNone);
        ASSERT_NE(GR_AddVertices(3), nullptr);
        EXPECT_EQ(GR_Batch().splitCount, 1);
        EXPECT_EQ(current().firstVertex, 0);
        EXPECT_EQ(current().vertexCount, 3);
        GR_UpdateVertexBuffer();
        EXPECT_EQ(GR_Batch().splitCount, 0);
        EXPECT_EQ(GR_Batch().vertexCount, 0);
        EXPECT_EQ(GR_Batch().splits[0].textureFormat, kGR_SentinelTextureFormat);
    }
    // The sentinel has no program: drawing or binding it does nothing.
    const GlCallTap tap;
    const GLint program = integer(GL_CURRENT_PROGRAM);
    GR_DrawSplit(GR_Batch().splits[0]);
    GR_BindSplitProgram(0, kGR_SentinelTextureFormat, kGR_FilterNone);
    EXPECT_TRUE(GlCallTap::draws.empty());
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), program);
}

TEST_F(GrBatchGl, AFullSplitTableFlushesTheBatchAndTheNewPrimitiveOpensSplitOne) {
    beginFrame();
    static const char kLabel[] = "after the flush";
    // 4095 splits of one triangle each: every primitive changes the semi-transparency.
    for (int split = 1; split < kGR_MaxDrawSplits; ++split) {
        AddSplit(split % 2 == 0, false, kGR_FilterNone);
        ASSERT_NE(GR_AddVertices(3), nullptr);
    }
    ASSERT_EQ(GR_Batch().splitCount, kGR_MaxDrawSplits - 1);
    const std::size_t logged = logText().size();
    {
        const GlCallTap tap;
        GR_DrawEnv().label = kLabel;
        AddSplit(false, false, kGR_FilterNone);
        // Every split was drawn with its own state, and the new primitive is not written yet.
        EXPECT_EQ(GlCallTap::draws.size(), std::size_t{kGR_MaxDrawSplits - 1});
        EXPECT_EQ(GlCallTap::draws.back(), (GlCallTap::Draw{3 * (kGR_MaxDrawSplits - 2), 3, false, false}));
    }
    EXPECT_EQ(occurrences(logText().substr(logged),
                          "[Corvane] [AddSplit] - MAX_DRAW_SPLITS reached (too many blend modes, texture formats, "
                          "drawEnv clip rects, dfe switches), expect rendering errors\n"),
              1u);
    EXPECT_EQ(GR_Batch().splitCount, 1);
    EXPECT_EQ(GR_Batch().vertexCount, 0);
    EXPECT_EQ(current().blendMode, 0);
    // The label that the flush cleared carries on for the primitive that caused it.
    EXPECT_EQ(current().drawEnv.label, kLabel);
    EXPECT_EQ(GR_DrawEnv().label, kLabel);
    ASSERT_NE(GR_AddVertices(3), nullptr);
    EXPECT_EQ(current().vertexCount, 3);
    GR_ResetBatch();
}

TEST_F(GrBatchGl, VerticesThatWouldPassTheBatchFlushItFirstAndTheSplitCarriesOn) {
    beginFrame();
    GR_DrawEnv().texturePage = 0x20; // semi-transparency mode 1: blend mode 2
    AddSplit(true, false, kGR_FilterNone);
    ASSERT_NE(GR_AddVertices(kGR_MaxBatchVertices - 1), nullptr);
    {
        const GlCallTap tap;
        const GR_Vertex* written = GR_AddVertices(3);
        ASSERT_EQ(written, GR_Batch().vertices.data());
        // Only whole triangles are drawn.
        EXPECT_EQ(GlCallTap::draws, (std::vector<GlCallTap::Draw>{{0, kGR_MaxBatchVertices - 1, false, false}}));
    }
    EXPECT_EQ(GR_Batch().splitCount, 1);
    EXPECT_EQ(GR_Batch().vertexCount, 3);
    EXPECT_EQ(current().blendMode, 2);
    EXPECT_EQ(current().firstVertex, 0);
    EXPECT_EQ(current().vertexCount, 3);
    // A request beyond the batch is refused.
    EXPECT_EQ(GR_AddVertices(0), nullptr);
    EXPECT_EQ(GR_AddVertices(kGR_MaxBatchVertices + 1), nullptr);
    EXPECT_EQ(GR_Batch().vertexCount, 3);
    GR_ResetBatch();
}

TEST_F(GrBatchGl, TrianglesAreDrawnInRunsThatShareTheirDepthDecision) {
    struct Case {
        const char* name;
        std::vector<bool> precise; // per triangle
        bool nativeDepth;
        bool semiTransparent;
        std::vector<GlCallTap::Draw> draws;
    };
    const Case kCases[] = {
        {"alternating", {true, true, false, true}, true, false,
         {{0, 6, true, true}, {6, 3, false, false}, {9, 3, true, true}}},
        {"flat first", {false, true}, true, false, {{0, 3, false, false}, {3, 3, true, true}}},
        // Translucent surfaces are tested against the scene but leave no depth.
        {"semi-transparent precise", {true}, true, true, {{0, 3, true, false}}},
        {"native depth off", {true, false, true}, false, false, {{0, 9, false, false}}},
        {"no vertices", {}, true, false, {}},
    };
    beginFrame();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GR_EnableDepthTest(c.nativeDepth);
        GR_DrawEnv().texturePage = 0;
        AddSplit(c.semiTransparent, false, kGR_FilterNone);
        for (const bool precise : c.precise) {
            GR_Vertex* triangle = GR_AddVertices(3);
            for (int i = 0; i < 3; ++i) {
                triangle[i].z = precise ? 40.0f : 0.0f;
                triangle[i].w = precise ? 1.0f : 0.0f;
            }
        }
        const GlCallTap tap;
        GR_UpdateVertexBuffer();
        EXPECT_EQ(GlCallTap::draws, c.draws);
    }
    GR_EnableDepthTest(false);
}

TEST_F(GrBatchGl, ASemiTransparentPreciseTriangleIsHiddenByNearerDepthAndWritesNone) {
    beginFrame();
    GR_EnableDepthTest(true);
    const GR_RenderTargetState& targets = GR_RenderTargets();
    const auto depthAt = [&](int column, int row) {
        float depth = 0.0f;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
        glReadPixels(column, targets.height - 1 - row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    };
    // An opaque precise quad over the left half, near; then a translucent one over everything, farther.
    addQuadSplit(false, -0.5f, 0.0f, 10.0f);
    GR_UpdateVertexBuffer();
    const float nearDepth = depthAt(8, 24);
    EXPECT_GT(nearDepth, 0.0f);
    EXPECT_EQ(depthAt(56, 24), 0.0f);
    const Rgba8 leftBefore = pixelOf(targets.nativeFramebuffer, 8, 24);
    const Rgba8 rightBefore = pixelOf(targets.nativeFramebuffer, 56, 24);

    addQuadSplit(true, -0.5f, 0.5f, 100.0f);
    GR_UpdateVertexBuffer();
    EXPECT_EQ(pixelOf(targets.nativeFramebuffer, 8, 24), leftBefore);   // tested: behind the near quad
    EXPECT_NE(pixelOf(targets.nativeFramebuffer, 56, 24), rightBefore); // drawn where nothing was nearer
    EXPECT_EQ(depthAt(8, 24), nearDepth);
    EXPECT_EQ(depthAt(56, 24), 0.0f); // and no depth written
    GR_EnableDepthTest(false);
}

TEST_F(GrBatchGl, OnlyPerspectiveRequestsGetTrilinearOrAnisotropicFiltering) {
    struct Case {
        bool bilinear;
        bool trilinear;
        bool anisotropic;
        int request;
        int mode;
    };
    const Case kCases[] = {
        {true, true, true, kGR_FilterFlat, 1},        {true, true, true, kGR_FilterPerspective, 3},
        {true, true, false, kGR_FilterPerspective, 2}, {true, false, false, kGR_FilterPerspective, 1},
        {false, true, true, kGR_FilterFlat, 0},       {true, true, true, kGR_FilterNone, 0},
        {false, false, true, 2, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.bilinear << c.trilinear << c.anisotropic << ", request " << c.request);
        Hal_RenderSettings.bilinearFiltering = c.bilinear;
        Hal_RenderSettings.trilinearFiltering = c.trilinear;
        Hal_RenderSettings.anisotropicFiltering = c.anisotropic;
        EXPECT_EQ(GR_EffectiveFilterMode(c.request), c.mode);
    }

    // A flat textured quad with every filter on, drawn: the program is told bilinear.
    Hal_RenderSettings.bilinearFiltering = true;
    Hal_RenderSettings.trilinearFiltering = true;
    Hal_RenderSettings.anisotropicFiltering = true;
    beginFrame();
    GR_DrawEnv().texturePage = 0x100; // 16-bit page
    AddSplit(false, true, kGR_FilterFlat);
    addQuad(-0.25f, -0.25f, 0.25f, 0.25f, {128, 128, 128});
    GR_UpdateVertexBuffer();
    const GR_PrimitiveProgram& program = GR_PSXProgram(GR_TextureFormat::Direct16);
    ASSERT_NE(program.textureFilterMode, -1);
    GLint mode = -1;
    glGetUniformiv(program.program, program.textureFilterMode, &mode);
    EXPECT_EQ(mode, 1);
}

TEST_F(GrBatchGl, SinglePrimitivesKeepTheirPixelsFromALaterOrderingTable) {
    beginFrame();
    const unsigned target = GR_RenderTargets().nativeFramebuffer;
    // A single primitive over the left half, then an ordering table over everything in another colour.
    GR_Batch().singlePrimitive = 1;
    AddSplit(false, false, kGR_FilterNone);
    addQuad(-0.5f, -0.5f, 0.0f, 0.5f, {40, 200, 40});
    GR_UpdateVertexBuffer();
    const Rgba8 single = pixelOf(target, 8, 24);
    GR_Batch().singlePrimitive = 0;
    AddSplit(false, false, kGR_FilterNone);
    addQuad(-0.5f, -0.5f, 0.5f, 0.5f, {40, 40, 200});
    GR_UpdateVertexBuffer();
    EXPECT_EQ(pixelOf(target, 8, 24), single);
    EXPECT_NE(pixelOf(target, 56, 24), single);
    EXPECT_NE(pixelOf(target, 56, 24), (Rgba8{0, 0, 0, 255}));

    // While the render pass order owns the stencil, splits leave its state alone.
    glStencilFunc(GL_EQUAL, 0, 3);
    GR_State().stencilOverride = true;
    GR_Batch().singlePrimitive = 1;
    AddSplit(false, false, kGR_FilterNone);
    addQuad(-0.5f, -0.5f, 0.5f, 0.5f, {40, 40, 200});
    GR_UpdateVertexBuffer();
    EXPECT_EQ(integer(GL_STENCIL_FUNC), GL_EQUAL);
}

TEST_F(GrBatchGl, ScissorBoxesMapTheDrawingAreaOntoThePresentedTarget) {
    struct Box {
        GR_DrawArea area;
        GR_DrawArea display;
        GR_Rect presented;
        GR_Rect box;
    };
    const Box kBoxes[] = {
        {{0, 0, 320, 240}, {0, 0, 320, 240}, {0, 0, 640, 480}, {0, 0, 640, 480}},
        // The top left quarter: GL counts rows from the bottom.
        {{0, 0, 160, 120}, {0, 0, 320, 240}, {0, 0, 640, 480}, {0, 240, 320, 240}},
        {{160, 120, 160, 120}, {0, 0, 320, 240}, {80, 0, 640, 480}, {400, 0, 320, 240}},
        // A display below row 0 of VRAM, on a target twice as wide as the picture.
        {{32, 256, 64, 48}, {0, 240, 384, 240}, {0, 10, 768, 480}, {64, 362, 128, 96}},
        // Halves round up.
        {{1, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Box& b : kBoxes) {
        SCOPED_TRACE(testing::Message() << b.area.x << "," << b.area.y << " " << b.area.width << "x" << b.area.height);
        EXPECT_EQ(GR_ScissorBox(b.area, b.display, b.presented), b.box);
    }

    struct Case {
        const char* name;
        GR_DrawArea area;
        bool force;
        bool offScreen;
        bool scissor;
    };
    const Case kCases[] = {
        {"the whole display", {0, 0, 320, 240}, false, false, false},
        {"one short of the display", {0, 0, 319, 239}, false, false, false},
        {"two short", {0, 0, 318, 240}, false, false, true},
        {"right of the origin", {1, 0, 320, 240}, false, false, true},
        {"forced", {0, 0, 320, 240}, true, false, true},
        {"off-screen", {0, 0, 16, 16}, false, true, false},
    };
    beginFrame();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GR_Split split;
        split.drawEnv = GR_DrawEnv();
        split.drawEnv.drawArea = c.area;
        split.drawEnv.forceScissor = c.force ? 1 : 0;
        split.drawEnv.drawsToDisplay = c.offScreen ? 0 : 1;
        glScissor(1, 2, 3, 4);
        GR_SetScissorForSplit(split);
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.scissor);
        std::array<GLint, 4> box{};
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        // The 64 x 48 window is 4:3, so the presented rectangle is all of it.
        const GR_Rect expected = c.scissor ? GR_ScissorBox(c.area, split.drawEnv.display, {0, 0, 64, 48})
                                           : GR_Rect{1, 2, 3, 4};
        EXPECT_EQ((GR_Rect{box[0], box[1], box[2], box[3]}), expected);
    }
}

TEST_F(GrBatchGl, LabelledSplitsAreDrawnInBalancedDebugGroups) {
    beginFrame();
    static const char kFirst[] = "first";
    static const char kSecond[] = "second";
    const GlCallTap tap;
    for (const char* label : {kFirst, static_cast<const char*>(nullptr), kSecond}) {
        GR_DrawEnv().label = label;
        AddSplit(false, false, kGR_FilterNone);
        addQuad(-0.1f, -0.1f, 0.1f, 0.1f, {255, 255, 255});
    }
    ASSERT_EQ(GR_Batch().splitCount, 3);
    GR_UpdateVertexBuffer();
    EXPECT_EQ(GlCallTap::pushed, (std::vector<std::string>{kFirst, kSecond}));
    EXPECT_EQ(GlCallTap::pops, 2);
    EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 1);
    // A flush clears the label.
    EXPECT_EQ(GR_DrawEnv().label, nullptr);
}

TEST_F(GrBatchGl, FlushesUploadTheBatchIntoEightBuffersInTurn) {
    beginFrame();
    std::vector<GLint> used;
    std::vector<GR_Vertex> uploaded;
    for (int flush = 0; flush <= kGR_VertexBufferCount; ++flush) {
        AddSplit(false, false, kGR_FilterNone);
        addQuad(-0.1f, -0.1f, 0.1f, 0.1f, {static_cast<std::uint8_t>(flush), 1, 2}, static_cast<float>(flush));
        uploaded.assign(GR_Batch().vertices.begin(), GR_Batch().vertices.begin() + 6);
        GR_UpdateVertexBuffer();
        used.push_back(integer(GL_ARRAY_BUFFER_BINDING));
        EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING),
                  static_cast<GLint>(GR_Batch().arrays[static_cast<std::size_t>(flush % kGR_VertexBufferCount)]));
    }
    for (int flush = 0; flush < kGR_VertexBufferCount; ++flush) {
        EXPECT_EQ(used[static_cast<std::size_t>(flush)],
                  static_cast<GLint>(GR_Batch().buffers[static_cast<std::size_t>(flush)]));
    }
    EXPECT_EQ(used.back(), used.front());
    // The buffer holds the batch's bytes as they were.
    std::vector<GR_Vertex> stored(uploaded.size());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stored.size() * sizeof(GR_Vertex)), stored.data());
    EXPECT_EQ(std::memcmp(stored.data(), uploaded.data(), stored.size() * sizeof(GR_Vertex)), 0);
    GLint64 size = 0;
    glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, static_cast<GLint64>(6 * sizeof(GR_Vertex)));
}

TEST_F(GrBatchGl, NativeTexturesKeepTheirFilterUntilTheTextureIsDestroyed) {
    Hal_RenderSettings.bilinearFiltering = true;
    beginFrame();
    const std::array<std::uint8_t, 16> pixels{};
    const auto drawWith = [](unsigned texture) {
        GR_DrawEnv().overrideTexture = texture;
        GR_DrawEnv().overrideWidth = 2;
        GR_DrawEnv().overrideHeight = 2;
        AddSplit(false, true, kGR_FilterFlat);
        addQuad(-0.1f, -0.1f, 0.1f, 0.1f, {128, 128, 128});
        GR_UpdateVertexBuffer();
    };
    const auto minFilter = [](unsigned texture) {
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        return filter;
    };
    Hal_RenderSettings.bilinearFiltering = false;
    const unsigned texture = GR_CreateRGBATexture(2, 2, pixels.data());
    Hal_RenderSettings.bilinearFiltering = true;
    ASSERT_EQ(minFilter(texture), GL_NEAREST);
    drawWith(texture);
    EXPECT_EQ(minFilter(texture), GL_LINEAR);

    // Remembered: a filter changed behind the cache stays.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    drawWith(texture);
    EXPECT_EQ(minFilter(texture), GL_NEAREST);

    // Forgotten, as destroying it forgets it (a later texture may get its name), the filter is set again.
    GR_ForgetTextureFilterState(texture);
    drawWith(texture);
    EXPECT_EQ(minFilter(texture), GL_LINEAR);

    // What one context recorded goes with it: the next hands out the same names again.
    Hal_Shutdown();
    Hal_RenderSettings.bilinearFiltering = false;
    beginFrame();
    const unsigned fresh = GR_CreateRGBATexture(2, 2, pixels.data());
    Hal_RenderSettings.bilinearFiltering = true;
    EXPECT_EQ(fresh, texture);
    ASSERT_EQ(minFilter(fresh), GL_NEAREST);
    drawWith(fresh);
    EXPECT_EQ(minFilter(fresh), GL_LINEAR);

    GR_State().boundTexture = fresh;
    GR_DestroyTexture(fresh);
    EXPECT_EQ(GR_State().boundTexture, -1);
}

// The blend modes over a known background, from the colour the program gives the same quad drawn opaque: the
// quarter add is the console's B + F / 4.
TEST_F(GrBatchGl, SemiTransparentSplitsBlendWithTheBackgroundAsTheConsoleDoes) {
    beginFrame();
    const unsigned target = GR_RenderTargets().nativeFramebuffer;
    const auto drawQuad = [](bool semiTransparent, int mode) {
        GR_DrawEnv().texturePage = static_cast<std::uint16_t>(mode << 5);
        AddSplit(semiTransparent, false, kGR_FilterNone);
        addQuad(-0.25f, -0.25f, 0.25f, 0.25f, {200, 120, 40});
        GR_UpdateVertexBuffer();
    };
    drawQuad(false, 0);
    const Rgba8 source = pixelOf(target, 32, 24);
    constexpr std::uint8_t kBackground = 102; // 0.4
    struct Case {
        int semiTransparency; // the page's mode: blend mode - 1
        int (*blend)(int background, int source);
    };
    const Case kCases[] = {
        {1, [](int b, int f) { return std::min(b + f, 255); }},
        {2, [](int b, int f) { return std::max(b - f, 0); }},
        {3, [](int b, int f) { return std::min(b + f / 4, 255); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.semiTransparency);
        glClearColor(0.4f, 0.4f, 0.4f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        drawQuad(true, c.semiTransparency);
        const Rgba8 blended = pixelOf(target, 32, 24);
        for (std::size_t channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(blended[channel], c.blend(kBackground, source[channel]), 1) << "channel " << channel;
        }
    }
}

// Entering an off-screen area of a new size rebuilds its texture, which must not stay bound for the split.
TEST_F(GrBatchGl, AnOffScreenSplitSamplesItsOwnTextureAfterItsTargetIsRebuilt) {
    beginFrame();
    GR_DrawEnv().drawsToDisplay = 0;
    GR_DrawEnv().drawArea = {512, 0, 48, 40};
    GR_DrawEnv().texturePage = 0x100;
    AddSplit(false, true, kGR_FilterFlat);
    addQuad(-0.5f, -0.5f, 0.5f, 0.5f, {128, 128, 128});
    GR_UpdateVertexBuffer();
    EXPECT_TRUE(GR_RenderTargets().offScreen);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(GR_SampledVRAMTexture()));
    EXPECT_EQ(GR_State().boundTexture, std::int64_t{GR_SampledVRAMTexture()});
    Hal_EndFrame();
}

// A VRAM upload between two flushes of a frame binds the copy it updates on the unit splits sample. The next
// untextured split must bind the white texture again rather than trust the one it bound before: sampling VRAM,
// here the transparent texel 0 where an untextured primitive reads, it would draw nothing.
TEST_F(GrBatchGl, AnUntexturedSplitAfterAMidFrameUploadSamplesWhiteNotVram) {
    beginFrame();
    const unsigned target = GR_RenderTargets().nativeFramebuffer;
    const auto drawUntextured = [](float left, float right) {
        GR_DrawEnv().texturePage = 0; // the 4-bit page at VRAM (0, 0), with its CLUT at (0, 0)
        AddSplit(false, false, kGR_FilterNone);
        addQuad(left, -0.5f, right, 0.5f, {200, 120, 40});
        Hal_FlushPrimitives();
    };
    drawUntextured(-0.5f, 0.0f);
    ASSERT_EQ(GR_State().boundTexture, std::int64_t{GR_VRAMTextures().white});
    const Rgba8 drawn = pixelOf(target, 16, 24);
    ASSERT_NE(drawn, (Rgba8{0, 0, 0, 255}));

    // The texels an untextured primitive would read there, made transparent for the next flush to upload.
    GR_ClearVRAM(0, 0, 16, 1);
    const unsigned stale = GR_SampledVRAMTexture();
    Hal_FlushPrimitives();
    ASSERT_NE(GR_SampledVRAMTexture(), stale) << "the flush uploaded nothing";

    drawUntextured(0.0f, 0.5f);
    EXPECT_EQ(pixelOf(target, 48, 24), drawn);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(GR_VRAMTextures().white));
    Hal_EndFrame();
}

// Alias pages are stored at once and sent to their texture at a flush. Every split binds the alias texture, so a
// batch drawn before any flush must find there the pages stored before it.
TEST_F(GrBatchGl, ABatchDrawnBeforeAFlushFindsTheAliasPagesStoredBeforeIt) {
    beginFrame();
    Hal_FlushPrimitives();
    std::vector<std::uint16_t> page(kGR_TexturePageTexels);
    for (std::size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<std::uint16_t>(0x8000 | (i * 31u + 7));
    }
    GR_UploadAliasPage(21, page); // column 5 of the second band
    addQuadSplit(false, -0.5f, 0.5f, 0.5f);
    GR_UpdateVertexBuffer();

    const std::vector<std::uint16_t> alias = cx::test::texelsOf(GR_VRAMTextures().alias, 1024, 1024);
    for (int row = 0; row < kGR_TexturePageHeight; ++row) {
        for (int column = 0; column < kGR_TexturePageWidth; ++column) {
            ASSERT_EQ(alias[std::size_t(256 + row) * 1024 + std::size_t(320 + column)],
                      page[std::size_t(row) * 64 + std::size_t(column)])
                << row << ", " << column;
        }
    }
    Hal_EndFrame();
}

} // namespace
