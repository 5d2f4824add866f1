/*
 * Supplies the GLSL that turns one effect's uniforms into light or smoke along a pixel's view ray.
 * The main function moves the ray into a space where the ellipsoid is a unit sphere and solves a
 * quadratic for entry and exit; as the ray's z is 1, both are view depths that compare directly
 * with the scene's. Each sample then takes a procedural density for its kind and scales it by the
 * atlas, where a negative result means no shape is available and 0 means empty. Atlas cells, flag
 * bits, kind numbers and uniform names must agree with the C++ side, which looks the uniforms up
 * by name.
 */
#pragma once

#include "platform/hal/render/effects/full_screen_triangle_glsl.h"
#include "platform/hal/render/shaders/glsl_join.h"

// The volumetric pass's program: one triangle covers the viewport and the scissor box limits it to one
// effect's screen rectangle. Each fragment casts its view ray through the PSX screen (view x right, y down, z
// depth), clips it to the effect's ellipsoid and to the scene depth, and shades the segment by the effect's
// kind: halos glow without a march, fires (12 samples), flame jets, explosions (6 each) and the two smokes
// (8) march front to back. Emissive kinds write alpha 0 and are added; smoke writes premultiplied colour and
// opacity and is blended over the scene.
//
// The procedural shapes are this program's own; their tuning constants sit at the top of each branch. Local
// coordinates run -1..1 across the ellipsoid; local y = +1 is the base of a flame and -1 its tip.
inline constexpr char kGR_VolumetricFragmentGlsl[] = R"glsl(
#ifdef FRAGMENT
uniform sampler2D u_scene_depth;
uniform sampler2D u_density_atlas;
uniform int u_density_atlas_ready;
uniform vec2 u_target_size;
uniform vec4 u_viewport;
uniform vec4 u_view;               // PSX screen width, height, projection distance, time in seconds
uniform vec2 u_presentation_scale;
uniform vec2 u_depth_projection;   // ndc depth = x + y / view depth
uniform vec4 u_center_kind;
uniform vec4 u_radius_emission;
uniform vec4 u_color_density;
uniform vec2 u_phase_seed;
uniform int u_flags;
uniform vec3 u_axis_x;
uniform vec3 u_axis_y;
uniform vec3 u_axis_z;

const float kNear = 0.25;
const float kFar = 1000.0;
const float kPi = 3.14159265;

// Value noise on a lattice of hashed corners.
float hash13(vec3 p)
{
    p = fract(p * 0.1031);
    p += dot(p, p.zyx + 31.32);
    return fract((p.x + p.y) * p.z);
}

float noise3(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = mix(hash13(i), hash13(i + vec3(1.0, 0.0, 0.0)), f.x);
    float b = mix(hash13(i + vec3(0.0, 1.0, 0.0)), hash13(i + vec3(1.0, 1.0, 0.0)), f.x);
    float c = mix(hash13(i + vec3(0.0, 0.0, 1.0)), hash13(i + vec3(1.0, 0.0, 1.0)), f.x);
    float d = mix(hash13(i + vec3(0.0, 1.0, 1.0)), hash13(i + vec3(1.0, 1.0, 1.0)), f.x);
    return mix(mix(a, b, f.y), mix(c, d, f.y), f.z);
}

float channelOf(vec4 texel, float index)
{
    return index < 0.5 ? texel.r : (index < 1.5 ? texel.g : (index < 2.5 ? texel.b : texel.a));
}

// Where a local point falls on a cell, 0..1 from its top left; outside 0..1 when it misses the cell.
vec2 cellCoordinates(vec3 p)
{
    return vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
}

bool insideCell(vec2 uv)
{
    return all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
}

// The atlas texel of a cell (column, row counted from the first uploaded row) at uv, inset from the cell's
// border.
vec4 cellTexel(vec2 cell, vec2 uv, float inset)
{
    vec2 inCell = mix(vec2(inset), vec2(1.0 - inset), uv);
    return texture2D(u_density_atlas, (cell + inCell) / vec2(4.0, 3.0));
}

// The authored density of a kind's cell at a local point: four slices through the volume (local z -0.75 to
// 0.75) in red, green, blue and alpha, blended between. Negative when there is no atlas.
float atlasDensity(vec3 p, float kind, float seed)
{
    if (u_density_atlas_ready == 0) {
        return -1.0;
    }
    if (kind < 3.5 && mod(floor(seed), 2.0) > 0.5) {
        p.x = -p.x;
    }
    vec2 uv = cellCoordinates(p);
    if (!insideCell(uv)) {
        return 0.0;
    }
    vec2 cell = kind > 3.5 ? vec2(0.0, 1.0) : vec2(kind, 2.0);
    vec4 texel = cellTexel(cell, uv, 0.02);
    float slice = clamp((p.z + 0.75) * 2.0, 0.0, 3.0);
    float lower = floor(slice);
    return mix(channelOf(texel, lower), channelOf(texel, min(lower + 1.0, 3.0)), slice - lower);
}

// The retail frame a fire takes its shape from, with flag 8 (explosion frames 0-11: row 1, columns 1-3) or
// flag 16 (fire frames 0-15: row 0, columns 0-3); four frames per cell in its channels. Negative when the fire
// has no such flag or there is no atlas.
float retailFrameDensity(vec3 p, float life, float seed)
{
    bool explosion = (u_flags & 8) != 0;
    bool fire = (u_flags & 16) != 0;
    if (u_density_atlas_ready == 0 || !(explosion || fire)) {
        return -1.0;
    }
    if (mod(floor(seed), 2.0) > 0.5) {
        p.x = -p.x;
    }
    vec2 uv = cellCoordinates(p);
    if (!insideCell(uv)) {
        return 0.0;
    }
    float count = explosion ? 12.0 : 16.0;
    float frame = clamp(floor(life * count + 0.001), 0.0, count - 1.0);
    float column = floor(frame / 4.0);
    vec2 cell = explosion ? vec2(1.0 + column, 1.0) : vec2(column, 0.0);
    return channelOf(cellTexel(cell, uv, 0.00390625), frame - column * 4.0);
}

// The ray's view depth where it meets the scene.
float sceneDepth()
{
    float stored = texture2D(u_scene_depth, gl_FragCoord.xy / u_target_size).r;
    float denominator = (2.0 * stored - 1.0) - u_depth_projection.x;
    if (abs(denominator) < 0.000001) {
        return kFar;
    }
    return clamp(u_depth_projection.y / denominator, kNear, kFar);
}

// The fire's heat ramp: dark red, orange, pale yellow.
vec3 fireColour(float heat)
{
    vec3 c = mix(vec3(0.30, 0.02, 0.0), vec3(1.0, 0.42, 0.05), smoothstep(0.0, 0.5, heat));
    return mix(c, vec3(1.0, 0.92, 0.62), smoothstep(0.45, 1.0, heat));
}

// A soft blob of the given radius around a centre.
float blob(vec3 p, vec3 centre, float radius)
{
    vec3 d = (p - centre) / radius;
    return exp(-dot(d, d) * 2.0);
}

// Fire: a turbulent bed and four tongues of their own reach, width, sway and pulse, with three parcels rising
// through the volume. Returns the density; heat comes back through the second argument.
float fireDensity(vec3 p, float time, float seed, out float heat)
{
    float flow = time * 4.8;
    float shimmer = time * 13.33;
    float h = clamp((1.0 - p.y) * 0.5, 0.0, 1.0); // 0 at the base, 1 at the tip
    float turbulence = noise3(vec3(p.x * 3.0, p.y * 3.0 - flow, p.z * 3.0 + seed));

    float bed = smoothstep(0.42, 0.0, h) * smoothstep(1.0, 0.35, length(p.xz)) * (0.65 + 0.35 * turbulence);

    const vec4 reachLow = vec4(0.72, 0.53, 0.60, 0.44);
    const vec4 reachHigh = vec4(0.99, 0.88, 0.94, 0.82);
    const vec4 widths = vec4(0.46, 0.34, 0.38, 0.30);
    const vec4 offsets = vec4(-0.08, 0.30, -0.34, 0.12);
    float tongues = 0.0;
    for (int i = 0; i < 4; ++i) {
        float fi = float(i);
        float reach = mix(reachLow[i], reachHigh[i], noise3(vec3(fi * 7.1 + seed, flow * 0.21, 0.5)));
        float sway = sin(flow * (0.9 + 0.23 * fi) + fi * 1.7 + seed) * 0.18 * h;
        float pulse = 0.8 + 0.2 * sin(shimmer * (0.7 + 0.11 * fi) + fi * 2.3);
        float width = widths[i] * (1.0 - 0.75 * h / max(reach, 0.001)) * pulse;
        float across = length(vec2(p.x - offsets[i] - sway, p.z * 0.8));
        float tongue = smoothstep(max(width, 0.02), 0.0, across) * (1.0 - smoothstep(reach * 0.7, reach, h));
        tongues = max(tongues, tongue);
    }

    float parcels = 0.0;
    for (int i = 0; i < 3; ++i) {
        float fi = float(i);
        float rise = fract(time * 0.55 + fi / 3.0 + seed * 0.37);
        vec3 centre = vec3(sin(fi * 2.1 + seed) * 0.25, 1.0 - 2.0 * rise * 0.9, cos(fi * 1.3 + seed) * 0.2);
        parcels = max(parcels, blob(p, centre, 0.32 * (1.0 - 0.6 * rise)) * (1.0 - rise));
    }

    float density = max(bed, max(tongues * (0.7 + 0.3 * turbulence), parcels * 0.8));
    heat = clamp(density * (1.15 - 0.75 * h), 0.0, 1.0);
    return density;
}

// Flame jet: a column narrowing from width 0.96 at the base to 0.28 at the tip, with two rising lobes.
float jetDensity(vec3 p, float time, float seed, out float temperature)
{
    float h = clamp((1.0 - p.y) * 0.5, 0.0, 1.0);
    float width = mix(0.96, 0.28, h);
    float across = length(p.xz) / width;
    float column = smoothstep(1.0, 0.2, across) * smoothstep(1.0, 0.8, h);
    float lifeA = fract(time * 0.18 + seed * 0.13);
    float lifeB = fract(time * 0.16 + 0.5 + seed * 0.29);
    float lobes = max(blob(p, vec3(0.0, 1.0 - 2.0 * lifeA, 0.0), 0.45) * (1.0 - lifeA),
                      blob(p, vec3(0.0, 1.0 - 2.0 * lifeB, 0.0), 0.40) * (1.0 - lifeB));
    float density = max(column * (0.75 + 0.25 * noise3(vec3(p * 4.0) - vec3(0.0, time * 6.0, 0.0))), lobes);
    temperature = clamp((1.0 - across) * (1.1 - 0.8 * h), 0.0, 1.0);
    return density;
}

vec3 jetColour(float temperature)
{
    vec3 c = mix(vec3(0.55, 0.015, 0.001), vec3(1.0, 0.20, 0.01), smoothstep(0.0, 0.35, temperature));
    c = mix(c, vec3(1.0, 0.78, 0.18), smoothstep(0.3, 0.7, temperature));
    return mix(c, vec3(1.0, 0.98, 0.82), smoothstep(0.65, 1.0, temperature));
}

// Explosion: a shell that grows from 0.28 to 0.82 over the life, a core fading out between life 0.35 and
// 0.85, and two burst lobes along a direction from the seed.
float explosionDensity(vec3 p, float life, float seed)
{
    float r = length(p);
    float shellRadius = mix(0.28, 0.82, smoothstep(0.0, 1.0, life));
    float shell = exp(-pow((r - shellRadius) / 0.14, 2.0));
    float core = (1.0 - smoothstep(0.35, 0.85, life)) * exp(-r * r * 6.0);
    float angle = seed * 2.39996;
    vec3 direction = normalize(vec3(cos(angle), sin(angle * 1.7) * 0.6, sin(angle)));
    float lobes = max(blob(p, direction * shellRadius * 0.8, 0.30), blob(p, -direction * shellRadius * 0.7, 0.26));
    return max(max(shell, core), lobes * (1.0 - 0.5 * life));
}

// Smoke: a cluster of three lobes drifting with the flow.
float smokeBody(vec3 p, float time, float seed, float flowSpeed)
{
    float drift = time * flowSpeed;
    vec3 q = p + vec3(0.0, drift, 0.0);
    float lobes = max(blob(p, vec3(-0.30, 0.15, 0.05), 0.55),
                      max(blob(p, vec3(0.28, 0.25, -0.10), 0.50), blob(p, vec3(0.05, -0.30, 0.10), 0.58)));
    float detail = noise3(q * 2.6 + seed) * 0.6 + noise3(q * 5.3 - seed) * 0.4;
    float edge = 1.0 - smoothstep(0.55, 1.0, dot(p, p));
    return lobes * edge * (0.55 + 0.9 * detail);
}

void main()
{
    vec2 ndc = 2.0 * (gl_FragCoord.xy - u_viewport.xy) / max(u_viewport.zw, vec2(1.0)) - 1.0;
    vec3 ray = vec3(ndc.x * u_view.x / (2.0 * u_view.z * u_presentation_scale.x),
                    -ndc.y * u_view.y / (2.0 * u_view.z * u_presentation_scale.y), 1.0);

    vec3 centre = u_center_kind.xyz;
    float kind = u_center_kind.w;
    vec3 radius = u_radius_emission.xyz;
    float emission = u_radius_emission.w;
    mat3 toLocal = transpose(mat3(u_axis_x, u_axis_y, u_axis_z));

    // The ray in the ellipsoid's unit-sphere space; its parameter is the view depth, as ray.z is 1.
    vec3 origin = (toLocal * -centre) / radius;
    vec3 direction = (toLocal * ray) / radius;
    float a = dot(direction, direction);
    float b = dot(origin, direction);
    float c = dot(origin, origin) - 1.0;
    float discriminant = b * b - a * c;
    if (discriminant <= 0.0) {
        discard;
    }
    float root = sqrt(discriminant);
    float firstHit = (-b - root) / a;
    float secondHit = (-b + root) / a;

    float depthExtent = dot(abs(vec3(u_axis_x.z, u_axis_y.z, u_axis_z.z)), radius);
    bool halo = kind > 3.5;
    float bias = halo ? 0.35 * depthExtent : 0.0;
    float scene = sceneDepth();
    float start = max(firstHit, kNear);
    float end = min(secondHit, scene + bias - 0.002);
    if (end <= start) {
        discard;
    }

    float time = u_view.w + u_phase_seed.y * 0.0007;
    float life = clamp(u_phase_seed.x, 0.0, 1.0);
    float seed = u_phase_seed.y;
    vec3 tint = max(u_color_density.rgb, vec3(0.0));
    float density = u_color_density.a;
    float softWidth = clamp(0.35 * depthExtent, 0.02, 0.50);

    if (halo) {
        // The point of the segment nearest the centre carries the glow; the visible share of the chord fades it
        // where the scene cuts the halo.
        float nearest = clamp(-b / a, start, end);
        vec3 p = origin + direction * nearest;
        float r2 = dot(p, p);
        float corona = 0.62 * exp(-r2 * 3.2) + 0.38 * exp(-r2 * 11.0);
        corona *= mix(0.45, 1.0, smoothstep(0.0, 0.18, r2));
        float shape = atlasDensity(p, kind, seed);
        if (shape >= 0.0) {
            corona *= mix(0.35, 1.0, shape);
        }
        float hot = exp(-r2 * 60.0);
        vec3 hotColour = mix(tint, vec3(1.0, 0.95, 0.76), 0.72);
        float visible = clamp((end - start) / max(secondHit - firstHit, 0.0001), 0.0, 1.0);
        vec3 radiance = (hotColour * hot * 1.4 + tint * corona * density) * visible;
        fragColor = vec4(radiance * max(emission, 1.0), 0.0);
        return;
    }

    bool smoke = kind > 1.5;
    bool jet = kind < 0.5 && (u_flags & 2) != 0;
    int samples = smoke ? 8 : (kind < 0.5 && !jet ? 12 : 6);
    float step = (end - start) / float(samples);
    // Local units per view-depth unit, so that densities are per unit of the effect's own size.
    float localStep = step * sqrt(a);

    vec3 radiance = vec3(0.0);
    float opacity = 0.0;
    vec3 neutral = kind < 2.5 ? vec3(0.075 + 0.14 * dot(tint, vec3(0.299, 0.587, 0.114))) : vec3(0.62, 0.67, 0.70);
    vec3 smokeTint = mix(neutral, tint * (kind < 2.5 ? 0.34 : 0.78), 0.66);
    float attenuation = kind < 2.5 ? 0.72 : 0.42;
    float flowSpeed = kind < 2.5 ? 0.12 : 0.025;

    for (int i = 0; i < 12; ++i) {
        if (i >= samples) {
            break;
        }
        float t = start + (float(i) + 0.5) * step;
        vec3 p = origin + direction * t;
        float sceneFade = clamp((scene - t) / softWidth, 0.0, 1.0);
        if (smoke) {
            float body = smokeBody(p, time, seed, flowSpeed);
            float shaped = atlasDensity(p, kind, seed);
            if (shaped >= 0.0) {
                body *= mix(0.4, 1.0, shaped);
            }
            float alpha = 1.0 - exp(-density * localStep * body * attenuation * sceneFade * 4.0);
            vec3 colour = smokeTint * mix(0.85, 1.2, clamp(p.y * 0.5 + 0.5, 0.0, 1.0));
            radiance += (1.0 - opacity) * alpha * colour;
            opacity += (1.0 - opacity) * alpha;
        } else if (jet) {
            float temperature;
            float d = jetDensity(p, time, seed, temperature);
            radiance += mix(jetColour(temperature), tint, 0.64) * d * density * localStep * sceneFade;
        } else if (kind < 0.5) {
            float heat;
            float d = fireDensity(p, time, seed, heat);
            float frame = retailFrameDensity(p, life, seed);
            if (frame >= 0.0) {
                d *= frame;
            } else {
                float shaped = atlasDensity(p, kind, seed);
                if (shaped >= 0.0) {
                    d *= mix(0.3, 1.0, shaped);
                }
            }
            radiance += mix(fireColour(heat), fireColour(heat) * tint, 0.35) * d * density * localStep * sceneFade;
        } else {
            float d = explosionDensity(p, life, seed);
            float cooling = clamp(life * 0.7 + length(p) * 0.45, 0.0, 1.0);
            vec3 colour = mix(mix(vec3(1.0, 0.98, 0.78), vec3(1.0, 0.22, 0.012), cooling), tint, 0.62);
            float shaped = atlasDensity(p, kind, seed);
            if (shaped >= 0.0) {
                d *= mix(0.3, 1.0, shaped);
            }
            radiance += colour * d * density * localStep * sceneFade;
        }
    }

    if (smoke) {
        float cap = kind < 2.5 ? 0.58 : 0.24;
        if (opacity > cap) {
            radiance *= cap / opacity;
            opacity = cap;
        }
        fragColor = vec4(radiance, opacity);
    } else if (kind < 0.5 && !jet) {
        fragColor = vec4(radiance * emission * 1.70, 0.0);
    } else {
        fragColor = vec4(radiance * emission, 0.0);
    }
}
#endif
)glsl";

// Joined at compile time into static storage, so the pass can keep a bare pointer to it. The
// fragment text writes fragColor without declaring it, so the declaration must come from text
// placed ahead of it. When editing, keep the march loop's bound of 12 no lower than the largest
// sample count. As a check on frame picking, an explosion-shaped fire at life 0.5 takes frame
// floor(0.5 * 12 + 0.001) = 6, so column 1, cell (2, 1) and channel 6 - 4 = 2, blue. Dark smoke
// that reaches opacity 0.8 is capped at 0.58, its colour scaled by 0.725 to stay premultiplied.
inline constexpr auto kGR_VolumetricGlsl =
    GR_JoinGlsl(kGR_FullScreenTriangleGlsl, kGR_VolumetricFragmentGlsl);
