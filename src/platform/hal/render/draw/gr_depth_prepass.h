#pragma once

#include <array>

// The depth prepass: a translucent ordering table is drawn twice, first depth only and then in colour against
// that depth, so that each pixel takes colour only from the table's nearest surface. The scene's depth is
// saved into a private depth buffer first and copied back afterwards, so the table leaves no depth behind.
// Main thread only.
//
// A caller runs: GR_BeginDepthPrepass; when it returned true, draw the table, GR_SwitchDepthPrepassToColour,
// draw the table again, GR_EndDepthPrepass. When it returned false, draw the table once.

struct GR_DepthPrepassState {
    // The private depth-stencil buffer on its own framebuffer, made at the first prepass.
    unsigned framebuffer = 0;
    unsigned renderbuffer = 0;
    // What the buffer's storage was made for; a change of any makes the next prepass allocate it again.
    int width = 0;
    int height = 0;
    int samples = 0;
    int depthFormat = -1; // a GR_DepthFormat, -1 before the first storage
    // The framebuffer bindings, colour write mask, depth write mask and depth test found at the start.
    int drawFramebuffer = 0;
    int readFramebuffer = 0;
    std::array<bool, 4> colourMask{true, true, true, true};
    bool depthMask = true;
    bool depthTest = false;
};

GR_DepthPrepassState& GR_DepthPrepass();

// Starts the depth-only pass: saves the scene's depth, switches colour writes off and tests every draw with
// GREATER, writing depth. False, with nothing changed, while a prepass runs, before the native target exists,
// or when the private buffer cannot be made complete.
bool GR_BeginDepthPrepass();

// The colour pass: colour writes as they were, every draw tested with GEQUAL and writing no depth.
void GR_SwitchDepthPrepassToColour();

// Copies the saved depth back into the scene, restores the bindings, the colour and depth write masks and the
// depth test, and ends the prepass.
void GR_EndDepthPrepass();

// Copies depth only, nearest, over the prepass buffer's size from source into destination with the scissor test
// off for the copy. The two framebuffers stay bound for reading and drawing.
void GR_CopyDepthBuffer(unsigned source, unsigned destination);

// Deletes the private buffer (GR_Shutdown).
void GR_DeleteDepthPrepass();
