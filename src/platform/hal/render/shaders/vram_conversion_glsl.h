#pragma once

// The conversion pass: rendered RGBA8 pixels drawn into a VRAM texture as VRAM texels. One triangle covers the
// viewport, which is the area's place in VRAM. The area's pixels lie at the source texture's origin, bottom row
// first, over sourceExtent of its normalised coordinates; each fragment samples its pixel at the pixel's
// centre and writes the texel GR_WriteRGBAIntoVRAM makes of it, as the VRAM textures store texels: the low
// and the high byte, each normalised as the driver normalises an unsigned byte (times 1/255).
//
// The arithmetic stays in floats, where every step is exact (the texel is an integer below 2^16): c >> 3 of a
// component c, sampled as c / 255, is floor(c / 8 + 1/16), whose margin of 1/16 outweighs any rounding of the
// sampler. A software rasteriser runs this per pixel on the CPU, where float steps cost less than integer
// conversions, and a sample at an interpolated coordinate less than a fetch at a computed one.
inline constexpr char kGR_VRAMConversionGlsl[] = R"glsl(
varying vec2 v_source;

#ifdef VERTEX
uniform vec2 sourceExtent;

void main()
{
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
    v_source = vec2(corner.x, 1.0 - corner.y) * sourceExtent;
}
#endif
#ifdef FRAGMENT
uniform sampler2D s_texture;

void main()
{
    vec3 five = floor(texture2D(s_texture, v_source).rgb * 31.875 + 0.0625);
    float texel = dot(five, vec3(1.0, 32.0, 1024.0));
    float high = floor(texel * (1.0 / 256.0));
    vec2 bytes = vec2(texel - high * 256.0, high + (texel > 0.0 ? 128.0 : 0.0));
    fragColor = vec4(bytes * (1.0 / 255.0), 0.0, 1.0);
}
#endif
)glsl";
