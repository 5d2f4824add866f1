#pragma once

#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/vram/gr_pixel_pack.h"

// Rendered pixels that become VRAM texels: the result of primitives drawn off-screen, and, when the display
// read-back setting is on, the displayed picture. One path serves both:
// - a conversion pass on the GPU draws the area into the sampled VRAM texture as VRAM texels, so that later
//   draws of the same batch sample them (gr_vram_conversion.h);
// - the area is read back at once and written into the VRAM image (GL rows come bottom first): one stall per
//   finished area;
// - the area is marked dirty, so that the other VRAM texture receives it at its next upload.
// Main thread only.

struct GR_RenderedAreaState {
    unsigned vramFramebuffer = 0; // colour attachment: the sampled VRAM texture
    unsigned readbackTexture = 0; // 1024 x 512 RGBA8: the displayed picture at VRAM scale
    unsigned readbackFramebuffer = 0;
    GR_PixelPackSet displayPack;   // its CPU copy receives the displayed area
    GR_PixelPackSet offScreenPack; // its CPU copy receives an off-screen area
};

GR_RenderedAreaState& GR_RenderedArea();

// The pixel-pack sets and the display read-back texture with its framebuffer.
void GR_CreateReadbackObjects();

// The VRAM framebuffer, through which the conversion pass draws into the sampled VRAM texture: that texture is
// its colour attachment, and it has no depth or stencil.
void GR_CreateVRAMFramebuffer();

// The end of an off-screen draw: the off-screen target's area (width and height within VRAM, as the target
// was allocated) becomes VRAM texels at (area x, area y), clipped to VRAM.
void GR_FinishOffScreenArea(const GR_Rect& area);

// The display read-back: the native target's presentation rectangle, scaled to the display area's size,
// becomes VRAM texels at the display area's position.
void GR_ReadDisplayBackIntoVRAM(const GR_DrawArea& display);

void GR_DeleteRenderedAreaObjects();
