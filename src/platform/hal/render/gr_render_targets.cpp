/*
 * Owns the framebuffers that primitives are drawn into: a single-sample native target, an optional
 * multisampled twin, and an off-screen target for drawing that ends up in VRAM. GR_InitialisePSX
 * makes the GL objects, and Hal_EnsureNativeFramebuffer gives the first two their storage when the
 * size or sample count changes. GR_SetRenderTargetForSplit then moves between the main and the
 * off-screen target, and GR_ResolveNativeFramebuffer copies the samples into the native one. They
 * all share gTargets, which records the sizes, depth format and target in effect.
 */
#include "platform/hal/render/gr_render_targets.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_depth_prepass.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/effects/gr_mission_skybox.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/smaa/gr_smaa.h"
#include "platform/hal/render/vram/gr_rendered_area.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_conversion.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <algorithm>
#include <epoxy/gl.h>

namespace {

// This file reads frameResolved and uniforms but assigns them only through the reset in
// GR_Shutdown; other code reaches them through GR_RenderTargets.
GR_RenderTargetState gTargets;

// A renderbuffer needs only the internal format; glTexImage2D also takes a pixel type, even when
// it is given no data.
struct DepthStorage {
    GLenum internalFormat;
    GLenum type;
};

DepthStorage depthStorageOf(GR_DepthFormat format) {
    if (format == GR_DepthFormat::Float32Stencil8) {
        return {GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV};
    }
    return {GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8};
}

// Leaves the framebuffer bound, whether or not it is complete.
bool framebufferComplete(GLuint framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Leaves the depth texture bound on the active unit; buildNativeTarget relies on that for the
// parameters it sets next. Calling it again replaces the storage while the texture stays attached
// to its framebuffer.
void storeNativeDepth(int width, int height) {
    const DepthStorage depth = depthStorageOf(gTargets.depthFormat);
    glBindTexture(GL_TEXTURE_2D, gTargets.nativeDepthTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(depth.internalFormat), width, height, 0, GL_DEPTH_STENCIL,
                 depth.type, nullptr);
}

void storeMsaaDepth(int samples, int width, int height) {
    glBindRenderbuffer(GL_RENDERBUFFER, gTargets.msaaDepthRenderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, depthStorageOf(gTargets.depthFormat).internalFormat,
                                     width, height);
}

// Colour and depth-stencil of the single-sample target; falls back to 24-bit depth when the float format
// leaves the framebuffer incomplete.
bool buildNativeTarget(int width, int height) {
    glBindTexture(GL_TEXTURE_2D, gTargets.nativeColourTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minification filter expects mipmaps, and this texture has only level 0, so
    // without this setting it could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, gTargets.nativeFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gTargets.nativeColourTexture, 0);

    storeNativeDepth(width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, gTargets.nativeDepthTexture,
                           0);
    if (framebufferComplete(gTargets.nativeFramebuffer)) {
        return true;
    }
    // The lowered format stays in gTargets, so the multisampled target and later rebuilds use it
    // too instead of trying the float format again.
    if (gTargets.depthFormat == GR_DepthFormat::Float32Stencil8) {
        gTargets.depthFormat = GR_DepthFormat::Depth24Stencil8;
        storeNativeDepth(width, height);
        Hal_Log_Warning("[Corvane] 32F depth unavailable; using reversed D24S8\n");
        if (framebufferComplete(gTargets.nativeFramebuffer)) {
            return true;
        }
    }
    Hal_Log_Error("[Corvane] [%s] - Failed to create native PSX framebuffer (%dx%d)\n", "Hal_EnsureNativeFramebuffer",
                  width, height);
    return false;
}

// The multisampled twin; returns the samples in use, 0 when it cannot be built.
int buildMsaaTarget(int samples, int width, int height) {
    // Colour and depth get the same sample count and size, since GL treats a framebuffer whose
    // attachments differ in sample count as incomplete.
    glBindRenderbuffer(GL_RENDERBUFFER, gTargets.msaaColourRenderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    storeMsaaDepth(samples, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, gTargets.msaaFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gTargets.msaaColourRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              gTargets.msaaDepthRenderbuffer);
    bool complete = framebufferComplete(gTargets.msaaFramebuffer);
    if (!complete && gTargets.depthFormat == GR_DepthFormat::Float32Stencil8) {
        // Both depth buffers keep one format, so that the resolve can blit depth between them.
        gTargets.depthFormat = GR_DepthFormat::Depth24Stencil8;
        storeNativeDepth(width, height);
        storeMsaaDepth(samples, width, height);
        Hal_Log_Warning("[Corvane] 32F MSAA depth unavailable; using reversed D24S8\n");
        complete = framebufferComplete(gTargets.msaaFramebuffer);
    }
    if (complete) {
        return samples;
    }
    Hal_Log_Warning("[Corvane] MSAA framebuffer is unavailable; falling back to disabled\n");
    // Clearing the setting makes requestedSamples() return 0, equal to the count stored in
    // gTargets. Otherwise Hal_EnsureNativeFramebuffer would find a mismatch on each call and
    // rebuild both targets every time.
    Hal_RenderSettings.msaaSamples = 0;
    return 0;
}

// A request below 2 samples asks for no MSAA.
int requestedSamples() { return Hal_RenderSettings.msaaSamples >= 2 ? Hal_RenderSettings.msaaSamples : 0; }

// The upload goes to the program in use, so that must be the one whose locations are in
// gTargets.uniforms. With no program recorded there is nothing to write to, and the call is
// skipped.
void uploadMatrix(int location, const GR_Matrix4& matrix) {
    if (gTargets.uniforms.program != 0) {
        glUniformMatrix4fv(location, 1, GL_FALSE, matrix.data());
    }
}

void uploadScale(GR_Scale scale) {
    if (gTargets.uniforms.program != 0) {
        glUniform2f(gTargets.uniforms.presentationScale, scale.x, scale.y);
    }
}

// Takes the name by reference to zero it. GL ignores a delete of name 0, so an object that was
// never made, or is already gone, needs no check.
void deleteFramebuffer(unsigned& name) {
    glDeleteFramebuffers(1, &name);
    name = 0;
}

void deleteTexture(unsigned& name) {
    glDeleteTextures(1, &name);
    name = 0;
}

void deleteRenderbuffer(unsigned& name) {
    glDeleteRenderbuffers(1, &name);
    name = 0;
}

} // namespace

GR_RenderTargetState& GR_RenderTargets() { return gTargets; }

// The off-screen target lies in VRAM, so its area never exceeds it; the drawing area comes from guest packets.
GR_Rect GR_BoundedArea(const GR_DrawArea& area) {
    // The position passes through unchanged. A width or height of 0 or less becomes 1, so that
    // textures and viewports made from the result are never empty.
    return {area.x, area.y, std::clamp<int>(area.width, 1, kGR_VRAMWidth),
            std::clamp<int>(area.height, 1, kGR_VRAMHeight)};
}

GR_Size GR_InternalSize() {
    const GR_WindowState& window = GR_Window();
    // Each side falls back to the window separately: a setting of 1280 x 0 with a 1920x1080
    // drawable gives 1280x1080.
    const int width = Hal_RenderSettings.internalWidth > 0 ? Hal_RenderSettings.internalWidth : window.drawableWidth;
    const int height =
        Hal_RenderSettings.internalHeight > 0 ? Hal_RenderSettings.internalHeight : window.drawableHeight;
    return {std::max(width, 1), std::max(height, 1)};
}

// On false the objects made so far are left in place. GR_Shutdown copes with such a partial start,
// because the names not yet generated are still 0.
bool GR_InitialisePSX() {
    GR_ResetVRAMImages();
    GR_CreateLookupTextures();
    // A renderer that cannot draw primitives, or bring what it renders off-screen into VRAM, does not start:
    // the caller shuts down what was made.
    if (!GR_CreatePSXPrograms() || !GR_CreateVRAMConversion()) {
        return false;
    }

    glUseProgram(0);
    glDepthFunc(GL_GEQUAL); // depth runs reversed: near 1, far 0
    glEnable(GL_STENCIL_TEST);
    // Only blend functions that use the constant colour or constant alpha factors read these
    // values: 0.5 for colour and 0.25 for alpha.
    glBlendColor(0.5f, 0.5f, 0.5f, 0.25f);
    GR_ResetStateCache();

    // Names only; Hal_EnsureNativeFramebuffer gives them storage at the first frame.
    glGenTextures(1, &gTargets.nativeColourTexture);
    glGenFramebuffers(1, &gTargets.nativeFramebuffer);
    glGenTextures(1, &gTargets.nativeDepthTexture);
    glGenFramebuffers(1, &gTargets.msaaFramebuffer);
    glGenRenderbuffers(1, &gTargets.msaaColourRenderbuffer);
    glGenRenderbuffers(1, &gTargets.msaaDepthRenderbuffer);

    GR_CreateSkybox();
    GR_InitSMAA();
    GR_CreateVolumetricPass();
    Hal_Log("[Corvane] *Object shadows: disabled\n");

    // The display read-back is off in every host, so its texture, framebuffer and pixel-pack set stay unused.
    GR_CreateReadbackObjects();
    glGenTextures(1, &gTargets.offScreenTexture);
    glBindTexture(GL_TEXTURE_2D, gTargets.offScreenTexture);
    // Starts at the full VRAM size; GR_SetRenderTargetForSplit gives the texture new storage when
    // a drawing area of another size comes up.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kGR_VRAMWidth, kGR_VRAMHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &gTargets.offScreenFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gTargets.offScreenFramebuffer);
    // Only colour is attached. Without a depth or stencil buffer GL lets both tests pass, so
    // off-screen primitives cover each other in the order they are drawn.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gTargets.offScreenTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);

    GR_CreateVRAMTextures();
    GR_CreateVRAMFramebuffer();
    GR_CreateAliasTexture();
    GR_CreateVertexBuffers();

    GR_UpdateDrawableSize();
    return true;
}

// Costs little when nothing has changed, as it then only binds the draw target. On failure it
// leaves the default framebuffer bound, and the caller must not count on an internal target.
bool Hal_EnsureNativeFramebuffer() {
    const GR_Size size = GR_InternalSize();
    if (size.width == gTargets.width && size.height == gTargets.height && requestedSamples() == gTargets.samples) {
        GR_BindDrawTarget();
        return true;
    }

    // GR_InternalSize never returns less than 1, so a stored size of 0 matches nothing. If the
    // build below fails, the next call therefore tries again instead of taking the half-built
    // target as ready.
    gTargets.width = 0;
    gTargets.height = 0;
    gTargets.samples = 0;
    if (!buildNativeTarget(size.width, size.height)) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    if (requestedSamples() >= 2) {
        // Failure here is not fatal: the count becomes 0 and drawing goes straight to the native
        // target.
        gTargets.samples = buildMsaaTarget(requestedSamples(), size.width, size.height);
    }
    gTargets.width = size.width;
    gTargets.height = size.height;
    Hal_Log("[Corvane] *Internal render target: %dx%d, MSAA: %dx\n", size.width, size.height, gTargets.samples);
    GR_BindDrawTarget();
    return true;
}

// Once the frame is marked resolved, the native framebuffer holds the picture. Later drawing must
// go there, because GR_ResolveNativeFramebuffer does nothing from then on and new samples would
// not reach it.
void GR_BindDrawTarget() {
    const bool msaa = gTargets.samples >= 2 && !gTargets.frameResolved;
    glBindFramebuffer(GL_FRAMEBUFFER, msaa ? gTargets.msaaFramebuffer : gTargets.nativeFramebuffer);
}

// Does not set frameResolved itself, so until that flag is set each call copies again. It returns
// with the multisampled framebuffer bound for reading and the native one for drawing;
// GR_BindDrawTarget sets both to one framebuffer again.
void GR_ResolveNativeFramebuffer(bool withDepth) {
    if (gTargets.samples < 2 || gTargets.frameResolved) {
        return;
    }
    // The scissor test also clips blits, and the copy has to cover the whole target.
    const GR_ScissorPause unscissored;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gTargets.msaaFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gTargets.nativeFramebuffer);
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (withDepth) {
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    // Source and destination rectangles are equal because a multisample resolve cannot scale, and
    // GL allows GL_NEAREST alone once depth or stencil is in the mask.
    glBlitFramebuffer(0, 0, gTargets.width, gTargets.height, 0, 0, gTargets.width, gTargets.height, mask,
                      GL_NEAREST);
}

// A bottom greater than top flips the picture. For bottom 0.5 and top -0.5, m[5] is 2 / (-0.5 -
// 0.5) = -2, so y = -0.5 lands at clip 1, the upper edge.
void GR_SetOrthoProjection(float left, float right, float bottom, float top, float nearZ, float farZ) {
    uploadMatrix(gTargets.uniforms.projection, GR_OrthoMatrix(left, right, bottom, top, nearZ, farZ));
}

// Uniforms and viewport are set on every call, even when the target stays the same, because
// uniforms belong to the program in use. That program must therefore be chosen before this call.
// Binding and clearing happen only when the target changes.
void GR_SetRenderTargetForSplit(const GR_DrawArea& drawingArea, bool offScreen) {
    // Screen positions arrive normalised to -0.5..0.5 of the display (or of the drawing area off-screen), so
    // one orthographic matrix serves both targets.
    GR_SetOrthoProjection(-0.5f, 0.5f, 0.5f, -0.5f, -1.0f, 1.0f);
    const GR_Rect area = GR_BoundedArea(drawingArea);
    if (!offScreen) {
        uploadMatrix(gTargets.uniforms.projection3D, GR_Projection3DMatrix());
        // The scale follows the shape of the window while the viewport follows the internal size.
        // With adaptive aspect on, a 1280x960 internal target and a 1920x1080 window give a scale
        // of (0.75, 1) and a viewport of the full 1280x960.
        const GR_WindowState& window = GR_Window();
        const GR_Rect presented = GR_GetPresentationRect(window.drawableWidth, window.drawableHeight);
        uploadScale(GR_GetAspectScale(presented.width, presented.height));
        const GR_Size internal = GR_InternalSize();
        const GR_Rect viewport = GR_GetPresentationRect(internal.width, internal.height);
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    } else {
        // An empty GR_Scale is (1, 1), so aspect correction set for the main target does not
        // distort what goes to VRAM.
        uploadScale({});
        glViewport(0, 0, area.width, area.height);
    }

    // Consecutive splits on the same target stop here; going on would clear the off-screen picture
    // between them.
    if (offScreen == gTargets.offScreen) {
        return;
    }
    gTargets.offScreen = offScreen;
    if (offScreen) {
        // Compares the sizes as they came in the drawing area, while the storage below uses the
        // bounded ones. offScreenArea keeps the unbounded values too, and they are bounded again
        // when the area is finished.
        if (drawingArea.width != gTargets.offScreenArea.width ||
            drawingArea.height != gTargets.offScreenArea.height) {
            glBindTexture(GL_TEXTURE_2D, gTargets.offScreenTexture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, area.width, area.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // The split's own texture, bound before its target was chosen, goes back on unit 0.
            GR_RebindCachedTexture();
        }
        gTargets.offScreenArea = drawingArea;
        glBindFramebuffer(GL_FRAMEBUFFER, gTargets.offScreenFramebuffer);
        glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // Uses the stored area, which was drawn into, not drawingArea, which belongs to the split
        // about to be drawn. The rebinds come afterwards so that this split gets its target and
        // texture whatever the finishing step left bound.
        GR_FinishOffScreenArea(GR_BoundedArea(gTargets.offScreenArea));
        GR_BindDrawTarget();
        GR_RebindCachedTexture();
    }
}

void GR_Shutdown() {
    GR_FreeSMAA();
    GR_FreeSkybox();
    GR_FreeVolumetricPass();
    GR_DeleteDepthPrepass();
    GR_DeleteVertexBuffers();
    GR_DeleteRenderedAreaObjects();
    GR_DeleteVRAMTextures();
    GR_DestroyPSXPrograms();
    GR_DestroyVRAMConversion();
    // Each framebuffer goes before its attachments, since GL keeps the storage of a deleted
    // texture or renderbuffer for as long as a framebuffer still holds it.
    deleteFramebuffer(gTargets.offScreenFramebuffer);
    deleteTexture(gTargets.offScreenTexture);
    deleteFramebuffer(gTargets.msaaFramebuffer);
    deleteRenderbuffer(gTargets.msaaColourRenderbuffer);
    deleteRenderbuffer(gTargets.msaaDepthRenderbuffer);
    deleteFramebuffer(gTargets.nativeFramebuffer);
    deleteTexture(gTargets.nativeColourTexture);
    deleteTexture(gTargets.nativeDepthTexture);
    // Sizes, sample count, flags and uniform locations return to their defaults, so a later start
    // does not take deleted objects for current ones.
    gTargets = GR_RenderTargetState{};
}
