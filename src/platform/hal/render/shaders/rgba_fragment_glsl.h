#pragma once

// The fragment stage of the RGBA program: native RGBA textures (the PC port's own images) and HD
// replacements. texelSize is one over the size, in VRAM texels, of the region the texture stands for, so
// texture coordinates in VRAM texels cover the whole image whatever its pixel size.
inline constexpr char kGR_RgbaFragmentGlsl[] = R"glsl(
uniform sampler2D s_texture;
uniform vec2 texelSize;

void main()
{
    vec4 texel = texture2D(s_texture, v_texcoord.xy * texelSize + 0.5 * texelSize);
    if (texel.a <= 0.0) {
        discard;
    }
    fragColor = dither(texel * v_color);
}
)glsl";
