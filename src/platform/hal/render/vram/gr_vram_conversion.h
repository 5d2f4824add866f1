#pragma once

#include "platform/hal/render/gr_presentation.h"

// The conversion pass: a rendered area drawn into the sampled VRAM texture as the texels GR_WriteRGBAIntoVRAM
// makes of it, so that later draws of the same batch sample the area without waiting for an upload. Main
// thread only, with the GL context current.

// Builds the pass's program through the shader compiler from GR_VRAMConversionSource(), and the empty vertex
// array it draws with. False when the program does not compile or link (the compiler logs why): rendered
// areas could not reach the textures that draws sample, so the renderer does not start.
bool GR_CreateVRAMConversion();

// Deletes the program and the vertex array.
void GR_DestroyVRAMConversion();

// The source the pass's program is built from; it starts as the built-in one. A test may put another in (and
// the built-in one back) to see how initialisation handles a program that does not build.
const char*& GR_VRAMConversionSource();
const char* GR_BuiltInVRAMConversionSource();

// Draws the area, whose pixels source (an RGBA8 texture with nearest filtering) holds bottom row first from its
// origin, into the sampled VRAM texture at (area x, area y) through framebuffer, which is re-attached to that
// texture first.
// Whatever falls outside VRAM is cut. The GL state a batch sets (program, vertex array, framebuffers, texture
// unit 0 and the active unit, viewport, colour mask, blending, scissor and culling) is left as it was found.
// Nothing happens before GR_CreateVRAMConversion built the program.
void GR_ConvertRenderedArea(unsigned framebuffer, unsigned source, const GR_Rect& area);
