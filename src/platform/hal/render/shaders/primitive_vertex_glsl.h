#pragma once

// The vertex stage of every primitive program. The attributes are the vertex batch's layout (their locations
// are bound by the compiler); the varyings are declared before this source.
inline constexpr char kGR_PrimitiveVertexGlsl[] = R"glsl(
uniform mat4 Projection;
uniform mat4 Projection3D;
uniform vec2 PresentationScale;

attribute vec2 a_position;    // -0.5..0.5 across the target, y down
attribute vec2 a_page_clut;   // texture page (alias pages from 1024 up), CLUT field
attribute vec4 a_zw;          // view depth, above 0 for a precise 3D vertex
attribute vec4 a_texcoord;    // u, v, colour multiplier (1 untextured, 2 textured), dither flag
attribute vec4 a_color;       // normalised
attribute vec4 a_extra;       // texture-coordinate shift (0 or -1), presentation flag, precise-UV flag
attribute vec4 a_texbounds;
attribute vec2 a_precise_uv;  // u and v in texels, fractional for precise geometry

void main()
{
    bool precise = a_zw.y > 0.0;

    v_texcoord = a_texcoord;
    v_texcoord.w = precise ? 1.0 : 2.0 * a_texcoord.w;
    // Bilinear sprites sample half a texel in, so their edge texels are not blended with the ones beyond.
    v_texcoord.xy = a_precise_uv + 0.5 * a_extra.xy;

    v_texbounds = a_texbounds;
    // A textured primitive's neutral colour 128 becomes about 1.0.
    v_color = vec4(a_color.rgb * a_texcoord.z, a_color.a);

    // Pages below 1024 are VRAM pages (the tpage field: x in 64-texel steps in bits 0-3, y in 256-row steps in
    // bit 4); page 1024 x (n + 1) is page n of the alias texture, 16 pages of 64 x 256 texels to a row.
    float page = a_page_clut.x;
    v_alias_page = floor(page / 1024.0);
    float slot = v_alias_page < 0.5 ? mod(page, 32.0) : max(v_alias_page - 1.0, 0.0);
    vec2 origin = vec2(mod(slot, 16.0) * 64.0, floor(slot / 16.0) * 256.0);
    // The CLUT field holds x in 16-texel steps in bits 0-5 and the row in bits 6-14.
    float clut = a_page_clut.y;
    vec2 clutPosition = vec2(fract(clut / 64.0), floor(clut / 64.0) / 512.0);
    // Nudged off the texel edges, so that nearest sampling never rounds down a texel.
    v_page_clut = vec4(origin, clutPosition) + 0.00025;

    if (precise) {
        // x and y land where the 2D position says; depth and perspective-correct interpolation come from the
        // view depth.
        vec4 p = Projection3D * vec4(0.0, 0.0, a_zw.x, 1.0);
        gl_Position = vec4(2.0 * a_position.x * p.w, -2.0 * a_position.y * p.w, p.z, p.w);
    } else {
        gl_Position = Projection * vec4(a_position, 0.5, 1.0);
    }
    // Vertices with the presentation flag (full-area tiles) keep covering the whole target when adaptive aspect
    // shrinks everything else to 4:3.
    gl_Position.xy *= mix(PresentationScale, vec2(1.0), clamp(a_extra.z, 0.0, 1.0));
}
)glsl";
