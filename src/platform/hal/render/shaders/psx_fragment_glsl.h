#pragma once

#include "platform/hal/render/shaders/glsl_join.h"
#include "platform/hal/render/shaders/psx_filter_glsl.h"
#include "platform/hal/render/shaders/psx_shade_glsl.h"
#include "platform/hal/render/shaders/psx_texel_glsl.h"

// The fragment stage of the three PSX programs: sample the page (nearest, or filtered with the point sample
// deciding the silhouette), shade like the console, and fade the edges of filtered blended primitives by how
// much of the footprint was solid. The programs differ only in the texel fetch of their page format.
inline constexpr char kGR_PsxMainGlsl[] = R"glsl(
void main()
{
    vec2 p = v_texcoord.xy;
    // Taken before anything can discard, so that every filter sees defined derivatives.
    vec2 dx = dFdx(p);
    vec2 dy = dFdy(p);
    bool opaqueSplit = textureBlendMode == 0;
#ifdef PSX_NEAREST_ONLY
    const bool filtered = false;
#else
    bool filtered = textureFilterMode != 0;
#endif

    PSXTexel texel;
    float coverage = 1.0;
    if (!filtered) {
        texel = nearestPSX(p);
        if (texel.coverage <= 0.0) {
            discard;
        }
    } else {
        if (textureFilterMode == 3) {
            texel = anisotropicPSX(p, dx, dy);
        } else if (textureFilterMode == 2) {
            texel = trilinearPSX(p, trilinearLodPSX(dx, dy));
        } else {
            texel = bilinearPSX(p);
        }
        PSXTexel point = pointPSX(p);
        if (opaqueSplit) {
            // The console's silhouette: the point sample decides what is drawn, and the filtered colour takes
            // over where the footprint is mostly solid.
            if (point.coverage <= 0.0) {
                discard;
            }
            float k = smoothstep(0.50, 0.75, texel.coverage);
            texel.rgb = mix(point.rgb, texel.rgb, k);
            texel.alpha = mix(point.alpha, texel.alpha, k);
        } else {
            coverage = smoothstep(0.015, 0.98, texel.coverage);
            if (coverage <= 0.0) {
                discard;
            }
        }
    }

    vec4 colour = shadePSX(texel);
    if (filtered && !opaqueSplit) {
        // The half mix fades through alpha alone; the additive modes have no alpha, so the colour fades too.
        colour.a *= coverage;
        if (textureBlendMode != 1) {
            colour.rgb *= coverage;
        }
    }
    fragColor = dither(colour);
}
)glsl";

// The page format's define comes first; the parts after it are the same in the three programs.
inline constexpr auto kGR_Psx4BitFragmentGlsl = GR_JoinGlsl(
    "#define PSX_PAGE_BITS 4\n", kGR_PsxTexelGlsl, kGR_PsxFilterGlsl, kGR_PsxShadeGlsl, kGR_PsxMainGlsl);
inline constexpr auto kGR_Psx8BitFragmentGlsl = GR_JoinGlsl(
    "#define PSX_PAGE_BITS 8\n", kGR_PsxTexelGlsl, kGR_PsxFilterGlsl, kGR_PsxShadeGlsl, kGR_PsxMainGlsl);
inline constexpr auto kGR_Psx16BitFragmentGlsl = GR_JoinGlsl(
    "#define PSX_PAGE_BITS 16\n", kGR_PsxTexelGlsl, kGR_PsxFilterGlsl, kGR_PsxShadeGlsl, kGR_PsxMainGlsl);

// The same programs for unfiltered splits, the filters left out at compile time. A software rasteriser runs
// both sides of a branch under a mask, so a program that only chooses its filter by uniform pays for the
// 16-tap area filter on every fragment even with filtering off.
inline constexpr auto kGR_Psx4BitNearestFragmentGlsl =
    GR_JoinGlsl("#define PSX_PAGE_BITS 4\n#define PSX_NEAREST_ONLY\n", kGR_PsxTexelGlsl, kGR_PsxFilterGlsl,
                kGR_PsxShadeGlsl, kGR_PsxMainGlsl);
inline constexpr auto kGR_Psx8BitNearestFragmentGlsl =
    GR_JoinGlsl("#define PSX_PAGE_BITS 8\n#define PSX_NEAREST_ONLY\n", kGR_PsxTexelGlsl, kGR_PsxFilterGlsl,
                kGR_PsxShadeGlsl, kGR_PsxMainGlsl);
inline constexpr auto kGR_Psx16BitNearestFragmentGlsl =
    GR_JoinGlsl("#define PSX_PAGE_BITS 16\n#define PSX_NEAREST_ONLY\n", kGR_PsxTexelGlsl, kGR_PsxFilterGlsl,
                kGR_PsxShadeGlsl, kGR_PsxMainGlsl);
