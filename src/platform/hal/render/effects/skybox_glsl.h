#pragma once

#include "platform/hal/render/effects/full_screen_triangle_glsl.h"
#include "platform/hal/render/shaders/glsl_join.h"

// The mission skybox pass's program: one triangle covers the viewport; each fragment turns its view ray into
// a world direction (y down), looks the equirectangular panorama up at that direction and fades it into the
// fog colour around and below the horizon, as GR_SkyboxDirection, GR_SkyboxPanoramaCoordinates and
// GR_SkyboxFog do on the CPU.
//
// The panorama is sampled with explicit derivatives whose u part is folded to the shorter way round, so the
// jump of u from 1 to 0 at the seam does not look like a whole panorama per pixel and pick the coarsest mip
// level there.
inline constexpr char kGR_SkyboxFragmentGlsl[] = R"glsl(
#ifdef FRAGMENT
uniform sampler2D u_sky;
uniform vec4 u_viewport;
uniform vec2 u_ray_scale;
uniform vec3 u_right;
uniform vec3 u_down;
uniform vec3 u_forward;
uniform vec4 u_tint_exposure;
uniform vec4 u_horizon;       // fog colour, horizon strength
uniform vec2 u_horizon_shape; // horizon band, longitude offset

const float kPi = 3.14159265;

void main()
{
    vec2 ndc = 2.0 * (gl_FragCoord.xy - u_viewport.xy) / max(u_viewport.zw, vec2(1.0)) - 1.0;
    vec3 ray = normalize(vec3(ndc.x * u_ray_scale.x, -ndc.y * u_ray_scale.y, 1.0));
    vec3 d = normalize(u_right * ray.x + u_down * ray.y + u_forward * ray.z);

    vec2 uv = vec2(fract(atan(d.x, d.z) / (2.0 * kPi) + 0.5 + u_horizon_shape.y),
                   acos(clamp(-d.y, -1.0, 1.0)) / kPi);
    vec2 du = dFdx(uv);
    vec2 dv = dFdy(uv);
    du.x -= floor(du.x + 0.5);
    dv.x -= floor(dv.x + 0.5);
    vec3 sky = textureGrad(u_sky, uv, du, dv).rgb * u_tint_exposure.rgb * u_tint_exposure.a;

    float band = max(u_horizon_shape.x, 0.001);
    float horizon = 1.0 - smoothstep(0.0, band, abs(d.y));
    float lower = smoothstep(0.0, 0.42, d.y);
    float fog = clamp(max(horizon * u_horizon.a, lower), 0.0, 1.0);
    fragColor = vec4(mix(sky, u_horizon.rgb, fog), 1.0);
}
#endif
)glsl";

inline constexpr auto kGR_SkyboxGlsl = GR_JoinGlsl(kGR_FullScreenTriangleGlsl, kGR_SkyboxFragmentGlsl);
