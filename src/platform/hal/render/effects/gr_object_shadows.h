#pragma once

#include <cstdint>
#include <type_traits>

// The entry points of object shadows. The world build's shadow pass would fill caster records over a caster
// vertex array for this layer to draw into its shadow mask; the feature is switched off in this system (the
// switch starts at 0 and is only ever written with 0), so the shadow pass submits nothing and the draw call
// returns without drawing.

// One shadow caster, in the camera space of the frame's look-at basis (right, up, forward), lengths / 128.
struct GR_ShadowCaster {
    std::int32_t firstPoint = 0; // index into the caster vertex array
    std::int32_t pointCount = 0; // three per triangle
    float centre[3] = {};        // relative to the camera eye
    float axisU[3] = {};         // the light frame; w is the light direction
    float axisV[3] = {};
    float axisW[3] = {};
    float halfExtent[3] = {}; // along u, v and w
    float range = 0.0f;
    float strength = 0.0f;
};
static_assert(sizeof(GR_ShadowCaster) == 76);
static_assert(std::is_trivially_copyable_v<GR_ShadowCaster>);

// The switch of object shadows, read by the world build's shadow pass and by GR_DrawObjectShadows.
extern std::uint8_t GR_ObjectShadowsEnabled;

// casterVertices holds vertexCount points of three floats (12 bytes each). Object shadows are disabled, so
// the call draws nothing and changes no GL state.
void GR_DrawObjectShadows(const float* casterVertices, int vertexCount, const GR_ShadowCaster* casters,
                          int casterCount, float projectionDistance);
