/*
 * Works out on the CPU what the sky shows at a screen position. GR_SkyboxRayScale gives the spread
 * of the rays, GR_SkyboxDirection turns a point into a world direction, and that direction feeds
 * both the panorama coordinates and the fog amount. Check the view with GR_SkyboxViewDrawable
 * first, since the ray scale divides by the projection distance.
 */
#include "platform/hal/render/effects/gr_skybox_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Directions this far below the horizon (world y down) show nothing but the fog colour.
constexpr float kLowerHemisphereFog = 0.42f;
// The narrowest fog band, so that a band of 0 still divides.
constexpr float kNarrowestBand = 0.001f;

GR_Float3 normalised(const GR_Float3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

bool GR_SkyboxViewDrawable(const GR_MissionSkyboxParams& params) {
    return params.projectionDistance > 0 && params.screenWidth > 0 && params.screenHeight > 0;
}

GR_Float2 GR_SkyboxRayScale(const GR_MissionSkyboxParams& params, GR_Scale scale) {
    const float twiceDistance = 2.0f * static_cast<float>(params.projectionDistance);
    // With a width of 384, a distance of 320 and scale.x of 1, x is 384 / 640 = 0.6; a scale.x of
    // 0.75 widens it to 0.8.
    return {static_cast<float>(params.screenWidth) / (twiceDistance * scale.x),
            static_cast<float>(params.screenHeight) / (twiceDistance * scale.y)};
}

GR_Float3 GR_SkyboxDirection(const GR_MissionSkyboxParams& params, GR_Float2 rayScale, GR_Float2 ndc) {
    // ndc y points up, but the ray's y runs along the camera's down vector, hence the minus.
    const GR_Float3 ray = normalised({ndc.x * rayScale.x, -ndc.y * rayScale.y, 1.0f});
    const GR_Float3& r = params.right;
    const GR_Float3& d = params.down;
    const GR_Float3& f = params.forward;
    return normalised({r.x * ray.x + d.x * ray.y + f.x * ray.z, r.y * ray.x + d.y * ray.y + f.y * ray.z,
                       r.z * ray.x + d.z * ray.y + f.z * ray.z});
}

GR_Float2 GR_SkyboxPanoramaCoordinates(const GR_MissionSkyboxParams& params, const GR_Float3& direction) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    // Without an offset, a direction along +z has angle 0 and gives u = 0.5, and +x gives 0.75.
    // Subtracting the floor wraps negative sums into range as well.
    const float turns = std::atan2(direction.x, direction.z) / kTwoPi + 0.5f + params.longitudeOffset;
    return {turns - std::floor(turns),
            std::acos(std::clamp(-direction.y, -1.0f, 1.0f)) / std::numbers::pi_v<float>};
}

float GR_SkyboxFog(const GR_MissionSkyboxParams& params, const GR_Float3& direction) {
    const float band = std::max(params.horizonBand, kNarrowestBand);
    const float horizon = 1.0f - smoothstep(0.0f, band, std::fabs(direction.y));
    const float lower = smoothstep(0.0f, kLowerHemisphereFog, direction.y);
    // The larger value wins, so the lower fog still reaches 1 when horizonStrength is 0; at y =
    // 0.21 it is 0.5.
    return std::clamp(std::max(horizon * params.horizonStrength, lower), 0.0f, 1.0f);
}
