/*
 * Assembles four complete GLSL sources at compile time, each holding both shader stages, with
 * VERTEX selecting the one that is compiled. Data moves between the passes through textures: an
 * edge pass writes two edge flags, the weights pass reads them as u_edges and writes four blend
 * weights, and the neighbourhood pass applies those to the colour image through u_blend. Either
 * edge pass can feed the weights pass, because both write the same channels.
 */
#pragma once

#include "platform/hal/render/shaders/glsl_join.h"
#include "platform/hal/render/smaa/generator/smaa_layout.h"
#include "platform/hal/render/smaa/smaa_library_glsl.h"

// The four SMAA pass programs: the configuration, the table layout, the library and a pass source each. Every
// pass draws one triangle over the unit square from the vertex index; its texture coordinate is
// u_source_rect.xy + corner x u_source_rect.zw, so the pass covers the presentation rectangle of a target
// whose texel size and size u_metrics gives.

// SMAA 1x at the Ultra preset, with colour edges under depth predication.
inline constexpr char kGR_SMAAConfigurationGlsl[] = R"glsl(
#define SMAA_GLSL_3 1
#define SMAA_PRESET_ULTRA 1
#define SMAA_PREDICATION 1
#define SMAA_PREDICATION_THRESHOLD 0.002
#define SMAA_PREDICATION_SCALE 1.0
#define SMAA_PREDICATION_STRENGTH 0.75
#define SMAA_AREATEX_SELECT(sample) sample.rg
#define SMAA_SEARCHTEX_SELECT(sample) sample.r
#ifdef VERTEX
#define SMAA_INCLUDE_VS 1
#define SMAA_INCLUDE_PS 0
#else
#define SMAA_INCLUDE_VS 0
#define SMAA_INCLUDE_PS 1
#endif
uniform vec4 u_metrics;
#define SMAA_RT_METRICS u_metrics
uniform vec4 u_source_rect;
)glsl";

// Both edge passes share their vertex stage.
#define CX_SMAA_EDGE_VERTEX_GLSL                                                                             \
    "varying vec2 v_texcoord;\n"                                                                             \
    "varying vec4 v_offset0;\n"                                                                              \
    "varying vec4 v_offset1;\n"                                                                              \
    "varying vec4 v_offset2;\n"                                                                              \
    "#ifdef VERTEX\n"                                                                                        \
    "void main() {\n"                                                                                        \
    "    vec4 position;\n"                                                                                   \
    "    v_texcoord = SMAAFullScreenTriangle(u_source_rect, position);\n"                                    \
    "    gl_Position = position;\n"                                                                          \
    "    vec4 offset[3];\n"                                                                                  \
    "    SMAAEdgeDetectionVS(v_texcoord, offset);\n"                                                         \
    "    v_offset0 = offset[0];\n"                                                                           \
    "    v_offset1 = offset[1];\n"                                                                           \
    "    v_offset2 = offset[2];\n"                                                                           \
    "}\n"                                                                                                    \
    "#else\n"

// The macro leaves its #else branch open, so this string has to supply the fragment stage and the
// closing #endif. The colour threshold is normally 0.05; where the predication value steps by at
// least 0.002 it falls to 0.05 x (1 - 0.75) = 0.0125.
inline constexpr char kGR_SMAAColourEdgesPassGlsl[] = CX_SMAA_EDGE_VERTEX_GLSL R"glsl(
uniform sampler2D u_color;
uniform sampler2D u_predication;
void main() {
    vec4 offset[3] = vec4[3](v_offset0, v_offset1, v_offset2);
    fragColor = vec4(SMAAColorEdgeDetectionPS(v_texcoord, offset, u_color, u_predication), 0.0, 0.0);
}
#endif
)glsl";

inline constexpr char kGR_SMAADepthEdgesPassGlsl[] = CX_SMAA_EDGE_VERTEX_GLSL R"glsl(
uniform sampler2D u_depth;
void main() {
    vec4 offset[3] = vec4[3](v_offset0, v_offset1, v_offset2);
    fragColor = vec4(SMAADepthEdgeDetectionPS(v_texcoord, offset, u_depth), 0.0, 0.0);
}
#endif
)glsl";

#undef CX_SMAA_EDGE_VERTEX_GLSL

// v_pixcoord is the position in pixels, and its floor names the pixel: 100.5 gives 100. u_edges
// needs linear filtering, because the line searches sample between texels and recover two pixels'
// flags from one fetch. The zero vector selects band 0 of the area table for vertical, horizontal
// and diagonal lines alike.
inline constexpr char kGR_SMAABlendWeightsPassGlsl[] = R"glsl(
varying vec2 v_texcoord;
varying vec2 v_pixcoord;
#ifdef VERTEX
void main() {
    vec4 position;
    v_texcoord = SMAAFullScreenTriangle(u_source_rect, position);
    gl_Position = position;
    SMAABlendingWeightCalculationVS(v_texcoord, v_pixcoord);
}
#else
uniform sampler2D u_edges;
uniform sampler2D u_area;
uniform sampler2D u_search;
void main() {
    fragColor = SMAABlendingWeightCalculationPS(v_texcoord, v_pixcoord, u_edges, u_area, u_search, vec4(0.0));
}
#endif
)glsl";

// u_color needs linear filtering, since the blend comes from sampling off the texel centre. With
// weights 0.3 from below and 0.1 from above, the two samples count 0.75 and 0.25, giving 0.75 of
// the pixel itself, 0.225 of the one below and 0.025 of the one above.
inline constexpr char kGR_SMAANeighbourhoodBlendPassGlsl[] = R"glsl(
varying vec2 v_texcoord;
varying vec4 v_offset;
#ifdef VERTEX
void main() {
    vec4 position;
    v_texcoord = SMAAFullScreenTriangle(u_source_rect, position);
    gl_Position = position;
    SMAANeighborhoodBlendingVS(v_texcoord, v_offset);
}
#else
uniform sampler2D u_color;
uniform sampler2D u_blend;
void main() {
    fragColor = SMAANeighborhoodBlendingPS(v_texcoord, v_offset, u_color, u_blend);
}
#endif
)glsl";

// The join order matters: the library's #if lines test macros from the configuration, and the pass
// source comes last because GLSL functions must be declared before they are called.
inline constexpr auto kGR_SMAAColourEdgesProgramGlsl = GR_JoinGlsl(
    kGR_SMAAConfigurationGlsl, kGR_SMAALayoutGlsl, kGR_SMAALibraryGlsl, kGR_SMAAColourEdgesPassGlsl);
inline constexpr auto kGR_SMAADepthEdgesProgramGlsl = GR_JoinGlsl(
    kGR_SMAAConfigurationGlsl, kGR_SMAALayoutGlsl, kGR_SMAALibraryGlsl, kGR_SMAADepthEdgesPassGlsl);
inline constexpr auto kGR_SMAABlendWeightsProgramGlsl = GR_JoinGlsl(
    kGR_SMAAConfigurationGlsl, kGR_SMAALayoutGlsl, kGR_SMAALibraryGlsl, kGR_SMAABlendWeightsPassGlsl);
// Runs last, on the weights program's output; a pixel whose four gathered weights sum to almost
// nothing keeps its colour unchanged.
inline constexpr auto kGR_SMAANeighbourhoodBlendProgramGlsl = GR_JoinGlsl(
    kGR_SMAAConfigurationGlsl, kGR_SMAALayoutGlsl, kGR_SMAALibraryGlsl, kGR_SMAANeighbourhoodBlendPassGlsl);
