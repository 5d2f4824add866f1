#pragma once

// The filters of the PSX programs, on top of the texel fetch: edge-safe bilinear, the tile-safe trilinear and
// the two anisotropic variants. Every tap is clamped to the primitive's texture bounds. Taps combine
// premultiplied: a colour counts with coverage x palette alpha x weight, where the palette alpha is 1 for
// opaque splits and the texel's alpha for blended ones, so transparent and half-transparent texels never
// darken or bleed into their solid neighbours.
inline constexpr char kGR_PsxFilterGlsl[] = R"glsl(
struct PSXAccumulator {
    vec3 rgb;
    float alpha;
    float coverage;
    float weight;
};

PSXAccumulator emptyPSX()
{
    PSXAccumulator sum;
    sum.rgb = vec3(0.0);
    sum.alpha = 0.0;
    sum.coverage = 0.0;
    sum.weight = 0.0;
    return sum;
}

void accumulatePSX(inout PSXAccumulator sum, PSXTexel sample, float weight)
{
    float paletteAlpha = textureBlendMode == 0 ? 1.0 : sample.alpha;
    float share = sample.coverage * paletteAlpha * weight;
    sum.rgb += sample.rgb * share;
    sum.alpha += share;
    sum.coverage += sample.coverage * weight;
    sum.weight += weight;
}

PSXTexel resolvePSX(PSXAccumulator sum)
{
    PSXTexel result;
    result.rgb = sum.rgb / max(sum.alpha, 0.0001);
    result.alpha = sum.alpha / max(sum.coverage, 0.0001);
    result.coverage = sum.coverage / max(sum.weight, 0.0001);
    return result;
}

// Texel centres lie on whole coordinates here; a transparent tap gets no weight, and the coverage says how much
// of the footprint was solid.
PSXTexel bilinearPSX(vec2 p)
{
    vec2 q = boundedPSX(p);
    vec2 base = floor(q);
    vec2 f = q - base;
    PSXAccumulator sum = emptyPSX();
    accumulatePSX(sum, lut(samplePSX(boundedPSX(base))), (1.0 - f.x) * (1.0 - f.y));
    accumulatePSX(sum, lut(samplePSX(boundedPSX(base + vec2(1.0, 0.0)))), f.x * (1.0 - f.y));
    accumulatePSX(sum, lut(samplePSX(boundedPSX(base + vec2(0.0, 1.0)))), (1.0 - f.x) * f.y);
    accumulatePSX(sum, lut(samplePSX(boundedPSX(base + vec2(1.0, 1.0)))), f.x * f.y);
    return resolvePSX(sum);
}

// A level of the tile-safe pyramid without building one: the bilinear sample at level 0, else a centre tap and
// four diagonal taps spread with the level.
PSXTexel tileLevelPSX(vec2 p, float level)
{
    if (level < 0.001) {
        return bilinearPSX(p);
    }
    float s = exp2(level) * 0.25;
    PSXAccumulator sum = emptyPSX();
    accumulatePSX(sum, pointPSX(p), 4.0);
    accumulatePSX(sum, pointPSX(p + vec2(-s, -s)), 1.0);
    accumulatePSX(sum, pointPSX(p + vec2(s, -s)), 1.0);
    accumulatePSX(sum, pointPSX(p + vec2(-s, s)), 1.0);
    accumulatePSX(sum, pointPSX(p + vec2(s, s)), 1.0);
    return resolvePSX(sum);
}

PSXTexel trilinearPSX(vec2 p, float lod)
{
    float level = floor(lod);
    float f = lod - level;
    PSXTexel fine = tileLevelPSX(p, level);
    if (f <= 0.0) {
        return fine;
    }
    PSXAccumulator sum = emptyPSX();
    accumulatePSX(sum, fine, 1.0 - f);
    accumulatePSX(sum, tileLevelPSX(p, min(level + 1.0, 4.0)), f);
    return resolvePSX(sum);
}

// The level of detail of a footprint: how many texels one pixel step covers along its longer derivative.
float trilinearLodPSX(vec2 dx, vec2 dy)
{
    return clamp(log2(max(max(length(dx), length(dy)), 1.0)), 0.0, 4.0);
}

#ifdef TRILINEAR_FILTER
// Up to four trilinear samples along the footprint's longer derivative, at the level of its shorter one.
PSXTexel anisotropicPSX(vec2 p, vec2 dx, vec2 dy)
{
    float lx = length(dx);
    float ly = length(dy);
    vec2 axis = lx >= ly ? dx : dy;
    float major = max(lx, ly);
    if (major <= 1.0) {
        return bilinearPSX(p);
    }
    float minor = max(min(lx, ly), 1.0);
    float lanes = clamp(ceil(major / minor), 1.0, 4.0);
    float lod = clamp(log2(minor), 0.0, 4.0);
    PSXAccumulator sum = emptyPSX();
    for (int lane = 0; lane < 4; ++lane) {
        if (float(lane) < lanes) {
            accumulatePSX(sum, trilinearPSX(p + axis * ((float(lane) + 0.5) / lanes - 0.5), lod), 1.0);
        }
    }
    return resolvePSX(sum);
}
#else
// The bilinear centre sample, blended into an area filter of 16 bilinear taps over the footprint once the
// footprint's major axis passes about one texel.
PSXTexel anisotropicPSX(vec2 p, vec2 dx, vec2 dy)
{
    PSXTexel centre = bilinearPSX(p);
    // The derivative ellipse's covariance and the square root of its larger eigenvalue.
    float a = dx.x * dx.x + dy.x * dy.x;
    float b = dx.x * dx.y + dy.x * dy.y;
    float c = dx.y * dx.y + dy.y * dy.y;
    float major = sqrt(max(0.5 * (a + c) + sqrt(0.25 * (a - c) * (a - c) + b * b), 0.0));
    float blend = smoothstep(0.75, 1.25, major);
    if (blend <= 0.0) {
        return centre;
    }
    float scale = min(1.0, 16.0 / major);
    PSXAccumulator area = emptyPSX();
    for (int i = 0; i < 16; ++i) {
        // x evenly spread, y the bit-reversed sequence, so the 16 taps cover the footprint evenly.
        float y = float(i & 1) * 0.5 + float((i >> 1) & 1) * 0.25 + float((i >> 2) & 1) * 0.125 +
                  float((i >> 3) & 1) * 0.0625 + 1.0 / 32.0 - 0.5;
        vec2 offset = vec2((float(i) + 0.5) / 16.0 - 0.5, y);
        accumulatePSX(area, bilinearPSX(p + scale * (offset.x * dx + offset.y * dy)),
                      exp2(-4.0 * dot(offset, offset)));
    }
    PSXAccumulator sum = emptyPSX();
    accumulatePSX(sum, centre, 1.0 - blend);
    accumulatePSX(sum, resolvePSX(area), blend);
    return resolvePSX(sum);
}
#endif
)glsl";
