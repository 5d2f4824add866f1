/*
 * Holds the volumetric pass's GL objects in one file-wide record and drives them through each
 * frame. GR_CreateVolumetricPass builds the program and caches its uniform locations; the density
 * atlas can be handed over only after that, because the setter refuses while the record is not
 * ready. In a frame, GR_BeginVolumetricFrame attaches the current native colour texture and arms a
 * flag, and GR_DrawVolumetricEffects uses that flag up, sorts the effects into two reused lists,
 * resolves the scene and draws one scissored triangle per visible effect. The draw changes GL
 * state directly, so it saves what it touches first and puts both GL and the state cache back at
 * the end.
 */
#include "platform/hal/render/effects/gr_volumetric_pass.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/effects/gr_effect_gl.h"
#include "platform/hal/render/effects/volumetric_glsl.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/gr_texture_upload.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"

#include <array>
#include <epoxy/gl.h>

namespace {

// A GL name of 0 in this record means that the object does not exist; the deletions and the atlas
// checks below rely on that.
GR_VolumetricState gVolumetric;
// Only the pointer is kept, so a text put in its place must stay alive until
// GR_CreateVolumetricPass has built from it. Changing it has no effect on a program that is
// already built.
const char* gSource = kGR_VolumetricGlsl.data();
// Kept from frame to frame, so that a frame allocates nothing once the lists have grown to its effect count.
GR_VolumeLists gLists;

// The scene's depth is read on unit 0 and the atlas on unit 1.
constexpr GLint kSceneDepthUnit = 0;
constexpr GLint kDensityAtlasUnit = 1;

// The names must match the GLSL text letter for letter. A name that is misspelt, or that the
// linked program does not use, yields location -1, and glUniform calls on -1 are silently ignored,
// so a mismatch shows up as a wrong picture and not as a GL error.
void lookUpUniforms(GLuint program, GR_VolumetricUniforms& u) {
    const auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    u.densityAtlasReady = at("u_density_atlas_ready");
    u.targetSize = at("u_target_size");
    u.viewport = at("u_viewport");
    u.view = at("u_view");
    u.presentationScale = at("u_presentation_scale");
    u.depthProjection = at("u_depth_projection");
    u.centerKind = at("u_center_kind");
    u.radiusEmission = at("u_radius_emission");
    u.colorDensity = at("u_color_density");
    u.phaseSeed = at("u_phase_seed");
    u.flags = at("u_flags");
    u.axisX = at("u_axis_x");
    u.axisY = at("u_axis_y");
    u.axisZ = at("u_axis_z");
}

// One effect: its scissored rectangle, its uniforms and the full-screen triangle.
void drawEffect(const GR_VolumeEntry& entry, float projectionDistance, const GR_Rect& presented,
                GR_Scale scale) {
    // The axes come from the entry, already normalised by GR_BuildVolumeLists, so the rectangle
    // encloses the same ellipsoid that the shader intersects.
    const GR_Rect rect = GR_VolumeScreenRect(*entry.effect, entry.axes, projectionDistance, presented, scale);
    // A box that lies wholly outside the presentation is clamped to an empty rectangle; leaving
    // here saves the uniform uploads and the draw call.
    if (rect.width <= 0 || rect.height <= 0) {
        return;
    }
    const GR_VolumetricEffect& e = *entry.effect;
    const GR_VolumetricUniforms& u = gVolumetric.uniforms;
    // The triangle covers the whole viewport, so this box alone keeps the ray march to the pixels
    // the effect can reach.
    glScissor(rect.x, rect.y, rect.width, rect.height);
    // The kind travels as a float in w and the shader tells kinds apart by thresholds halfway
    // between the integers: PaleSmoke arrives as 3.0, which is above 1.5 (smoke), above 2.5 (the
    // pale variant) and below 3.5 (not a halo).
    glUniform4f(u.centerKind, e.centre.x, e.centre.y, e.centre.z, static_cast<float>(e.kind));
    glUniform4f(u.radiusEmission, e.radius.x, e.radius.y, e.radius.z, e.emission);
    glUniform4f(u.colorDensity, e.colour.x, e.colour.y, e.colour.z, e.density);
    glUniform2f(u.phaseSeed, e.phase, e.seed);
    glUniform1i(u.flags, e.flags);
    // These must be the entry's unit axes and not the effect's raw ones. The shader uses the
    // transposed axis matrix as its inverse, and axes of another length would change the
    // ellipsoid's size on top of its radii.
    GR_Uniform3(u.axisX, entry.axes.x);
    GR_Uniform3(u.axisY, entry.axes.y);
    GR_Uniform3(u.axisZ, entry.axes.z);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

} // namespace

GR_VolumetricState& GR_Volumetric() {
    return gVolumetric;
}

// Frees whatever an earlier call made, so it can be called again without leaking. That also drops
// the density atlas, which has to be set again after each creation.
void GR_CreateVolumetricPass() {
    GR_FreeVolumetricPass();
    const GLuint program = GR_BuildEffectProgram(
        gSource, "[Corvane] Volumetric effect shader is unavailable; using retail sprites\n");
    // The record was reset just above, so ready stays false here, and both GR_BeginVolumetricFrame
    // and GR_SetVolumetricDensityAtlas then turn their callers away.
    if (program == 0) {
        return;
    }
    gVolumetric.program = program;
    lookUpUniforms(program, gVolumetric.uniforms);
    // glUniform writes to the program in use, so it is bound for a moment. Sampler units are
    // stored in the program object, which is why setting them once here is enough for all later
    // frames.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_scene_depth"), kSceneDepthUnit);
    glUniform1i(glGetUniformLocation(program, "u_density_atlas"), kDensityAtlasUnit);
    glUseProgram(0);
    // Nothing is attached yet; GR_BeginVolumetricFrame attaches the colour texture each frame.
    glGenFramebuffers(1, &gVolumetric.framebuffer);
    glGenVertexArrays(1, &gVolumetric.vertexArray);
    gVolumetric.ready = true;
    Hal_Log("[Corvane] *Volumetric effects: depth-aware volumes enabled\n");
}

void GR_FreeVolumetricPass() {
    GR_DeleteEffectProgram(gVolumetric.program);
    if (gVolumetric.framebuffer != 0) {
        glDeleteFramebuffers(1, &gVolumetric.framebuffer);
    }
    if (gVolumetric.vertexArray != 0) {
        glDeleteVertexArrays(1, &gVolumetric.vertexArray);
    }
    if (gVolumetric.densityAtlas != 0) {
        glDeleteTextures(1, &gVolumetric.densityAtlas);
    }
    // Back to the defaults: names 0, uniform locations -1 and both flags false. A second call then
    // finds no framebuffer, vertex array or atlas to delete, and a frame that was already armed
    // will not draw.
    gVolumetric = GR_VolumetricState{};
}

// Returns a reference to the pointer itself, so assigning through it chooses the text that the
// next GR_CreateVolumetricPass builds.
const char*& GR_VolumetricSource() {
    return gSource;
}

const char* GR_BuiltInVolumetricSource() {
    return kGR_VolumetricGlsl.data();
}

// The new texture is made and checked in full before the old one is touched, so a failure leaves
// the pass drawing with the atlas it had.
int GR_SetVolumetricDensityAtlas(const std::uint8_t* pixels) {
    if (!gVolumetric.ready || pixels == nullptr) {
        return 0;
    }
    // Errors left over from earlier GL calls would otherwise be picked up by the glGetError below
    // and reject a good atlas.
    GR_ClearGlErrors();
    const GLint bound = GR_GlInteger(GL_TEXTURE_BINDING_2D);
    const GLuint texture = GR_MakeClampedTexture(GL_LINEAR);
    // Rows of 2048 bytes.
    GR_UploadTexturePixels(GL_RGBA8, GL_RGBA, kGR_VolumetricAtlasWidth, kGR_VolumetricAtlasHeight, 4, pixels);
    // The size is read back because a level whose upload failed has no storage and reports 0 x 0.
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    const bool made = glGetError() == GL_NO_ERROR && width == kGR_VolumetricAtlasWidth &&
                      height == kGR_VolumetricAtlasHeight;
    // Put back on success and failure alike, and before the failed texture is deleted: deleting a
    // texture that is still bound would reset the binding to 0.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (!made) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    if (gVolumetric.densityAtlas != 0) {
        glDeleteTextures(1, &gVolumetric.densityAtlas);
    }
    gVolumetric.densityAtlas = texture;
    Hal_Log("[Corvane] *Volumetric effects: authored four-slice density atlas enabled\n");
    return 1;
}

bool GR_BeginVolumetricFrame() {
    // Cleared before the checks, so each early return also leaves the pass off for this frame.
    gVolumetric.frameFlag = false;
    const GR_RenderTargetState& targets = GR_RenderTargets();
    if (!Hal_RenderSettings.volumetricEffects || !gVolumetric.ready || targets.width <= 0 ||
        targets.height <= 0) {
        return false;
    }
    // Attached anew each frame, so the framebuffer follows whichever native colour texture the
    // targets hold now. Only colour is attached: the scene's depth is sampled as a texture during
    // the draw, so it must not be an attachment as well.
    glBindFramebuffer(GL_FRAMEBUFFER, gVolumetric.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targets.nativeColourTexture,
                           0);
    gVolumetric.frameFlag = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Bound again whether or not the framebuffer was complete, since the scene is drawn next.
    GR_BindDrawTarget();
    return gVolumetric.frameFlag;
}

void GR_DrawVolumetricEffects(const GR_VolumetricEffect* effects, int count, float projectionDistance, float,
                              float timeSeconds) {
    // The flag is copied and then cleared before anything can return, so one
    // GR_BeginVolumetricFrame allows at most one draw, even when the other arguments rule it out.
    const bool run = gVolumetric.frameFlag && effects != nullptr && count > 0 && projectionDistance > 0.0f;
    gVolumetric.frameFlag = false;
    if (!run) {
        return;
    }
    // The cast relies on count being above 0, checked above; a negative count would turn into a
    // huge span. The lists hold pointers into effects, so that array must stay unchanged until
    // both loops below are done.
    GR_BuildVolumeLists({effects, static_cast<std::size_t>(count)}, gLists);

    // What the pass changes and puts back: the cached blend, depth and stencil state, three switches, the
    // viewport and the scissor box.
    GR_StateCache& cache = GR_State();
    // Read before the direct GL calls below, which bypass the cache; these three values are what
    // GR_RestoreCachedPassState is given at the end.
    const int blendMode = cache.blendMode;
    const int depthTest = cache.depthTest;
    const int depthWrite = cache.depthWrite;
    const GR_GlSwitches switches({GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB});
    const std::array<GLint, 4> viewport = GR_GlIntegers4(GL_VIEWPORT);
    const std::array<GLint, 4> scissorBox = GR_GlIntegers4(GL_SCISSOR_BOX);

    GR_RenderTargetState& targets = GR_RenderTargets();
    // Has to come before the effects are drawn: the shader samples the native depth texture to cut
    // each volume at the scene's surfaces, and the colour it blends over is the native texture
    // too.
    GR_ResolveNativeFramebuffer(true);
    targets.frameResolved = true;
    glBindFramebuffer(GL_FRAMEBUFFER, gVolumetric.framebuffer);
    // Occlusion is worked out in the shader from the sampled depth, so the fixed depth and stencil
    // tests are switched off, and the depth mask keeps the pass from writing depth.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glUseProgram(gVolumetric.program);
    glBindVertexArray(gVolumetric.vertexArray);
    glActiveTexture(GL_TEXTURE0 + kSceneDepthUnit);
    glBindTexture(GL_TEXTURE_2D, targets.nativeDepthTexture);
    glActiveTexture(GL_TEXTURE0 + kDensityAtlasUnit);
    // With no atlas this binds texture 0; u_density_atlas_ready is then 0 and the shader returns
    // before it samples this unit.
    glBindTexture(GL_TEXTURE_2D, gVolumetric.densityAtlas);

    const GR_VolumetricUniforms& u = gVolumetric.uniforms;
    const GR_Size internal = GR_InternalSize();
    const GR_Rect presented = GR_GetPresentationRect(internal.width, internal.height);
    const GR_Scale scale = GR_WindowAspectScale();
    // The same rectangle goes to glViewport and to u_viewport. The shader turns gl_FragCoord back
    // into -1..1 with the uniform, so if the two differed, the rays would no longer match the
    // pixels.
    glViewport(presented.x, presented.y, presented.width, presented.height);
    glUniform1i(u.densityAtlasReady, gVolumetric.densityAtlas != 0 ? 1 : 0);
    // The size of the whole target and not of the presentation: the shader divides gl_FragCoord by
    // it to find the depth texel under the pixel.
    glUniform2f(u.targetSize, static_cast<float>(targets.width), static_cast<float>(targets.height));
    glUniform4f(u.viewport, static_cast<float>(presented.x), static_cast<float>(presented.y),
                static_cast<float>(presented.width), static_cast<float>(presented.height));
    // Gives the shader its ray slope. With a projection distance of 384 and a scale of 1, the
    // right edge of the presentation gets 384 / (2 * 384) = 0.5 units of x per unit of depth.
    glUniform4f(u.view, kGR_VolumeScreenWidth, kGR_VolumeScreenHeight, projectionDistance, timeSeconds);
    glUniform2f(u.presentationScale, scale.x, scale.y);
    // The shader inverts this pair to get view depth back from stored depth: translation / (ndc
    // depth - scale). It must therefore be the pair the scene's depth was written with.
    glUniform2f(u.depthProjection, kGR_DepthProjectionScale, kGR_DepthProjectionTranslation);

    // Smoke is premultiplied colour over the scene; the emissive kinds add light.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Smoke goes first, so that the light added afterwards is not dimmed by it. The list is
    // already sorted farthest first, which this blend needs to come out right where smoke
    // overlaps.
    for (const GR_VolumeEntry& entry : gLists.blended) {
        drawEffect(entry, projectionDistance, presented, scale);
    }
    // The emissive kinds output alpha 0, so adding them leaves the target's alpha as it was.
    glBlendFunc(GL_ONE, GL_ONE);
    for (const GR_VolumeEntry& entry : gLists.additive) {
        drawEffect(entry, projectionDistance, presented, scale);
    }

    // The atlas unit is still the active one here, so this clears its binding; the next two lines
    // do the same for unit 0 and leave unit 0 active.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    // Later drawing goes to the resolved single-sample target, not back to the pass's own
    // framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, targets.nativeFramebuffer);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    switches.restore();
    // The scissor switch was changed behind the cache's back, so the cached value is set to match
    // what restore has just put back.
    cache.scissorTest = switches.wasOn(GL_SCISSOR_TEST) ? 1 : 0;
    GR_RestoreCachedPassState(blendMode, depthTest, depthWrite);
}
