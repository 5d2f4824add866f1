/*
 * Computes the rectangle, scale, sample count and matrices used to draw and present a frame. Sizes
 * are raised to at least 1 before any division, so an area of 0 x 0 still gives a usable result.
 * The rectangle and the scale take turns at keeping 4:3: with adaptive aspect off the rectangle is
 * 4:3 and the scale is (1, 1), and with it on the rectangle is the whole area and the scale
 * squeezes the content instead.
 */
#include "platform/hal/render/gr_presentation.h"

#include "platform/hal/render/hal_render_settings.h"

#include <algorithm>
#include <cmath>

namespace {

// The horizontal field of the perspective matrix. The shaders take x and y from the 2D position, so only
// the matrix's look depends on it.
constexpr float kHalfFieldOfView = 0.46325f;

} // namespace

GR_Rect GR_GetPresentationRect(int width, int height) {
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    if (Hal_RenderSettings.adaptiveAspect) {
        return {0, 0, w, h};
    }
    // 64-bit products: a window can be any size the system allows.
    const std::int64_t w64 = w;
    const std::int64_t h64 = h;
    int fitWidth = w;
    int fitHeight = h;
    // True when the area is wider than 4:3, tested without division. 1920x1080 gives 4320 < 5760,
    // so the height decides: the width becomes 1440 and x becomes 240.
    if (4 * h64 < 3 * w64) {
        fitWidth = static_cast<int>(4 * h64 / 3);
    } else {
        fitHeight = static_cast<int>(3 * w64 / 4);
    }
    // Integer division can reach 0: a 1x1 area gives a height of 3 / 4 = 0, raised here to 1.
    fitWidth = std::max(fitWidth, 1);
    fitHeight = std::max(fitHeight, 1);
    return {(w - fitWidth) / 2, (h - fitHeight) / 2, fitWidth, fitHeight};
}

GR_Scale GR_GetAspectScale(int width, int height) {
    return GR_GetAspectScale(width, height, Hal_RenderSettings.adaptiveAspect);
}

GR_Scale GR_GetAspectScale(int width, int height, bool adaptiveAspect) {
    if (!adaptiveAspect) {
        return {};
    }
    const float aspect = static_cast<float>(std::max(width, 1)) / static_cast<float>(std::max(height, 1));
    // Only the longer side is squeezed: 1920x1080 has aspect 1.778, giving (0.75, 1).
    if (aspect > kGR_DisplayAspect) {
        return {kGR_DisplayAspect / aspect, 1.0f};
    }
    if (aspect < kGR_DisplayAspect) {
        return {1.0f, aspect / kGR_DisplayAspect};
    }
    return {};
}

int GR_ClampMsaaSamples(int requested, int driverMaximum) {
    for (const int samples : {8, 4, 2}) {
        if (requested >= samples && driverMaximum >= samples) {
            return samples;
        }
    }
    return 0;
}

GR_Matrix4 GR_OrthoMatrix(float left, float right, float bottom, float top, float nearZ, float farZ) {
    GR_Matrix4 m{};
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = 2.0f / (nearZ - farZ);
    m[12] = (right + left) / (left - right);
    m[13] = (top + bottom) / (bottom - top);
    m[14] = (nearZ + farZ) / (nearZ - farZ);
    m[15] = 1.0f;
    return m;
}

GR_Matrix4 GR_Projection3DMatrix() {
    const float cotangent = 1.0f / std::tan(kHalfFieldOfView);
    GR_Matrix4 m{};
    m[0] = cotangent;
    m[5] = cotangent;
    m[10] = kGR_DepthProjectionScale;
    m[11] = 1.0f; // w = view depth
    m[14] = kGR_DepthProjectionTranslation;
    return m;
}
