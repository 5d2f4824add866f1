#pragma once

#include "platform/hal/render/effects/gr_volumetric_effect.h"

#include <cstdint>

// The volumetric effects pass: the frame's fire, flame jets, explosions, smoke and lamp halos drawn as
// depth-aware volumes over the finished scene, into the native target's colour through a framebuffer of the
// pass's own, with the scene's depth as a texture. It is optional: the volumetric setting switches it, and a
// program that does not build leaves the retail sprites in use. Main thread only, with the GL context
// current.
//
// A frame runs: GR_BeginVolumetricFrame (the effect drawing then reads the frame flag to choose volumes over
// sprites), the scene, GR_DrawVolumetricEffects, which clears the flag.

// The density atlas: 4 columns x 3 rows of 128 x 128 cells, RGBA8, rows counted from the first uploaded row.
// Row 2 holds the generic cells of kinds 0 to 3 (column = kind) and row 1 column 0 the halo's, each channel
// one density slice through the volume; row 1 columns 1-3 hold the retail explosion frames 0-11 and row 0 the
// retail fire frames 0-15, four frames per cell in red, green, blue and alpha.
inline constexpr int kGR_VolumetricAtlasWidth = 512;
inline constexpr int kGR_VolumetricAtlasHeight = 384;
inline constexpr int kGR_VolumetricAtlasCell = 128;

// Where the program takes its inputs (-1: absent).
struct GR_VolumetricUniforms {
    int densityAtlasReady = -1;
    int targetSize = -1;
    int viewport = -1;
    int view = -1;
    int presentationScale = -1;
    int depthProjection = -1;
    int centerKind = -1;
    int radiusEmission = -1;
    int colorDensity = -1;
    int phaseSeed = -1;
    int flags = -1;
    int axisX = -1;
    int axisY = -1;
    int axisZ = -1;
};

struct GR_VolumetricState {
    unsigned program = 0;
    GR_VolumetricUniforms uniforms;
    unsigned framebuffer = 0;  // its colour attachment is the native colour texture
    unsigned vertexArray = 0;  // empty: the triangle's corners come from the vertex index
    unsigned densityAtlas = 0; // 0 while the procedural shapes stand alone
    bool ready = false;        // the program linked and its objects exist
    // Set when the pass will run this frame; GR_DrawVolumetricEffects clears it.
    bool frameFlag = false;
};

GR_VolumetricState& GR_Volumetric();

// Builds the program from GR_VolumetricSource() with its framebuffer and vertex array, and logs whether
// volumetric effects are enabled; a program that does not link is deleted and the pass stays off.
void GR_CreateVolumetricPass();

// Deletes the program, framebuffer, vertex array and atlas and clears the flags.
void GR_FreeVolumetricPass();

// The source the program is built from; it starts as the built-in one. A test may put another in (and the
// built-in one back) to see how start-up handles a program that does not build.
const char*& GR_VolumetricSource();
const char* GR_BuiltInVolumetricSource();

// Uses 512 x 384 RGBA8 pixels, rows in upload order, as the density atlas, replacing an earlier one. 1 when
// the atlas is in use; 0, with an earlier atlas kept, without the program, for null pixels, on a GL error or
// when the texture did not get the atlas's size. The active texture unit, its binding and the unpack
// alignment stay as they were.
int GR_SetVolumetricDensityAtlas(const std::uint8_t* pixels);

// Readies the pass for this frame: with the volumetric setting on, the program built and a native target that
// has a size, attaches the native colour texture to the pass's framebuffer and sets the frame flag when that
// is complete; the draw target is bound again afterwards. Returns the frame flag.
bool GR_BeginVolumetricFrame();

// Draws the frame's effects over the scene when the frame flag is set, count is above 0 and the projection
// distance is positive, and clears the flag. The fourth argument is not used. Resolves the MSAA target first,
// so the rest of the frame draws into the single-sample native target.
void GR_DrawVolumetricEffects(const GR_VolumetricEffect* effects, int count, float projectionDistance,
                              float unused, float timeSeconds);
