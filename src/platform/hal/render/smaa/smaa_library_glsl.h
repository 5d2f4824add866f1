#pragma once

// The project's SMAA shader library: morphological anti-aliasing after Jimenez et al., "SMAA: Enhanced
// Subpixel Morphological Antialiasing" (2012), written here from the technique's description. Three passes:
// edge detection (depth, and colour with depth predication), blending weights (diagonal staircases first,
// then the other edges: search along each line for its ends, read the crossing edges or jogs there, look
// the coverage up in the area table), and neighbourhood blending (mix each pixel with the neighbour across
// its strongest edge by that weight).
//
// Conventions, in GL's texture space (y up): an edge texel's R marks an edge with the pixel on the left, G an
// edge with the pixel below. A blend texel holds (takes from below, below takes from it, takes from the left,
// the left takes from it). Every fetch is a level-0 fetch at a position given in pixels (texel centres at
// .5). The configuration (SMAA_RT_METRICS, the preset, the predication values, SMAA_INCLUDE_VS and _PS) and
// smaa_layout.h's numbers come first.
inline constexpr char kGR_SMAALibraryGlsl[] = R"glsl(
#if defined(SMAA_PRESET_ULTRA)
#define SMAA_THRESHOLD 0.05
#define SMAA_MAX_SEARCH_STEPS 32
#define SMAA_MAX_SEARCH_STEPS_DIAG 16
#define SMAA_CORNER_ROUNDING 25
#endif
#define SMAA_DEPTH_THRESHOLD (0.1 * SMAA_THRESHOLD)
#define SMAA_LOCAL_CONTRAST_ADAPTATION_FACTOR 2.0
#define SMAA_CORNER_ROUNDING_NORM (float(SMAA_CORNER_ROUNDING) / 100.0)

#if SMAA_INCLUDE_VS
// One triangle over the unit square, from the vertex index: (0, 0), (2, 0), (0, 2); the texture coordinate
// maps the square onto the source rectangle (x, y, width, height in texture units).
vec2 SMAAFullScreenTriangle(vec4 sourceRect, out vec4 position) {
    vec2 corner = vec2(float((gl_VertexID & 1) << 1), float(gl_VertexID & 2));
    position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
    return sourceRect.xy + corner * sourceRect.zw;
}

void SMAAEdgeDetectionVS(vec2 texcoord, out vec4 offset[3]) {
    offset[0] = texcoord.xyxy + SMAA_RT_METRICS.xyxy * vec4(-1.0, 0.0, 0.0, -1.0); // left, below
    offset[1] = texcoord.xyxy + SMAA_RT_METRICS.xyxy * vec4(1.0, 0.0, 0.0, 1.0);   // right, above
    offset[2] = texcoord.xyxy + SMAA_RT_METRICS.xyxy * vec4(-2.0, 0.0, 0.0, -2.0); // two left, two below
}

void SMAABlendingWeightCalculationVS(vec2 texcoord, out vec2 pixcoord) {
    pixcoord = texcoord * SMAA_RT_METRICS.zw;
}

void SMAANeighborhoodBlendingVS(vec2 texcoord, out vec4 offset) {
    offset = texcoord.xyxy + SMAA_RT_METRICS.xyxy * vec4(1.0, 0.0, 0.0, 1.0); // right, above
}
#endif

#if SMAA_INCLUDE_PS
float SMAAMax3(vec3 v) {
    return max(max(v.r, v.g), v.b);
}

// Edges where the depth steps by more than the depth threshold.
vec2 SMAADepthEdgeDetectionPS(vec2 texcoord, vec4 offset[3], sampler2D depthTex) {
    float here = textureLod(depthTex, texcoord, 0.0).r;
    vec2 neighbours = vec2(textureLod(depthTex, offset[0].xy, 0.0).r, textureLod(depthTex, offset[0].zw, 0.0).r);
    return step(vec2(SMAA_DEPTH_THRESHOLD), abs(vec2(here) - neighbours));
}

// The colour threshold per edge, lowered where the depth (the predication) also steps: geometric edges are
// found at lower contrast, texture detail inside a surface is left alone.
vec2 SMAAPredicatedThreshold(vec2 texcoord, vec4 offset[3], sampler2D predicationTex) {
#if SMAA_PREDICATION
    float here = textureLod(predicationTex, texcoord, 0.0).r;
    vec2 neighbours = vec2(textureLod(predicationTex, offset[0].xy, 0.0).r,
                           textureLod(predicationTex, offset[0].zw, 0.0).r);
    vec2 stepped = step(vec2(SMAA_PREDICATION_THRESHOLD), abs(vec2(here) - neighbours));
    return SMAA_PREDICATION_SCALE * SMAA_THRESHOLD * (1.0 - SMAA_PREDICATION_STRENGTH * stepped);
#else
    return vec2(SMAA_THRESHOLD);
#endif
}

vec2 SMAAColorEdgeDetectionPS(vec2 texcoord, vec4 offset[3], sampler2D colorTex, sampler2D predicationTex) {
    vec2 threshold = SMAAPredicatedThreshold(texcoord, offset, predicationTex);
    vec3 here = textureLod(colorTex, texcoord, 0.0).rgb;
    vec3 left = textureLod(colorTex, offset[0].xy, 0.0).rgb;
    vec3 below = textureLod(colorTex, offset[0].zw, 0.0).rgb;
    vec2 delta = vec2(SMAAMax3(abs(here - left)), SMAAMax3(abs(here - below)));
    vec2 edges = step(threshold, delta);
    if (edges.x + edges.y == 0.0) {
        return edges;
    }
    // Local contrast adaptation: an edge much weaker than the strongest one next to it is a shade of that one,
    // not an edge of its own.
    vec3 right = textureLod(colorTex, offset[1].xy, 0.0).rgb;
    vec3 above = textureLod(colorTex, offset[1].zw, 0.0).rgb;
    vec3 leftLeft = textureLod(colorTex, offset[2].xy, 0.0).rgb;
    vec3 belowBelow = textureLod(colorTex, offset[2].zw, 0.0).rgb;
    vec4 around = vec4(SMAAMax3(abs(here - right)), SMAAMax3(abs(here - above)),
                       SMAAMax3(abs(left - leftLeft)), SMAAMax3(abs(below - belowBelow)));
    vec2 strongest = max(max(delta, around.xy), around.zw);
    float strongestOfAll = max(strongest.x, strongest.y);
    return edges * step(vec2(strongestOfAll), SMAA_LOCAL_CONTRAST_ADAPTATION_FACTOR * delta);
}

vec4 SMAAFetch(sampler2D tex, vec2 pixel) {
    return textureLod(tex, pixel * SMAA_RT_METRICS.xy, 0.0);
}

// How many pixels of the last fetched pair still belong to the line (0, 1 or 2), from the search table.
// direction 0 searches towards lower coordinates, 1 towards higher ones.
float SMAASearchEnd(sampler2D searchTex, float direction, float line, float crossing) {
    vec2 texel = vec2(direction * SMAA_SEARCHTEX_HALF + round(4.0 * line), round(4.0 * crossing));
    float value = SMAA_SEARCHTEX_SELECT(textureLod(searchTex, (texel + 0.5) / SMAA_SEARCHTEX_SIZE, 0.0));
    return round(value * 255.0 / SMAA_SEARCHTEX_UNIT);
}

// The searches walk two pixels per fetch: a bilinear fetch a quarter pixel from the boundary between the pair
// weighs the near pixel 0.75 and the far one 0.25, so one fetch tells which of the two carry the line and
// which have a crossing edge. `axis` is (1, 0) along a horizontal line, (0, 1) along a vertical one; `pixel`
// is the pixel's lower-left corner. The line flags and the crossing flags of a fetch come back as (line,
// crossing). They return the first and the last pixel of the line along the axis.
vec2 SMAALineFlags(sampler2D edgesTex, vec2 at, vec2 axis) {
    vec2 e = SMAAFetch(edgesTex, at).rg;
    return axis.x > 0.5 ? e.yx : e.xy;
}

float SMAASearchBackward(sampler2D edgesTex, sampler2D searchTex, vec2 pixel, vec2 axis) {
    vec2 across = (vec2(1.0) - axis) * 0.5;
    float n = dot(pixel, axis);
    vec2 e = SMAALineFlags(edgesTex, pixel * (vec2(1.0) - axis) + axis * (n + 0.25) + across, axis);
    for (int i = 1; i < SMAA_MAX_SEARCH_STEPS && e.x > 0.875 && e.y < 0.125; i++) {
        n -= 2.0;
        e = SMAALineFlags(edgesTex, pixel * (vec2(1.0) - axis) + axis * (n + 0.25) + across, axis);
    }
    return n + 1.0 - SMAASearchEnd(searchTex, 0.0, e.x, e.y);
}

float SMAASearchForward(sampler2D edgesTex, sampler2D searchTex, vec2 pixel, vec2 axis) {
    vec2 across = (vec2(1.0) - axis) * 0.5;
    float n = dot(pixel, axis) + 1.0;
    vec2 e = SMAALineFlags(edgesTex, pixel * (vec2(1.0) - axis) + axis * (n + 0.75) + across, axis);
    for (int i = 1; i < SMAA_MAX_SEARCH_STEPS && e.x > 0.875 && e.y < 0.125; i++) {
        n += 2.0;
        e = SMAALineFlags(edgesTex, pixel * (vec2(1.0) - axis) + axis * (n + 0.75) + across, axis);
    }
    return n - 1.0 + SMAASearchEnd(searchTex, 1.0, e.x, e.y);
}

// The coverage for the distances to both ends and the crossing values there (round(4 e): 0 none, 1 the
// other side, 3 this pixel's side, 4 both), from the subsample's band of the area table.
vec2 SMAAArea(sampler2D areaTex, vec2 distances, float e1, float e2, float band) {
    vec2 texel = SMAA_AREATEX_MAX_DISTANCE * round(4.0 * vec2(e1, e2)) +
                 min(sqrt(distances), vec2(SMAA_AREATEX_MAX_DISTANCE - 1.0));
    texel.y += band * SMAA_AREATEX_BAND_ROWS;
    return SMAA_AREATEX_SELECT(textureLod(areaTex, (texel + 0.5) / SMAA_AREATEX_SIZE, 0.0));
}

// The crossing edges at the boundary `end` (a coordinate along the axis) of the line beside `pixel`: a
// bilinear fetch across the line weighing this pixel's side 0.75.
float SMAACrossing(sampler2D edgesTex, vec2 pixel, vec2 axis, float end) {
    vec2 across = vec2(1.0) - axis;
    vec2 at = axis * (end + 0.5) + across * (pixel + 0.25);
    vec2 e = SMAAFetch(edgesTex, at).rg;
    return axis.x > 0.5 ? e.x : e.y;
}

// Whether the crossing edge at the boundary runs on past the two pixels beside the line: a real corner of a
// shape, which keeps most of its sharpness (corner rounding).
float SMAACorner(sampler2D edgesTex, vec2 pixel, vec2 axis, float end) {
    vec2 across = vec2(1.0) - axis;
    vec2 base = axis * (end + 0.5) + across * (pixel + 0.5);
    vec2 pick = axis.x > 0.5 ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    float thisSide = dot(SMAAFetch(edgesTex, base).rg, pick) * dot(SMAAFetch(edgesTex, base + across).rg, pick);
    float otherSide = dot(SMAAFetch(edgesTex, base - across).rg, pick) *
                      dot(SMAAFetch(edgesTex, base - 2.0 * across).rg, pick);
    return max(thisSide, otherSide);
}

// The weights of the line that runs along `axis` beside the pixel (below it for a horizontal line, on its
// left for a vertical one).
vec2 SMAALineWeights(sampler2D edgesTex, sampler2D areaTex, sampler2D searchTex, vec2 pixel, vec2 axis,
                     float band) {
    float first = SMAASearchBackward(edgesTex, searchTex, pixel, axis);
    float last = SMAASearchForward(edgesTex, searchTex, pixel, axis);
    float at = dot(pixel, axis);
    vec2 distances = vec2(at - first, last - at);
    float e1 = SMAACrossing(edgesTex, pixel, axis, first);
    float e2 = SMAACrossing(edgesTex, pixel, axis, last + 1.0);
    vec2 weights = SMAAArea(areaTex, distances, e1, e2, band);

    // Corner rounding, from the end the pixel is nearer to (both halves when it is in the middle).
    vec2 nearer = step(distances.xy, distances.yx);
    nearer /= nearer.x + nearer.y;
    float corner = nearer.x * SMAACorner(edgesTex, pixel, axis, first) +
                   nearer.y * SMAACorner(edgesTex, pixel, axis, last + 1.0);
    return weights * (1.0 - (1.0 - SMAA_CORNER_ROUNDING_NORM) * corner);
}

// Diagonal lines. A staircase that climbs to the upper left is a run of steps, pixels with an edge on their
// left and one below, each at (-1, +1) from the one before. One that climbs to the upper right is its mirror
// image: a step there is a pixel with an edge below and one on the left of its right neighbour, each at
// (+1, +1) from the one before. The helpers take offsets in the upper-left frame and mirror them when
// `mirror` is 1.
vec2 SMAAEdgesAt(sampler2D edgesTex, vec2 pixel) {
    return round(SMAAFetch(edgesTex, pixel + 0.5).rg);
}

float SMAADiagLeftEdge(sampler2D edgesTex, vec2 pixel, vec2 offset, float mirror) {
    // Mirrored, a pixel's left edge is the right edge of the mirrored pixel: the left edge of the next one.
    offset.x = mix(offset.x, 1.0 - offset.x, mirror);
    return SMAAEdgesAt(edgesTex, pixel + offset).r;
}

float SMAADiagEdgeBelow(sampler2D edgesTex, vec2 pixel, vec2 offset, float mirror) {
    offset.x = mix(offset.x, -offset.x, mirror);
    return SMAAEdgesAt(edgesTex, pixel + offset).g;
}

bool SMAADiagStep(sampler2D edgesTex, vec2 pixel, vec2 offset, float mirror) {
    float left = SMAADiagLeftEdge(edgesTex, pixel, offset, mirror);
    return left * SMAADiagEdgeBelow(edgesTex, pixel, offset, mirror) > 0.5;
}

// How many steps follow the pixel's own behind it ((1, -1) in the upper-left frame) and ahead of it
// ((-1, 1)), up to the preset's diagonal steps, both in one loop; `open` where the search reached its limit.
vec2 SMAADiagSearch(sampler2D edgesTex, vec2 pixel, float mirror, out bvec2 open) {
    vec2 steps = vec2(0.0);
    open = bvec2(true);
    for (int i = 1; i <= SMAA_MAX_SEARCH_STEPS_DIAG && any(open); i++) {
        vec2 along = vec2(float(i), -float(i));
        open.x = open.x && SMAADiagStep(edgesTex, pixel, along, mirror);
        open.y = open.y && SMAADiagStep(edgesTex, pixel, -along, mirror);
        steps += vec2(open);
    }
    return steps;
}

// The weights of the diagonal line through the step at the pixel (the caller has seen that it is one), for
// the pixel and the one below it (the pair across the step's lower edge), or zero when the line has no single
// jog at either end or is a lone step: a lone step is a corner, which the orthogonal lines keep sharp. A jog
// is 1 horizontal, 2 vertical, 3 both: behind the first step the edge below its right neighbour or the left
// edge of its lower right neighbour, ahead of the last step the edge below its upper left neighbour or the
// left edge of the pixel above it. An end at the search's limit has none.
vec2 SMAADiagWeights(sampler2D edgesTex, sampler2D areaTex, vec2 pixel, float mirror, float band) {
    bvec2 open;
    vec2 steps = SMAADiagSearch(edgesTex, pixel, mirror, open);
    float before = steps.x;
    float after = steps.y;
    bool openBehind = open.x;
    bool openAhead = open.y;
    if (before + after < 1.0) {
        return vec2(0.0);
    }
    vec2 first = vec2(before, -before);
    vec2 last = vec2(-after, after);
    float jogBehind = SMAADiagEdgeBelow(edgesTex, pixel, first + vec2(1.0, 0.0), mirror) +
                      2.0 * SMAADiagLeftEdge(edgesTex, pixel, first + vec2(1.0, -1.0), mirror);
    float jogAhead = SMAADiagEdgeBelow(edgesTex, pixel, last + vec2(-1.0, 1.0), mirror) +
                     2.0 * SMAADiagLeftEdge(edgesTex, pixel, last + vec2(0.0, 1.0), mirror);
    jogBehind = openBehind ? 0.0 : jogBehind;
    jogAhead = openAhead ? 0.0 : jogAhead;
    vec2 texel = vec2(SMAA_AREATEX_DIAGONAL_COLUMN + SMAA_AREATEX_MAX_DISTANCE_DIAG * jogBehind + before,
                      band * SMAA_AREATEX_BAND_ROWS + SMAA_AREATEX_MAX_DISTANCE_DIAG * jogAhead + after);
    return SMAA_AREATEX_SELECT(textureLod(areaTex, (texel + 0.5) / SMAA_AREATEX_SIZE, 0.0));
}

// Diagonal lines come first, as the technique orders it: an edge that belongs to one takes the diagonal's
// weights through the step's lower edge alone (the step's left edge gets none, so that each pixel of the
// staircase blends with one neighbour across it), and only the other edges search along their axis. The
// pixel's edges can belong to up to three steps: its own of an upper-left staircase (both edges), its own of
// an upper-right one (the edge below) and its left neighbour's of an upper-right one (the left edge). They
// are tried in one loop over the steps there are, which keeps the search's code in the program once.
// subsampleIndices: x the band of vertical lines, y of horizontal ones, z of diagonal ones.
vec4 SMAABlendingWeightCalculationPS(vec2 texcoord, vec2 pixcoord, sampler2D edgesTex, sampler2D areaTex,
                                     sampler2D searchTex, vec4 subsampleIndices) {
    vec4 weights = vec4(0.0);
    vec2 pixel = floor(pixcoord);
    vec2 e = SMAAEdgesAt(edgesTex, pixel);
    if (e.r + e.g == 0.0) {
        return weights;
    }
    vec3 steps[3]; // the step's pixel and mirror
    int count = 0;
    if (e.r * e.g > 0.0) {
        steps[count++] = vec3(pixel, 0.0);
    }
    if (e.g > 0.0 && SMAAEdgesAt(edgesTex, pixel + vec2(1.0, 0.0)).r > 0.0) {
        steps[count++] = vec3(pixel, 1.0);
    }
    if (e.r > 0.0 && SMAAEdgesAt(edgesTex, pixel - vec2(1.0, 0.0)).g > 0.0) {
        steps[count++] = vec3(pixel - vec2(1.0, 0.0), 1.0);
    }
    bool belowOnDiagonal = false;
    bool leftOnDiagonal = false;
    for (int i = 0; i < count; i++) {
        vec2 diagonal = SMAADiagWeights(edgesTex, areaTex, steps[i].xy, steps[i].z, subsampleIndices.z);
        if (diagonal.x + diagonal.y > 0.0) {
            bool own = steps[i].x == pixel.x;
            if (own && !belowOnDiagonal) {
                weights.xy = diagonal;
                belowOnDiagonal = true;
            }
            leftOnDiagonal = leftOnDiagonal || !own || steps[i].z == 0.0;
        }
    }
    if (e.g > 0.0 && !belowOnDiagonal) {
        weights.xy = SMAALineWeights(edgesTex, areaTex, searchTex, pixel, vec2(1.0, 0.0), subsampleIndices.y);
    }
    if (e.r > 0.0 && !leftOnDiagonal) {
        weights.zw = SMAALineWeights(edgesTex, areaTex, searchTex, pixel, vec2(0.0, 1.0), subsampleIndices.x);
    }
    return weights;
}

vec4 SMAANeighborhoodBlendingPS(vec2 texcoord, vec4 offset, sampler2D colorTex, sampler2D blendTex) {
    ivec2 pixel = ivec2(floor(texcoord * SMAA_RT_METRICS.zw));
    vec4 own = texelFetch(blendTex, pixel, 0);
    // (from below, from above, from the left, from the right)
    vec4 a = vec4(own.x, texelFetch(blendTex, pixel + ivec2(0, 1), 0).y, own.z,
                  texelFetch(blendTex, pixel + ivec2(1, 0), 0).w);
    if (dot(a, vec4(1.0)) < 1e-5) {
        return texelFetch(colorTex, pixel, 0);
    }
    vec2 centre = (vec2(pixel) + 0.5) * SMAA_RT_METRICS.xy;
    bool horizontal = max(a.z, a.w) > max(a.x, a.y);
    vec2 weights = horizontal ? a.zw : a.xy;
    vec2 towardsFirst = horizontal ? vec2(-a.z, 0.0) : vec2(0.0, -a.x);
    vec2 towardsSecond = horizontal ? vec2(a.w, 0.0) : vec2(0.0, a.y);
    weights /= weights.x + weights.y;
    // The linear filter mixes the pixel with its neighbour by the offset.
    return weights.x * textureLod(colorTex, centre + towardsFirst * SMAA_RT_METRICS.xy, 0.0) +
           weights.y * textureLod(colorTex, centre + towardsSecond * SMAA_RT_METRICS.xy, 0.0);
}
#endif
)glsl";
