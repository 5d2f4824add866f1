#pragma once

#include "platform/hal/render/gr_presentation.h"

#include <cstdint>

// The render targets of the PSX renderer. A frame is drawn into the native target at the internal size:
// multisampled when MSAA is in use, with a depth-stencil buffer whose depth runs reversed (near 1, far 0).
// Hal_EndFrame resolves it and copies its presentation rectangle into the window. Primitives that draw
// outside the displayed area go to the off-screen target instead. Main thread only.

// A drawing area of the PlayStation's drawing environment, in VRAM pixels.
struct GR_DrawArea {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    friend bool operator==(const GR_DrawArea&, const GR_DrawArea&) = default;
};

// Where the current primitive program takes its projection (-1: the program has no such uniform). The code
// that binds a program makes its locations current; program 0 means none is bound and nothing is uploaded.
struct GR_ProjectionUniforms {
    unsigned program = 0;
    int projection = -1;
    int projection3D = -1;
    int presentationScale = -1;
};

enum class GR_DepthFormat : std::uint8_t {
    Float32Stencil8, // tried first
    Depth24Stencil8, // when the float format makes a framebuffer incomplete
};

struct GR_RenderTargetState {
    // The native target: an RGBA8 colour texture and a depth-stencil texture on one framebuffer.
    unsigned nativeFramebuffer = 0;
    unsigned nativeColourTexture = 0;
    unsigned nativeDepthTexture = 0;
    // Its multisampled twin, drawn into while MSAA is in use and the frame is not yet resolved.
    unsigned msaaFramebuffer = 0;
    unsigned msaaColourRenderbuffer = 0;
    unsigned msaaDepthRenderbuffer = 0;
    GR_DepthFormat depthFormat = GR_DepthFormat::Float32Stencil8;

    // The size the targets were built at (0 before the first frame) and the samples in use (0 or 2..8).
    int width = 0;
    int height = 0;
    int samples = 0;

    // Cleared by Hal_BeginFrame; set by a pass that resolved the MSAA target (SMAA, volumetric effects). While
    // set, drawing goes to the single-sample native target.
    bool frameResolved = false;

    // The off-screen target: an RGBA8 texture of the last off-screen area's size on its own framebuffer.
    unsigned offScreenFramebuffer = 0;
    unsigned offScreenTexture = 0;
    GR_DrawArea offScreenArea;
    bool offScreen = false; // an off-screen draw is in progress

    GR_ProjectionUniforms uniforms;
};

GR_RenderTargetState& GR_RenderTargets();

// A drawing area as the renderer allocates it: the guest's position, each side bounded to 1..the VRAM's.
GR_Rect GR_BoundedArea(const GR_DrawArea& area);

// The size of the native target: the internal size settings, each side that is 0 or less taken from the
// window's drawable size.
struct GR_Size {
    int width = 1;
    int height = 1;
};
GR_Size GR_InternalSize();

// Creates the GL objects of the renderer and sets the initial GL state. Optional passes that cannot be built
// are reported in the log and left out; false, with an error line, when a program that every frame needs
// cannot be built.
bool GR_InitialisePSX();

// Builds the native target again when the internal size or the MSAA request changed, then binds the draw
// target. False, with an error line, when no complete framebuffer could be made; the window's framebuffer is
// bound then.
bool Hal_EnsureNativeFramebuffer();

// Binds the framebuffer that drawing goes to: the MSAA one while at least 2 samples are in use and the frame is
// not resolved, else the native one.
void GR_BindDrawTarget();

// Blits the MSAA target into the native one (colour, and depth and stencil when asked) unless MSAA is off or
// the frame was resolved already. The caller sets the frame-resolved flag.
void GR_ResolveNativeFramebuffer(bool withDepth);

// Uploads an orthographic matrix to the current program's Projection.
void GR_SetOrthoProjection(float left, float right, float bottom, float top, float nearZ, float farZ);

// Sets the projections and the viewport for a split that draws into the displayed area (offScreen false) or
// off-screen into drawingArea, switching targets when the choice changes. Leaving off-screen turns the
// rendered area into VRAM texels at its position (GR_FinishOffScreenArea). Hal_EndFrame calls it to finish a
// pending off-screen draw.
void GR_SetRenderTargetForSplit(const GR_DrawArea& drawingArea, bool offScreen);

// Deletes every GL object of the renderer and forgets the cached sizes and uniform locations.
void GR_Shutdown();
