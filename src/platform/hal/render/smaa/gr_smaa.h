#pragma once

#include <string_view>

// The SMAA pass: morphological anti-aliasing (SMAA 1x at the Ultra preset) of the finished 3D scene in the
// native target, inside the presentation rectangle only. Edges come from the depth and from the colour under
// depth predication. Optional: when it cannot be built or run it switches the SMAA setting off with one
// warning and frames go on without it. Main thread only, with the GL context current.

// One pass program: its name and the locations of u_metrics and u_source_rect.
struct GR_SMAAProgram {
    unsigned program = 0;
    int metrics = -1;
    int sourceRect = -1;
};

struct GR_SMAAResources {
    GR_SMAAProgram colourEdges;
    GR_SMAAProgram depthEdges;
    GR_SMAAProgram blendWeights;
    GR_SMAAProgram neighbourhoodBlend;
    unsigned framebuffer = 0;
    unsigned vertexArray = 0;
    unsigned areaTexture = 0;   // 160 x 560 RG8, linear
    unsigned searchTexture = 0; // 64 x 16 R8, nearest
    // Work textures sized like the native target.
    unsigned edgesTexture = 0;       // RG8, linear
    unsigned blendWeightTexture = 0; // RGBA8, linear
    unsigned outputTexture = 0;      // RGBA8, nearest
    int width = 0;                   // the size the work textures were given (0 before the first frame)
    int height = 0;
    bool ready = false;
};

const GR_SMAAResources& GR_SMAA();

// The lookup texts GR_InitSMAA decodes: the embedded ones, unless a test put others in before it.
struct GR_SMAALookupTexts {
    std::string_view area;
    std::string_view search;
};
GR_SMAALookupTexts& GR_SMAALookupSource();

// Builds the four pass programs, decodes and uploads the lookup tables and creates the work objects; logs
// "*SMAA 1x: enabled ..." when ready. Does nothing when the SMAA setting is off. Called by GR_InitialisePSX.
void GR_InitSMAA();

// Anti-aliases the native target's presentation rectangle in place, once per frame after the 3D scene and
// the translucent passes. Resolves MSAA first and sets the frame-resolved flag, so the rest of the frame
// draws into the single-sample target. Leaves the GL state it found, with the state cache's program,
// texture and blend-uniform entries unknown.
void GR_ApplySMAA();

// Deletes the programs, the framebuffer, the vertex array and the five textures, and resets the records.
void GR_FreeSMAA();
