/*
 * Turns a recorded split into GL draw calls while skipping state that is already set. Program,
 * texture, blend uniform and stencil mode are compared with the shared state cache, and native
 * texture filters with a list kept here. The filter request is first reduced to the mode the
 * settings allow, which picks the program together with the texture format. The depth decision
 * reads the batch's vertices in memory while GL draws the uploaded ones, so both must hold the
 * same data. Code that deletes a texture has to have it forgotten here, or the comparisons go
 * stale.
 */
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <algorithm>
#include <cstring>
#include <epoxy/gl.h>
#include <utility>
#include <vector>

// Drawing one split of the uploaded batch: its stencil mode, program and textures, uniforms, scissor and
// target, blending, and its triangles in runs that share a depth-test decision.

namespace {

// The debug-group id of a labelled split.
constexpr GLuint kDebugGroupId = 0x8000;

// The stencil value single primitives leave on their pixels, and the mask their test reads.
constexpr GLint kSinglePrimitiveStencil = 1;
constexpr GLuint kSinglePrimitiveTestMask = 0x10;
constexpr GLuint kOrderingTableTestMask = 0xFF;

// The filter mode each native texture's GL filters were last set for.
std::vector<std::pair<unsigned, int>> gNativeFilterModes;

void applyStencilMode(int mode) {
    GR_StateCache& state = GR_State();
    // While the override is set the cached mode is left alone too, so it never claims a mode that
    // was not applied.
    if (state.stencilOverride || state.stencilMode == mode) {
        return;
    }
    if (mode == kGR_StencilSinglePrimitive) {
        glStencilFunc(GL_ALWAYS, kSinglePrimitiveStencil, kSinglePrimitiveTestMask);
        // GL_ALWAYS passes every pixel whatever the test mask, and all three outcomes write the
        // mark.
        glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    } else {
        // Ordering tables pass only where no single primitive drew.
        glStencilFunc(GL_NOTEQUAL, kSinglePrimitiveStencil, kOrderingTableTestMask);
        // The test fails only where the value is already 1, so REPLACE writes the same 1 back and
        // the marks survive.
        glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
    }
    state.stencilMode = mode;
}

// Sets a native texture's GL filters for a filter mode, unless they were last set for it.
void applyNativeFilter(unsigned texture, int mode) {
    const auto found = std::find_if(gNativeFilterModes.begin(), gNativeFilterModes.end(),
                                    [texture](const auto& entry) { return entry.first == texture; });
    if (found != gNativeFilterModes.end() && found->second == mode) {
        return;
    }
    // Modes 1, 2 and 3 all give linear filtering; only mode 3 also raises the anisotropy. The
    // calls act on the texture bound to the active unit, so the caller binds it first.
    const GLint filter = mode > 0 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const float maxAnisotropy = GR_Window().maxAnisotropy;
    if (maxAnisotropy > 1.0f) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, mode == 3 ? maxAnisotropy : 1.0f);
    }
    if (found != gNativeFilterModes.end()) {
        found->second = mode;
    } else {
        gNativeFilterModes.emplace_back(texture, mode);
    }
}

// Reads three consecutive vertices. A single w of zero or less rules out the whole triangle.
bool depthCapable(const GR_Vertex* triangle) {
    return triangle[0].w > 0.0f && triangle[1].w > 0.0f && triangle[2].w > 0.0f;
}

// Opaque capable triangles test and write depth, blended ones only test, and the rest do neither.
// During a prepass GR_SetDepthState overrides both arguments.
void drawRun(int first, int count, bool capable, int blendMode) {
    GR_SetDepthState(capable, capable && blendMode == 0);
    glDrawArrays(GL_TRIANGLES, first, count);
}

// Rounds half up by truncation, as the scissor box is defined.
int nearest(float value) { return static_cast<int>(value + 0.5f); }

} // namespace

// Each request falls through to the next weaker filter when its setting is off: request 2 with
// trilinear off and bilinear on gives 1, and with both off gives 0.
int GR_EffectiveFilterMode(int filterRequest) {
    if (filterRequest == kGR_FilterPerspective && Hal_RenderSettings.anisotropicFiltering) {
        return 3;
    }
    if (filterRequest >= 2 && Hal_RenderSettings.trilinearFiltering) {
        return 2;
    }
    if (filterRequest > 0 && Hal_RenderSettings.bilinearFiltering) {
        return 1;
    }
    return 0;
}

// Must hold before a format is cast to GR_TextureFormat; negative values and the count itself are
// refused.
bool GR_IsSplitTextureFormat(int textureFormat) {
    return textureFormat >= 0 && textureFormat < static_cast<int>(kGR_TextureFormatCount);
}

void GR_BindSplitProgram(unsigned texture, int textureFormat, int filterRequest) {
    if (!GR_IsSplitTextureFormat(textureFormat)) {
        return;
    }
    GR_StateCache& state = GR_State();
    const int mode = GR_EffectiveFilterMode(filterRequest);
    GR_PrimitiveProgram& program = GR_PSXProgramForFilter(static_cast<GR_TextureFormat>(textureFormat), mode);
    if (state.program != std::int64_t{program.program}) {
        glUseProgram(program.program);
        state.program = program.program;
    }
    GR_RenderTargets().uniforms = {program.program, program.projection, program.projection3D,
                                   program.presentationScale};

    // The entry is wider than a texture name, so -1 matches none and forces a bind. The lookup and
    // alias textures are bound only here, together with a change of the main texture.
    if (state.boundTexture != std::int64_t{texture}) {
        const GR_VRAMTextureState& textures = GR_VRAMTextures();
        glActiveTexture(GL_TEXTURE0 + kGR_TextureUnit);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE0 + kGR_ColourLookupUnit);
        glBindTexture(GL_TEXTURE_2D, textures.lookup);
        glActiveTexture(GL_TEXTURE0 + kGR_AliasTextureUnit);
        glBindTexture(GL_TEXTURE_2D, textures.alias);
        // The main unit is made active again because the filter calls below act on the active
        // unit.
        glActiveTexture(GL_TEXTURE0 + kGR_TextureUnit);
        state.boundTexture = texture;
    }

    // A uniform value belongs to its program, so the last mode is kept per program. The program
    // must already be in use for the call to reach it.
    if (program.textureFilterMode != -1 && program.filterMode != mode) {
        glUniform1i(program.textureFilterMode, mode);
        program.filterMode = mode;
    }
    if (textureFormat == static_cast<int>(GR_TextureFormat::Rgba)) {
        applyNativeFilter(texture, mode);
    }
}

// Puts the cached texture back on its unit after other code has bound something there. An unknown
// entry of -1 is skipped, and the cache itself does not change.
void GR_RebindCachedTexture() {
    const std::int64_t texture = GR_State().boundTexture;
    if (texture >= 0) {
        glActiveTexture(GL_TEXTURE0 + kGR_TextureUnit);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    }
}

// GL may hand a deleted name out again. Without this, a new texture with that name would look
// already filtered and already bound.
void GR_ForgetTextureFilterState(unsigned texture) {
    std::erase_if(gNativeFilterModes, [texture](const auto& entry) { return entry.first == texture; });
    if (GR_State().boundTexture == std::int64_t{texture}) {
        GR_State().boundTexture = -1;
    }
}

void GR_ForgetAllTextureFilterStates() { gNativeFilterModes.clear(); }

GR_Rect GR_ScissorBox(const GR_DrawArea& area, const GR_DrawArea& display, const GR_Rect& presented) {
    const float dx = display.width;
    const float dy = display.height;
    const float pw = static_cast<float>(presented.width);
    const float ph = static_cast<float>(presented.height);
    // GL's scissor box counts from the bottom, so y is what remains below the area. With a display
    // of 320x240 at the origin, an area at (10, 20) of 160x100 and a 640x480 presentation at (0,
    // 0), the box is x 20, y (1 - 20/240 - 100/240) * 480 = 240, width 320, height 200.
    return {nearest(static_cast<float>(area.x - display.x) / dx * pw) + presented.x,
            nearest((1.0f - static_cast<float>(area.y - display.y) / dy - static_cast<float>(area.height) / dy) * ph) +
                presented.y,
            nearest(static_cast<float>(area.width) / dx * pw), nearest(ph * static_cast<float>(area.height) / dy)};
}

void GR_SetScissorForSplit(const GR_Split& split) {
    const GR_DrawEnvState& env = split.drawEnv;
    const GR_DrawArea& area = env.drawArea;
    const GR_DrawArea& display = env.display;
    // An area one pixel short still counts as full: on a display 320 wide, a width of 319 needs no
    // clipping but 318 does.
    const bool wanted = env.drawsToDisplay != 0 &&
                        (env.forceScissor != 0 || area.x > display.x || area.y > display.y ||
                         area.width < display.width - 1 || area.height < display.height - 1);
    GR_SetScissorTest(wanted);
    // GR_ScissorBox divides by the display size, so a zero size must not reach it.
    if (wanted && display.width > 0 && display.height > 0) {
        const GR_Size internal = GR_InternalSize();
        const GR_Rect box =
            GR_ScissorBox(area, display, GR_GetPresentationRect(internal.width, internal.height));
        glScissor(box.x, box.y, box.width, box.height);
    }
}

void GR_DrawSplit(const GR_Split& split) {
    if (!GR_IsSplitTextureFormat(split.textureFormat)) {
        return;
    }
    const GR_VertexBatch& batch = GR_Batch();
    const char* label = split.drawEnv.label;
    const bool grouped = label != nullptr && batch.debugGroups;
    if (grouped) {
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, kDebugGroupId, static_cast<GLsizei>(std::strlen(label)),
                         label);
    }
    applyStencilMode(split.stencilMode);
    GR_BindSplitProgram(split.texture, split.textureFormat, split.filterRequest);

    GR_StateCache& state = GR_State();
    const GR_PrimitiveProgram& program = GR_PSXProgramForFilter(
        static_cast<GR_TextureFormat>(split.textureFormat), GR_EffectiveFilterMode(split.filterRequest));
    // Only the last program's value is remembered, so switching from one program to another and
    // back sets the uniform again.
    if (program.textureBlendMode != -1 &&
        (state.blendUniformProgram != std::int64_t{program.program} || state.blendUniformValue != split.blendMode)) {
        glUniform1i(program.textureBlendMode, split.blendMode);
        state.blendUniformProgram = program.program;
        state.blendUniformValue = split.blendMode;
    }
    if (split.textureFormat == static_cast<int>(GR_TextureFormat::Rgba) && program.texelSize != -1) {
        // The lower limit of 1 avoids a division by zero: a field of 0 gives 1, a field of 256
        // gives 1/256.
        const float width = std::max<float>(split.drawEnv.textureWindowMaskX, 1.0f);
        const float height = std::max<float>(split.drawEnv.textureWindowMaskY, 1.0f);
        glUniform2f(program.texelSize, 1.0f / width, 1.0f / height);
    }
    GR_SetScissorForSplit(split);
    GR_SetRenderTargetForSplit(split.drawEnv.drawArea, split.drawEnv.drawsToDisplay == 0);
    GR_SetBlendMode(split.blendMode);

    // Triangles whose three vertices are precise are depth-tested while native depth use is on; each change of
    // that answer ends a run of triangles drawn with one call.
    const int first = std::clamp(split.firstVertex, 0, batch.vertexCount);
    // Clamping keeps the range inside the batch, and the division drops an incomplete triangle: 7
    // vertices become 6.
    const int end = first + std::clamp(split.vertexCount, 0, batch.vertexCount - first) / 3 * 3;
    const bool nativeDepth = state.nativeDepth == 1;
    int runStart = first;
    bool runCapable = false;
    for (int vertex = first; vertex < end; vertex += 3) {
        const bool capable = nativeDepth && depthCapable(batch.vertices.data() + vertex);
        if (vertex == first) {
            // For triangles that are capable, capable, not, not, not, the change at vertex 6 draws
            // vertices 0 to 5 and starts a new run there.
            runCapable = capable;
        } else if (capable != runCapable) {
            drawRun(runStart, vertex - runStart, runCapable, split.blendMode);
            runStart = vertex;
            runCapable = capable;
        }
    }
    // The loop draws a run only when the answer changes, so the last one is still pending here. An
    // empty split draws nothing.
    if (end > runStart) {
        drawRun(runStart, end - runStart, runCapable, split.blendMode);
    }

    if (grouped) {
        glPopDebugGroup();
    }
}
