#pragma once

// The fragment stage of the three PSX programs (4-bit, 8-bit and 16-bit pages) until their texel decoding and
// shading exist: the vertex colour alone, so that primitives show where they are drawn.
inline constexpr char kGR_PsxFragmentGlsl[] = R"glsl(
void main()
{
    fragColor = dither(v_color);
}
)glsl";
