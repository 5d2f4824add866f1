#pragma once

#include <array>
#include <bit>
#include <cstdint>

// The geometry of presenting a frame: where in the window (or the render target) the picture goes, how 4:3
// content is scaled in adaptive-aspect mode, how many MSAA samples a driver can give, and the projection
// matrices of the primitive shaders. Pure functions of their arguments and the settings; no GL.

struct GR_Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const GR_Rect&, const GR_Rect&) = default;
};

struct GR_Scale {
    float x = 1.0f;
    float y = 1.0f;
    friend bool operator==(const GR_Scale&, const GR_Scale&) = default;
};

// A 4x4 matrix in GL's column-major order.
using GR_Matrix4 = std::array<float, 16>;

// The aspect of the picture the PlayStation draws.
inline constexpr float kGR_DisplayAspect = 1.3333334f;

// The area a picture of width x height goes to (each side taken as at least 1): in adaptive-aspect mode all of
// it, else the largest centred 4:3 rectangle.
GR_Rect GR_GetPresentationRect(int width, int height);

// The scale that keeps 4:3 content undistorted on a width x height area in adaptive-aspect mode; (1, 1)
// otherwise.
GR_Scale GR_GetAspectScale(int width, int height);
// The same for an adaptive-aspect setting given rather than read.
GR_Scale GR_GetAspectScale(int width, int height, bool adaptiveAspect);

// The MSAA sample count used for a request on a driver whose maximum is driverMaximum: 8, 4 or 2 when both
// reach it, else 0.
int GR_ClampMsaaSamples(int requested, int driverMaximum);

// The orthographic matrix of glOrtho's convention.
GR_Matrix4 GR_OrthoMatrix(float left, float right, float bottom, float top, float nearZ, float farZ);

// Projection3D maps a view depth z to clip depth zScale * z + zTranslation with w = z, so view depth 1/128
// lands on the near plane (stored depth 1) and about 1000 on the far plane (stored depth 0): the depth runs
// reversed. The shaders use only these two elements; the same pair is the volumetric pass's depth projection.
inline constexpr float kGR_DepthProjectionScale = std::bit_cast<float>(std::uint32_t{0xBF800083});
inline constexpr float kGR_DepthProjectionTranslation = std::bit_cast<float>(std::uint32_t{0x3C800042});

GR_Matrix4 GR_Projection3DMatrix();
