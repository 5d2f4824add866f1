#pragma once

#include "platform/hal/render/effects/gr_volumetric_effect.h"
#include "platform/hal/render/gr_presentation.h"

#include <cstdint>
#include <type_traits>

// What the mission skybox pass makes of a pixel: the world direction of its view ray, where that direction
// falls on an equirectangular 2:1 panorama, and how far it fades into the fog colour. The world's y axis
// points down, so a direction with y above 0 looks downward. The pass's program computes the same per pixel;
// these are its formulas on the CPU. Pure functions; no GL.

// The view of one frame as the sky loader passes it.
struct GR_MissionSkyboxParams {
    GR_Float3 right;                     // the camera's right vector in world space
    GR_Float3 down;                      // its down vector
    GR_Float3 forward;                   // its forward vector
    std::int32_t projectionDistance = 0; // the PSX projection distance; must be above 0
    // The PSX screen the projection distance refers to (384 x 240 in gameplay); both must be above 0.
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    GR_Float3 horizonColour;      // the far fog colour, 0..1
    float longitudeOffset = 0.0f; // added to the panorama's u, in turns
    GR_Float3 tint;               // the sky is multiplied by tint x exposure
    float exposure = 0.0f;
    float horizonBand = 0.0f;     // half-height of the fog band around the horizon, in units of direction y
    float horizonStrength = 0.0f; // how much of the fog colour the band reaches, 0..1
};
static_assert(sizeof(GR_MissionSkyboxParams) == 88); // 22 four-byte values
static_assert(std::is_trivially_copyable_v<GR_MissionSkyboxParams>);

struct GR_Float2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const GR_Float2&, const GR_Float2&) = default;
};

// Whether params describe a view the pass can draw: a positive projection distance and screen size.
bool GR_SkyboxViewDrawable(const GR_MissionSkyboxParams& params);

// The camera ray's x and y per unit of normalised device coordinate, for the adaptive-aspect scale: the
// screen over twice the projection distance, widened where the scale narrows the 4:3 picture.
GR_Float2 GR_SkyboxRayScale(const GR_MissionSkyboxParams& params, GR_Scale scale);

// The unit world direction of the view ray through normalised device coordinates ndc (-1..1, y up).
GR_Float3 GR_SkyboxDirection(const GR_MissionSkyboxParams& params, GR_Float2 rayScale, GR_Float2 ndc);

// Where a direction falls on the panorama: u in 0..1 around the vertical axis from the longitude offset, v
// from 0 straight up to 1 straight down (v = 0 is the panorama's first row).
GR_Float2 GR_SkyboxPanoramaCoordinates(const GR_MissionSkyboxParams& params, const GR_Float3& direction);

// How much of the horizon colour replaces the sky in a direction, 0..1: the band around the horizon reaches
// the horizon strength, and everything from 0.42 below the horizon is pure fog.
float GR_SkyboxFog(const GR_MissionSkyboxParams& params, const GR_Float3& direction);
