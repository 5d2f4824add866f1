#pragma once

// Shading of the PSX programs: the console's texel x vertex / 128 modulation and 5-bit colour, a tone curve
// with a light dither for precise 3D surfaces, and 8-bit dithered colour for shallow untextured gradients.
inline constexpr char kGR_PsxShadeGlsl[] = R"glsl(
// An ordered 4 x 4 pattern (row by y, column by x) plus a little interleaved gradient noise, so neighbouring
// frames of the same surface do not line up into a visible grid.
const float SCENE_DITHER[16] = float[16](-4.0, 0.0, -3.0, 1.0,
                                         2.0, -2.0, 3.0, -1.0,
                                         -3.0, 1.0, -4.0, 0.0,
                                         3.0, -1.0, 2.0, -2.0);

float sceneDither(vec2 pixel)
{
    vec2 p = floor(pixel);
    int column = int(mod(p.x, 4.0));
    int row = int(mod(p.y, 4.0));
    return SCENE_DITHER[row * 4 + column] +
           1.5 * (fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715)))) - 0.5);
}

vec4 shadePSX(PSXTexel texel)
{
    bool textured = v_texcoord.z > 1.5;
    bool precise = abs(v_texcoord.w - 1.0) < 0.5;
    bool dithered = abs(v_texcoord.w - 2.0) < 0.5;
    float alpha = texel.alpha * v_color.a;
    float dither = sceneDither(gl_FragCoord.xy);

    // 0..255 per channel; a textured primitive's colour arrives doubled, so 127.5 brings back its byte.
    vec3 shade8 = textured ? floor(v_color.rgb * 127.5 + 0.0001) * texel.rgb * 255.0 / 128.0
                           : floor(v_color.rgb * 255.0 + 0.0001);

    if (precise && textureBlendMode <= 1) {
        vec3 tone = pow(clamp(shade8 / 255.0, 0.0, 1.0), vec3(1.14));
        tone = mix(tone, tone * tone * (3.0 - 2.0 * tone), 0.1);
        shade8 = tone * 255.0;
        shade8 += dither * 0.35 * smoothstep(0.0, 8.0, shade8) * (1.0 - smoothstep(247.0, 255.0, shade8));
    }

    if (dithered && !textured) {
        // Shallow Gouraud gradients (fog, frost) keep 8-bit colour, free of 5-bit banding.
        vec3 c = v_color.rgb * 255.0;
        vec3 lit = c + dither * 0.20 * smoothstep(0.0, 4.0, c) * (1.0 - smoothstep(251.0, 255.0, c));
        return vec4(clamp(lit / 255.0, 0.0, 1.0), alpha);
    }

    vec3 c5 = floor(clamp(shade8, 0.0, 255.0) / 8.0 + 0.0001);
    vec3 colour = (8.0 * c5 + floor(c5 / 4.0)) / 255.0;
    if (precise) {
        colour = mix(colour, clamp(shade8 / 255.0, 0.0, 1.0), 0.8);
    }
    return vec4(colour, alpha);
}
)glsl";
