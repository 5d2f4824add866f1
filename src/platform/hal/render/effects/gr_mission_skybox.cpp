/*
 * Draws a panorama as the background of a frame with one triangle, then puts back the GL state it
 * borrowed. GR_CreateSkybox fills the one shared state record with the program, its uniform
 * locations and an empty vertex array, and GR_DrawMissionSkybox returns early until that has
 * succeeded. Each draw first builds a SavedSkyboxState, whose destructor restores GL on return,
 * and then sets its own state and hands the view to the program. A replacement source takes effect
 * at the next GR_CreateSkybox.
 */
#include "platform/hal/render/effects/gr_mission_skybox.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/effects/gr_effect_gl.h"
#include "platform/hal/render/effects/skybox_glsl.h"
#include "platform/hal/render/gr_render_targets.h"

#include <array>
#include <epoxy/gl.h>

namespace {

GR_SkyboxState gSkybox;
// Only the pointer is kept, so a string put in through GR_SkyboxSource() must stay alive for as
// long as GR_CreateSkybox may read it.
const char* gSource = kGR_SkyboxGlsl.data();

// Everything the pass changes, read before it draws and put back afterwards.
class SavedSkyboxState {
public:
    SavedSkyboxState()
        : switches_(
              {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB})
        , program_(GR_GlInteger(GL_CURRENT_PROGRAM))
        , vertexArray_(GR_GlInteger(GL_VERTEX_ARRAY_BINDING))
        , activeTexture_(GR_GlInteger(GL_ACTIVE_TEXTURE))
        , drawFramebuffer_(GR_GlInteger(GL_DRAW_FRAMEBUFFER_BINDING))
        , readFramebuffer_(GR_GlInteger(GL_READ_FRAMEBUFFER_BINDING))
        , viewport_(GR_GlIntegers4(GL_VIEWPORT))
        , scissorBox_(GR_GlIntegers4(GL_SCISSOR_BOX)) {
        // The initialisers have already read the caller's active unit. A 2D binding belongs to a
        // unit, so unit 0 must be selected before its texture is read, and it stays active for the
        // draw.
        glActiveTexture(GL_TEXTURE0);
        texture0_ = GR_GlInteger(GL_TEXTURE_BINDING_2D);
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_.data());
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask_);
    }
    ~SavedSkyboxState() {
        switches_.restore();
        glUseProgram(static_cast<GLuint>(program_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
        // Unit 0 gets its texture back before the caller's unit becomes active again; in the other
        // order the texture would land on the caller's unit.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
        glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
        glDepthMask(depthMask_);
    }
    SavedSkyboxState(const SavedSkyboxState&) = delete;
    SavedSkyboxState& operator=(const SavedSkyboxState&) = delete;

private:
    GR_GlSwitches switches_;
    int program_;
    int vertexArray_;
    int activeTexture_;
    int drawFramebuffer_;
    // GR_BindDrawTarget binds both framebuffer targets; the read one goes back too, so it never changes.
    int readFramebuffer_;
    std::array<int, 4> viewport_;
    std::array<int, 4> scissorBox_;
    int texture0_ = 0;
    std::array<GLboolean, 4> colourMask_{};
    GLboolean depthMask_ = GL_TRUE;
};

} // namespace

GR_SkyboxState& GR_Skybox() {
    return gSkybox;
}

void GR_CreateSkybox() {
    // Releasing the old objects first lets the call be repeated without leaking them, and leaves
    // the pass off if the build fails.
    GR_FreeSkybox();
    const GLuint program = GR_BuildEffectProgram(
        gSource, "[Corvane] Mission skybox shader is unavailable; using retail clear\n");
    if (program == 0) {
        return;
    }
    gSkybox.program = program;
    GR_SkyboxUniforms& u = gSkybox.uniforms;
    const auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    u.viewport = at("u_viewport");
    u.rayScale = at("u_ray_scale");
    u.right = at("u_right");
    u.down = at("u_down");
    u.forward = at("u_forward");
    u.tintExposure = at("u_tint_exposure");
    u.horizon = at("u_horizon");
    u.horizonShape = at("u_horizon_shape");
    // glUniform1i acts on the current program. The sampler value stays with the program, so unit 0
    // is set once here and not at each draw.
    glUseProgram(program);
    glUniform1i(at("u_sky"), 0);
    glUseProgram(0);
    glGenVertexArrays(1, &gSkybox.vertexArray);
    gSkybox.enabled = gSkybox.vertexArray != 0;
    Hal_Log("[Corvane] *Mission skyboxes: depth-free equirectangular pass enabled\n");
}

void GR_FreeSkybox() {
    GR_DeleteEffectProgram(gSkybox.program);
    if (gSkybox.vertexArray != 0) {
        glDeleteVertexArrays(1, &gSkybox.vertexArray);
    }
    gSkybox = GR_SkyboxState{};
}

const char*& GR_SkyboxSource() {
    return gSource;
}

const char* GR_BuiltInSkyboxSource() {
    return kGR_SkyboxGlsl.data();
}

void GR_DrawMissionSkybox(unsigned skyTexture, const GR_MissionSkyboxParams* params) {
    if (!gSkybox.enabled || skyTexture == 0 || params == nullptr || !GR_SkyboxViewDrawable(*params)) {
        return;
    }
    // Must come before GR_BindDrawTarget, which changes the framebuffer bindings being saved.
    const SavedSkyboxState saved;
    GR_BindDrawTarget();
    const GR_Size internal = GR_InternalSize();
    // The rectangle is measured in the internal render size, while the aspect scale comes from the
    // window's drawable size.
    const GR_Rect presented = GR_GetPresentationRect(internal.width, internal.height);
    const GR_Scale scale = GR_WindowAspectScale();
    glViewport(presented.x, presented.y, presented.width, presented.height);

    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    glUseProgram(gSkybox.program);
    glBindVertexArray(gSkybox.vertexArray);
    glBindTexture(GL_TEXTURE_2D, skyTexture); // unit 0 is active since the state was saved

    const GR_SkyboxUniforms& u = gSkybox.uniforms;
    const GR_Float2 rayScale = GR_SkyboxRayScale(*params, scale);
    // gl_FragCoord counts from the framebuffer's corner, so the rectangle's origin is passed along
    // with its size.
    glUniform4f(u.viewport, static_cast<float>(presented.x), static_cast<float>(presented.y),
                static_cast<float>(presented.width), static_cast<float>(presented.height));
    glUniform2f(u.rayScale, rayScale.x, rayScale.y);
    GR_Uniform3(u.right, params->right);
    GR_Uniform3(u.down, params->down);
    GR_Uniform3(u.forward, params->forward);
    glUniform4f(u.tintExposure, params->tint.x, params->tint.y, params->tint.z, params->exposure);
    glUniform4f(u.horizon, params->horizonColour.x, params->horizonColour.y, params->horizonColour.z,
                params->horizonStrength);
    // Two separate values share this uniform: x is the fog band's half-height, y the panorama's
    // offset in turns.
    glUniform2f(u.horizonShape, params->horizonBand, params->longitudeOffset);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}
