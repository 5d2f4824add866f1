#pragma once

#include <cstdint>

// The GL state that the renderer and the native draw code of other subsystems share through one context, kept
// in a cache so that every setter calls GL only when the wanted state differs from the cached one. An entry
// of -1 (NaN for the polygon offset, where -1 is a value in use) is unknown: the next setter issues its GL
// call whatever the value.
//
// Rule for direct GL users: code outside these setters that changes one of the cached GL states writes the new
// value into its entry, or sets the entry to -1. Main thread only; the cache is right only because a single
// thread owns the GL context.

// The depth runs reversed: stored depth is 1 at the near plane and 0 at the far plane, so a surface in front
// passes GREATER, and a test that does not write uses GEQUAL so that a primitive can draw over an equal depth.
inline constexpr int kGR_DepthGreater = 0x0204;      // GL_GREATER
inline constexpr int kGR_DepthGreaterEqual = 0x0206; // GL_GEQUAL

enum class GR_DepthPrepassPhase : int {
    Off = 0,
    DepthOnly = 1,  // the depth-only pass of a prepass is running
    ColourPass = 2, // colour against the prepass depth
};

struct GR_StateCache {
    int depthFunction = kGR_DepthGreaterEqual;
    int depthTest = 0;
    int depthWrite = 1;
    int depthPrepass = 0; // a GR_DepthPrepassPhase
    int blendMode = 0;    // 0..4, as a split's
    // Whether depth-capable triangles of splits are depth-tested (GR_EnableDepthTest).
    int nativeDepth = 0;
    std::int64_t boundTexture = -1; // unit 0
    std::int64_t program = -1;
    // The program for which textureBlendMode was last set, and the value set.
    std::int64_t blendUniformProgram = -1;
    int blendUniformValue = -1;
    int stencilMode = -1; // of the last split drawn
    int scissorTest = 0;
    float polygonOffsetFactor = 0.0f;
    float polygonOffsetUnits = 0.0f;
    // Set while the render pass order owns the stencil: split stencil modes and polygon offsets are left alone.
    bool stencilOverride = false;
};

GR_StateCache& GR_State();

// The cache as GR_InitialisePSX leaves GL: GEQUAL, test off, writes on, blending off, nothing bound.
void GR_ResetStateCache();

// Depth test and writes for a draw. Outside a prepass a test that writes uses GREATER and one that does not
// GEQUAL; during the depth-only pass every draw is tested with GREATER and writes, during the colour pass every
// draw is tested with GEQUAL and writes nothing.
void GR_SetDepthState(bool test, bool write);

// Native depth use on or off, then the depth state of a draw that tests and writes.
void GR_EnableDepthTest(bool on);

// Blending for a split's blend mode: 0 off, 1 the PlayStation half mix (from the texel alpha), 2 add,
// 3 subtract (destination - source), 4 the quarter add (destination + source / 4, through the blend colour).
// Other values change nothing.
void GR_SetBlendMode(int mode);

// The polygon offset for filled polygons; (0, 0) switches it off. Ignored while the stencil override is set.
void GR_SetPolygonOffset(float factor, float units);

// The scissor test, switched only when it differs from the cache.
void GR_SetScissorTest(bool on);

// Switches the scissor test off for a whole-target copy and back on afterwards when it was on. It asks GL, not
// the cache, since copies run after code of any kind; the cache then holds what GL holds.
class GR_ScissorPause {
public:
    GR_ScissorPause();
    ~GR_ScissorPause();
    GR_ScissorPause(const GR_ScissorPause&) = delete;
    GR_ScissorPause& operator=(const GR_ScissorPause&) = delete;

private:
    bool wasOn_;
};
