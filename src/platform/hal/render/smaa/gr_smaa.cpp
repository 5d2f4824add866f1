/*
 * Smooths the edges of the finished scene in three full-rectangle passes: edge detection, blending
 * weights and the final blend, each drawn into its own work texture through one shared
 * framebuffer. All of them work on gSMAA, which GR_InitSMAA fills, GR_ApplySMAA reads once a frame
 * and GR_FreeSMAA empties. The work textures get no storage at init; GR_ApplySMAA gives it to them
 * when the native target's size differs from the recorded one. The passes switch GL state directly
 * instead of through the state cache, so the draw is bracketed by saveState and restoreState,
 * which also brings the cache back in step.
 */
#include "platform/hal/render/smaa/gr_smaa.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/gr_shader.h"
#include "platform/hal/render/gr_texture_upload.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/smaa/generator/smaa_layout.h"
#include "platform/hal/render/smaa/gr_smaa_lookup_codec.h"
#include "platform/hal/render/smaa/gr_smaa_lookup_text.h"
#include "platform/hal/render/smaa/smaa_passes_glsl.h"

#include <array>
#include <epoxy/gl.h>
#include <vector>

namespace {

// The one set of GL objects. A name of 0 means not created, and GL ignores 0 in the delete calls,
// so GR_FreeSMAA can clear up after a build that stopped halfway.
GR_SMAAResources gSMAA;

// Texture units of the passes' samplers.
constexpr GLint kUnit0 = 0;
constexpr GLint kUnit1 = 1;
constexpr GLint kUnit2 = 2;

// A program that did not link is deleted and counts as missing.
GR_SMAAProgram buildProgram(const char* source) {
    GR_SMAAProgram record;
    record.program = GR_Shader_Compile(source, false);
    if (!GR_Shader_IsLinked(record.program)) {
        glDeleteProgram(record.program);
        return {};
    }
    // A uniform the program does not use gives -1, and glUniform4fv ignores that location, so draw
    // needs no check.
    record.metrics = glGetUniformLocation(record.program, "u_metrics");
    record.sourceRect = glGetUniformLocation(record.program, "u_source_rect");
    return record;
}

// glUniform1i writes to the program in use, hence the glUseProgram first. The value stays with the
// program, so setting it once at build time is enough; the units must match the bindTexture calls
// in GR_ApplySMAA.
void setSampler(const GR_SMAAProgram& record, const char* name, GLint unit) {
    glUseProgram(record.program);
    glUniform1i(glGetUniformLocation(record.program, name), unit);
}

// The upload call takes no texture name: it fills the texture that GR_MakeClampedTexture has left
// bound. The new texture is still bound on return, and the caller unbinds it.
GLuint uploadTable(GLint filter, GLint internalFormat, GLenum format, int width, int height,
                   const std::vector<std::uint8_t>& bytes) {
    const GLuint texture = GR_MakeClampedTexture(filter);
    GR_UploadTexturePixels(internalFormat, format, width, height, 1, bytes.data());
    return texture;
}

// Decodes the lookup texts and uploads both tables (rows of odd byte counts, so with unpack alignment 1).
// False, with an error line, when either text does not decode to its table's exact size.
bool Hal_CreateSMAALookupTextures() {
    const GR_SMAALookupTexts& texts = GR_SMAALookupSource();
    // The area text was packed as row delta, then runs, then base64, and is undone in the reverse
    // order; the search text is base64 alone.
    std::vector<std::uint8_t> area = GR_SMAAUnpackRuns(GR_SMAADecodeBase64(texts.area), kGR_SMAAAreaBytes);
    const std::vector<std::uint8_t> search = GR_SMAADecodeBase64(texts.search);
    // The sizes must match exactly because the upload reads width x height texels from the vector,
    // and a shorter one would be read past its end.
    if (area.size() != kGR_SMAAAreaBytes || search.size() != kGR_SMAASearchBytes) {
        // The name as the compiler writes a function of an anonymous namespace, which is where this one
        // lives.
        Hal_Log_Error("[Corvane] [%s] - Failed to decode embedded SMAA lookup textures\n",
                      "`anonymous-namespace'::Hal_CreateSMAALookupTextures");
        return false;
    }
    // Adds the row above to each row, mod 256, to turn differences back into areas. It has to
    // follow the unpacking, since it steps through the bytes by whole rows.
    GR_SMAAApplyRowDelta(area, kGR_SMAAAreaRowBytes);

    // Linear filtering lets a lookup fall between two stored distances. The search table holds
    // pixel counts per code, which must not be mixed with their neighbours, so it is nearest.
    gSMAA.areaTexture = uploadTable(GL_LINEAR, GL_RG8, GL_RG, kGR_SMAAAreaWidth, kGR_SMAAAreaHeight, area);
    gSMAA.searchTexture =
        uploadTable(GL_NEAREST, GL_R8, GL_RED, kGR_SMAASearchWidth, kGR_SMAASearchHeight, search);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// On failure this returns with whatever it has created so far still in gSMAA; GR_InitSMAA then
// frees it.
bool buildEverything() {
    gSMAA.colourEdges = buildProgram(kGR_SMAAColourEdgesProgramGlsl.data());
    gSMAA.depthEdges = buildProgram(kGR_SMAADepthEdgesProgramGlsl.data());
    gSMAA.blendWeights = buildProgram(kGR_SMAABlendWeightsProgramGlsl.data());
    gSMAA.neighbourhoodBlend = buildProgram(kGR_SMAANeighbourhoodBlendProgramGlsl.data());
    glUseProgram(0);
    if (gSMAA.colourEdges.program == 0 || gSMAA.depthEdges.program == 0 || gSMAA.blendWeights.program == 0 ||
        gSMAA.neighbourhoodBlend.program == 0) {
        return false;
    }
    if (!Hal_CreateSMAALookupTextures()) {
        return false;
    }
    setSampler(gSMAA.colourEdges, "u_color", kUnit0);
    setSampler(gSMAA.colourEdges, "u_predication", kUnit1);
    setSampler(gSMAA.depthEdges, "u_depth", kUnit0);
    setSampler(gSMAA.blendWeights, "u_edges", kUnit0);
    setSampler(gSMAA.blendWeights, "u_area", kUnit1);
    setSampler(gSMAA.blendWeights, "u_search", kUnit2);
    setSampler(gSMAA.neighbourhoodBlend, "u_color", kUnit0);
    setSampler(gSMAA.neighbourhoodBlend, "u_blend", kUnit1);
    glUseProgram(0);

    glGenFramebuffers(1, &gSMAA.framebuffer);
    // The passes have no vertex data, but a core profile context draws only with a vertex array
    // bound, so an empty one is kept for them.
    glGenVertexArrays(1, &gSMAA.vertexArray);
    // Linear, because the search reads two edge flags with one fetch between two pixels: the near
    // one weighs 0.75 and the far one 0.25, so a result of 0.75 means near only and 1.0 both.
    gSMAA.edgesTexture = GR_MakeClampedTexture(GL_LINEAR);
    gSMAA.blendWeightTexture = GR_MakeClampedTexture(GL_LINEAR);
    gSMAA.outputTexture = GR_MakeClampedTexture(GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// Clearing the record as well makes a second call do nothing.
void deleteProgram(GR_SMAAProgram& record) {
    if (record.program != 0) {
        glDeleteProgram(record.program);
    }
    record = {};
}

// A null pointer allocates the storage but leaves its contents undefined, so a texture must be
// cleared or drawn before it is read.
void storeWorkTexture(GLuint texture, GLint internalFormat, GLenum format, int width, int height) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
}

// Gives the work textures storage of width x height; false when the framebuffer on them is incomplete.
bool resizeWorkTextures(int width, int height) {
    storeWorkTexture(gSMAA.edgesTexture, GL_RG8, GL_RG, width, height);
    storeWorkTexture(gSMAA.blendWeightTexture, GL_RGBA8, GL_RGBA, width, height);
    storeWorkTexture(gSMAA.outputTexture, GL_RGBA8, GL_RGBA, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The framebuffer stays bound on return, which is why the failure path in GR_ApplySMAA calls
    // GR_BindDrawTarget.
    glBindFramebuffer(GL_FRAMEBUFFER, gSMAA.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gSMAA.outputTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return false;
    }
    // Recorded only once the framebuffer is complete. GR_ApplySMAA compares against these, so
    // storage is made again only when the target changes size.
    gSMAA.width = width;
    gSMAA.height = height;
    return true;
}

// The order is shared with restoreState, which reads the saved values by index: 0 and 1 are the
// equations, 2 and 3 the RGB factors, 4 and 5 the alpha factors.
constexpr std::array<GLenum, 6> kBlendFunctionNames = {GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA,
                                                       GL_BLEND_SRC_RGB,      GL_BLEND_DST_RGB,
                                                       GL_BLEND_SRC_ALPHA,    GL_BLEND_DST_ALPHA};

// The GL state the pass changes and gives back.
struct SavedState {
    // The state cache's mode number, not a GL value; restoreState hands it back to
    // GR_SetBlendMode.
    int blendMode = 0;
    std::array<GLfloat, 4> blendColour{};
    std::array<GLint, 6> blendFunctions{}; // equations RGB and alpha; source and destination RGB, alpha
    GLboolean depthTest = GL_FALSE;
    GLboolean depthWrite = GL_TRUE;
    GLint depthFunction = GL_GEQUAL;
    GLboolean stencilTest = GL_FALSE;
    GLboolean scissorTest = GL_FALSE;
    GLboolean srgb = GL_FALSE;
    std::array<GLint, 4> viewport{};
};

// Must run before the pass changes anything. Apart from the blend mode, the values are asked of GL
// itself, so they hold even where the cache is out of step.
SavedState saveState() {
    SavedState saved;
    saved.blendMode = GR_State().blendMode;
    glGetFloatv(GL_BLEND_COLOR, saved.blendColour.data());
    for (std::size_t i = 0; i < kBlendFunctionNames.size(); ++i) {
        glGetIntegerv(kBlendFunctionNames[i], &saved.blendFunctions[i]);
    }
    saved.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &saved.depthWrite);
    glGetIntegerv(GL_DEPTH_FUNC, &saved.depthFunction);
    saved.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    saved.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    saved.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_VIEWPORT, saved.viewport.data());
    return saved;
}

void setEnabled(GLenum capability, GLboolean on) {
    if (on != GL_FALSE) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Works in two layers: the cache's own setters run first, then the raw GL values go on top,
// because a setter may choose values other than the saved ones. Swapping the two would lose the
// saved values.
void restoreState(const SavedState& saved) {
    glViewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
    setEnabled(GL_SCISSOR_TEST, saved.scissorTest);
    setEnabled(GL_FRAMEBUFFER_SRGB, saved.srgb);
    setEnabled(GL_STENCIL_TEST, saved.stencilTest);
    GR_StateCache& cache = GR_State();
    cache.scissorTest = saved.scissorTest != GL_FALSE ? 1 : 0;

    // Blending was switched directly: the cache's entry is unknown until the saved mode is set again.
    cache.blendMode = -1;
    GR_SetBlendMode(saved.blendMode);
    // Equations, factors and colour as they were, also those a disabled blend keeps for the next mode.
    const std::array<GLint, 6>& f = saved.blendFunctions;
    glBlendEquationSeparate(static_cast<GLenum>(f[0]), static_cast<GLenum>(f[1]));
    glBlendFuncSeparate(static_cast<GLenum>(f[2]), static_cast<GLenum>(f[3]), static_cast<GLenum>(f[4]),
                        static_cast<GLenum>(f[5]));
    glBlendColor(saved.blendColour[0], saved.blendColour[1], saved.blendColour[2], saved.blendColour[3]);

    // No real entry is -1, so GR_SetDepthState cannot take the wanted state for one already in
    // place.
    cache.depthFunction = -1;
    cache.depthTest = -1;
    cache.depthWrite = -1;
    GR_SetDepthState(saved.depthTest != GL_FALSE, saved.depthWrite != GL_FALSE);
    // A depth state without the test has its writes off in the cache's terms; GL gets back what it had.
    glDepthMask(saved.depthWrite);
    // Example: with the test off and writes on, GR_SetDepthState leaves writes off, the
    // glDepthMask above turns them on again, and the entry becomes 1 to agree with GL.
    cache.depthWrite = saved.depthWrite != GL_FALSE ? 1 : 0;
    glDepthFunc(static_cast<GLenum>(saved.depthFunction));
    cache.depthFunction = saved.depthFunction;
    // The stencil function and operations were never touched, so the stencil mode of the last split stands.

    cache.program = -1;
    // The passes bound programs and textures without telling the cache, so these entries are made
    // to match nothing and the next user binds afresh.
    cache.blendUniformProgram = -1;
    cache.blendUniformValue = -1;
    cache.boundTexture = -1;
}

// Leaves the given unit active, which setColourFilter and the final unbinding depend on.
void bindTexture(GLint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Swaps the colour attachment of whatever is bound to GL_FRAMEBUFFER, so gSMAA.framebuffer must be
// bound first.
void target(GLuint texture) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// glClear ignores the viewport but obeys the scissor and the colour mask. GR_ApplySMAA has opened
// both by then, so the whole texture becomes 0, including the area outside the presentation
// rectangle.
void clearTarget() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// metrics is 1/width, 1/height, width, height of the target; sourceRect is the presentation
// rectangle as fractions of it. A 1440 x 1080 rectangle at x = 240 in a 1920 x 1080 target gives
// 0.125, 0, 0.75, 1.
struct PassGeometry {
    std::array<GLfloat, 4> metrics;
    std::array<GLfloat, 4> sourceRect;
};

void draw(const GR_SMAAProgram& record, const PassGeometry& geometry) {
    glUseProgram(record.program);
    glUniform4fv(record.metrics, 1, geometry.metrics.data());
    glUniform4fv(record.sourceRect, 1, geometry.sourceRect.data());
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Changes the texture bound on the active unit, so the colour texture must be the last one bound.
void setColourFilter(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

} // namespace

const GR_SMAAResources& GR_SMAA() {
    return gSMAA;
}

// The views do not own their characters: a text put in here must stay alive until GR_InitSMAA has
// decoded it.
GR_SMAALookupTexts& GR_SMAALookupSource() {
    static GR_SMAALookupTexts texts{kGR_SMAAAreaText, kGR_SMAASearchText};
    return texts;
}

void GR_InitSMAA() {
    if (!Hal_RenderSettings.smaa) {
        return;
    }
    if (!buildEverything()) {
        Hal_Log_Warning("[Corvane] SMAA is unavailable; continuing without it\n");
        // Frees the part that was built; with the setting off as well, GR_ApplySMAA returns at
        // once from then on.
        GR_FreeSMAA();
        Hal_RenderSettings.smaa = false;
        return;
    }
    gSMAA.ready = true;
    Hal_Log("[Corvane] *SMAA 1x: enabled (Ultra preset, colour + depth edges)\n");
}

void GR_ApplySMAA() {
    GR_RenderTargetState& targets = GR_RenderTargets();
    // The size check also keeps the divisions by width and height below from dividing by zero.
    if (!Hal_RenderSettings.smaa || !gSMAA.ready || targets.width <= 0 || targets.height <= 0) {
        return;
    }
    const int width = targets.width;
    const int height = targets.height;
    // The recorded size starts at 0, so the first frame always allocates; after that the resize is
    // skipped while the size stays the same.
    if ((width != gSMAA.width || height != gSMAA.height) && !resizeWorkTextures(width, height)) {
        Hal_Log_Warning("[Corvane] SMAA framebuffer is incomplete; disabling SMAA\n");
        Hal_RenderSettings.smaa = false;
        GR_BindDrawTarget();
        return;
    }

    // Taken before the resolve, so that state changed there is put back too.
    const SavedState saved = saveState();
    GR_ResolveNativeFramebuffer(true);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindVertexArray(gSMAA.vertexArray);

    const GR_Size internal = GR_InternalSize();
    const GR_Rect rect = GR_GetPresentationRect(internal.width, internal.height);
    const auto w = static_cast<GLfloat>(width);
    const auto h = static_cast<GLfloat>(height);
    const PassGeometry geometry{{1.0f / w, 1.0f / h, w, h},
                                {static_cast<GLfloat>(rect.x) / w, static_cast<GLfloat>(rect.y) / h,
                                 static_cast<GLfloat>(rect.width) / w,
                                 static_cast<GLfloat>(rect.height) / h}};
    glBindFramebuffer(GL_FRAMEBUFFER, gSMAA.framebuffer);

    // Edges: the larger of the depth edges and the predicated colour edges.
    target(gSMAA.edgesTexture);
    clearTarget();
    glViewport(rect.x, rect.y, rect.width, rect.height);
    bindTexture(kUnit0, targets.nativeDepthTexture);
    draw(gSMAA.depthEdges, geometry);
    // GL_MAX keeps the larger value per channel, so an edge found in the depth survives where the
    // colour pass writes 0. The blend factors play no part in this equation.
    glEnable(GL_BLEND);
    glBlendEquation(GL_MAX);
    glBlendFunc(GL_ONE, GL_ONE);
    bindTexture(kUnit0, targets.nativeColourTexture);
    bindTexture(kUnit1, targets.nativeDepthTexture);
    draw(gSMAA.colourEdges, geometry);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);

    // Blending weights.
    target(gSMAA.blendWeightTexture);
    clearTarget();
    // The edges can be sampled now that the framebuffer points at another texture; reading a
    // texture while drawing into it is undefined.
    bindTexture(kUnit0, gSMAA.edgesTexture);
    bindTexture(kUnit1, gSMAA.areaTexture);
    bindTexture(kUnit2, gSMAA.searchTexture);
    draw(gSMAA.blendWeights, geometry);

    // Neighbourhood blending, with the scene's colour filtered linearly for this pass only.
    target(gSMAA.outputTexture);
    // The output texture is not cleared, since the blit reads only the rectangle the viewport
    // covers. The colour texture is bound second to leave unit 0 active for setColourFilter.
    bindTexture(kUnit1, gSMAA.blendWeightTexture);
    bindTexture(kUnit0, targets.nativeColourTexture);
    setColourFilter(GL_LINEAR);
    draw(gSMAA.neighbourhoodBlend, geometry);
    setColourFilter(GL_NEAREST);

    // The result goes back over the rectangle it came from; the bars outside it are left as they were.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gSMAA.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targets.nativeFramebuffer);
    const int right = rect.x + rect.width;
    const int top = rect.y + rect.height;
    // Source and destination rectangles are the same, so nothing is scaled and the pixels are
    // copied one to one.
    glBlitFramebuffer(rect.x, rect.y, right, top, rect.x, rect.y, right, top, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);

    // The rest of the frame draws into the single-sample target, which now holds the whole scene.
    targets.frameResolved = true;
    GR_BindDrawTarget();
    // Unbound from the highest unit down, so that unit 0 is the active one for the rest of the
    // frame.
    bindTexture(kUnit2, 0);
    bindTexture(kUnit1, 0);
    bindTexture(kUnit0, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    // Comes last, so the saved viewport and switches win over anything the resolve or
    // GR_BindDrawTarget has set.
    restoreState(saved);
}

void GR_FreeSMAA() {
    deleteProgram(gSMAA.colourEdges);
    deleteProgram(gSMAA.depthEdges);
    deleteProgram(gSMAA.blendWeights);
    deleteProgram(gSMAA.neighbourhoodBlend);
    glDeleteFramebuffers(1, &gSMAA.framebuffer);
    glDeleteVertexArrays(1, &gSMAA.vertexArray);
    const std::array textures = {gSMAA.areaTexture, gSMAA.searchTexture, gSMAA.edgesTexture,
                                 gSMAA.blendWeightTexture, gSMAA.outputTexture};
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    // Also resets ready and the recorded size, so GR_ApplySMAA does nothing until another
    // GR_InitSMAA, and the new work textures get storage on the first frame after it.
    gSMAA = GR_SMAAResources{};
}
