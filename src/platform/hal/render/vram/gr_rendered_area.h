#pragma once

#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/vram/gr_pixel_pack.h"

#include <vector>

// Rendered pixels that become VRAM texels: the result of primitives drawn off-screen, and, when the display
// read-back setting is on, the displayed picture. One path serves both:
// - the area is read back at once and written into the VRAM image (GL rows come bottom first);
// - the image's new texels go into the sampled VRAM texture, so that later draws of the same batch sample them;
// - the area is marked dirty, so that the other VRAM texture receives it at its next upload.
// The texels are converted once, on the CPU, for both the image and the texture: the read-back has to wait
// for the draws into the area anyway (one stall per finished area), and a conversion pass on the GPU would
// only add a draw to that wait. Main thread only.

struct GR_RenderedAreaState {
    unsigned vramFramebuffer = 0; // colour attachment: the sampled VRAM texture
    unsigned readbackTexture = 0; // 1024 x 512 RGBA8: the displayed picture at VRAM scale
    unsigned readbackFramebuffer = 0;
    GR_PixelPackSet displayPack;   // its CPU copy receives the displayed area
    GR_PixelPackSet offScreenPack; // its CPU copy receives an off-screen area
    // The finished area's texels as the VRAM textures store them (two floats each), made once for the largest
    // area: handing the driver floats spares it a per-byte conversion that costs more than the read-back.
    std::vector<float> textureTexels;
};

GR_RenderedAreaState& GR_RenderedArea();

// The pixel-pack sets and the display read-back texture with its framebuffer.
void GR_CreateReadbackObjects();

// The VRAM framebuffer, with the sampled VRAM texture as its colour attachment and no depth or stencil.
void GR_CreateVRAMFramebuffer();

// The end of an off-screen draw: the off-screen target's area (width and height within VRAM, as the target
// was allocated) becomes VRAM texels at (area x, area y), clipped to VRAM.
void GR_FinishOffScreenArea(const GR_Rect& area);

// The display read-back: the native target's presentation rectangle, scaled to the display area's size,
// becomes VRAM texels at the display area's position.
void GR_ReadDisplayBackIntoVRAM(const GR_DrawArea& display);

void GR_DeleteRenderedAreaObjects();
