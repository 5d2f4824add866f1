#pragma once

#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/vram/gr_pixel_pack.h"

// Rendered pixels that become VRAM texels: the result of primitives drawn off-screen, and, when the display
// read-back setting is on, the displayed picture. One path serves both:
// - a conversion pass draws the rendered area into the sampled VRAM texture through the VRAM framebuffer,
//   each pixel as the two bytes of its VRAM texel, so that later draws of the same batch sample it;
// - the area is read back at once and written into the VRAM image (GL rows come bottom first);
// - the area is marked dirty, so that the other VRAM texture receives it at its next upload.
// The read-back waits for the draws into the area: one stall per finished area. It is issued before the
// conversion pass, so that it does not wait for that pass too. Main thread only.

struct GR_RenderedAreaState {
    unsigned vramFramebuffer = 0; // colour attachment: the sampled VRAM texture, re-attached for each pass
    unsigned conversionProgram = 0;
    int areaLocation = -1;
    unsigned vertexArray = 0; // empty: the pass makes its triangle from the vertex index
    unsigned readbackTexture = 0; // 1024 x 512 RGBA8: the displayed picture at VRAM scale
    unsigned readbackFramebuffer = 0;
    GR_PixelPackSet displayPack;   // its CPU copy receives the displayed area
    GR_PixelPackSet offScreenPack; // its CPU copy receives an off-screen area
};

GR_RenderedAreaState& GR_RenderedArea();

// The pixel-pack sets and the display read-back texture with its framebuffer.
void GR_CreateReadbackObjects();

// The VRAM framebuffer on the sampled VRAM texture and the conversion program. False, with an error line,
// when the program cannot be built: rendered results could not reach VRAM.
bool GR_CreateVRAMFramebuffer();

// The end of an off-screen draw: the off-screen target's area (width and height within VRAM, as the target
// was allocated) becomes VRAM texels at (area x, area y), clipped to VRAM.
void GR_FinishOffScreenArea(const GR_Rect& area);

// The display read-back: the native target's presentation rectangle, scaled to the display area's size,
// becomes VRAM texels at the display area's position.
void GR_ReadDisplayBackIntoVRAM(const GR_DrawArea& display);

void GR_DeleteRenderedAreaObjects();
