#pragma once

// Texel fetch of the PSX programs: PlayStation texture pages read straight from the GPU copy of VRAM (or from
// the alias texture), CLUT look-ups, the colour decode and the inclusive texture bounds. The including program
// defines PSX_PAGE_BITS (4, 8 or 16) before this source; everything else is the same for the three programs.
//
// A 16-bit colour travels as the pair (low byte / 255, high byte / 255), the form the VRAM texture stores; the
// pair (0, 0) is the PlayStation's transparent texel.
inline constexpr char kGR_PsxTexelGlsl[] = R"glsl(
uniform sampler2D s_texture;
uniform sampler2D s_rgLut;
uniform sampler2D s_aliasTexture;
uniform int textureFilterMode;
uniform int textureBlendMode;

const vec2 VRAM_TEXEL = vec2(1.0 / 1024.0, 1.0 / 512.0);
const vec2 ALIAS_TEXEL = vec2(1.0 / 1024.0, 1.0 / 1024.0);

// A decoded texel or a filtered sample: colour, alpha (1 opaque, about 0.5 for colours with bit 15) and the
// share of the footprint that is solid.
struct PSXTexel {
    vec3 rgb;
    float alpha;
    float coverage;
};

// Both VRAM and the alias texture are sampled without mip levels, so the level is given rather than derived:
// samples inside branches and after a discard stay defined.
vec2 vramAt(vec2 uv)
{
    return textureLod(s_texture, uv, 0.0).rg;
}

vec2 pageAt(vec2 texel)
{
    if (v_alias_page > 0.5) {
        return textureLod(s_aliasTexture, texel * ALIAS_TEXEL, 0.0).rg;
    }
    return vramAt(texel * VRAM_TEXEL);
}

// The 16-bit colour of the page's texel at tc (in texels of the page's format).
vec2 samplePSX(vec2 tc)
{
#if PSX_PAGE_BITS == 16
    return pageAt(tc + v_page_clut.xy);
#elif PSX_PAGE_BITS == 8
    // Two indices to a 16-bit texel, the low byte first.
    vec2 pair = pageAt(tc * vec2(0.5, 1.0) + v_page_clut.xy);
    float index = (int(mod(tc.x, 2.0)) == 0 ? pair.x : pair.y) * 255.0;
    return vramAt(v_page_clut.zw + vec2(index * VRAM_TEXEL.x, 0.0));
#else
    // Four indices to a 16-bit texel, the low nibble of the low byte first.
    vec2 pair = pageAt(tc * vec2(0.25, 1.0) + v_page_clut.xy);
    int k = int(fract(tc.x / 4.0 + 0.0001) * 4.0);
    float v = (k < 2 ? pair.x : pair.y) * 255.0 / 16.0;
    float high = floor(v + 0.001);
    float low = (v - high) * 16.0;
    float index = (k == 0 || k == 2) ? low : high;
    return vramAt(v_page_clut.zw + vec2(index * VRAM_TEXEL.x, 0.0));
#endif
}

bool transparentPSX(vec2 pair)
{
    return pair.x == 0.0 && pair.y == 0.0;
}

// The colour of a pair through the lookup texture, quantised to 5 bits per component. The lookup is read at
// the centre of the pair's texel: the texture repeats, so a position on a texel's edge could land in the
// column or row at the other end.
PSXTexel lut(vec2 pair)
{
    vec4 entry = textureLod(s_rgLut, (pair * 255.0 + 0.5) / 256.0, 0.0);
    PSXTexel texel;
    texel.rgb = floor(entry.rgb * 255.0 / 8.0 + 0.0001) * 8.0 / 255.0;
    // The lookup holds 128/255 for colours with bit 15 set: those are about half transparent.
    texel.alpha = 1.0 - entry.a;
    texel.coverage = transparentPSX(pair) ? 0.0 : 1.0;
    return texel;
}

// Every tap of every filter stays inside the primitive's inclusive texture bounds, so filtering never reaches a
// neighbouring tile of an atlas.
vec2 boundedPSX(vec2 p)
{
    return clamp(p, v_texbounds.xy, v_texbounds.zw);
}

// The texel whose centre is nearest to p; coverage 0 when it is transparent.
PSXTexel pointPSX(vec2 p)
{
    return lut(samplePSX(floor(boundedPSX(p) + 0.5)));
}

// The texel p lies in, as the console samples.
PSXTexel nearestPSX(vec2 p)
{
    return lut(samplePSX(boundedPSX(p)));
}
)glsl";
