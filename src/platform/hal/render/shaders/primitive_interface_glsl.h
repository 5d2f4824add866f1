#pragma once

// What both stages of every primitive program share, and the fragment stage's default dither.

// The varyings from the shared vertex stage to the fragment stages. FLAT and varying come from the preludes.
//   v_texcoord   u and v in texels, the colour multiplier, the surface class (1 precise 3D vertex, 2 dithered
//                primitive, 0 other)
//   v_color      the vertex colour with the multiplier applied
//   v_page_clut  the texture page's origin in texels (VRAM or alias texture) and the CLUT's position in
//                normalised VRAM coordinates
//   v_alias_page 0 for a VRAM page, above 0 for a page of the alias texture
//   v_texbounds  the primitive's inclusive texture bounds (minimum u, v, maximum u, v)
inline constexpr char kGR_PrimitiveVaryingsGlsl[] = R"glsl(
varying vec4 v_texcoord;
varying vec4 v_color;
FLAT varying vec4 v_page_clut;
FLAT varying float v_alias_page;
FLAT varying vec4 v_texbounds;
)glsl";

// A fragment stage calls dither on its final colour; this one keeps the colour as it is.
inline constexpr char kGR_DefaultDitherGlsl[] = R"glsl(
vec4 dither(vec4 colour)
{
    return colour;
}
)glsl";
