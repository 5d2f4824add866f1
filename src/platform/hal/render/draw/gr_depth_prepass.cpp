/*
 * Keeps a private copy of the scene's depth while an ordering table is drawn twice. One record
 * holds both the buffer and the GL state found at the start, so the switch and the end are valid
 * only after a begin that returned true. The begin step asks GL itself for that state, saves the
 * depth and sets a phase in the state cache. GR_SetDepthState reads that phase and overrides what
 * each draw asks for. The end step copies the depth the other way and puts both GL and the cache
 * back.
 */
#include "platform/hal/render/draw/gr_depth_prepass.h"

#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_render_targets.h"

#include <epoxy/gl.h>

namespace {

GR_DepthPrepassState gPrepass;

GLenum depthStorageFormat(GR_DepthFormat format) {
    return format == GR_DepthFormat::Float32Stencil8 ? GL_DEPTH32F_STENCIL8 : GL_DEPTH24_STENCIL8;
}

void bindFramebuffers(int read, int draw) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

void setColourMask(const std::array<bool, 4>& mask) {
    glColorMask(mask[0] ? GL_TRUE : GL_FALSE, mask[1] ? GL_TRUE : GL_FALSE, mask[2] ? GL_TRUE : GL_FALSE,
                mask[3] ? GL_TRUE : GL_FALSE);
}

// Gives the private buffer storage for the native target as it is now, when it was made for something else.
void fitStorage(int samples) {
    // A depth blit needs matching depth formats, and a multisampled one matching sample counts, so
    // the storage follows the target in size, samples and format.
    const GR_RenderTargetState& targets = GR_RenderTargets();
    const int format = static_cast<int>(targets.depthFormat);
    if (targets.width == gPrepass.width && targets.height == gPrepass.height && samples == gPrepass.samples &&
        format == gPrepass.depthFormat) {
        return;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, gPrepass.renderbuffer);
    const GLenum storage = depthStorageFormat(targets.depthFormat);
    if (samples >= 2) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, storage, targets.width, targets.height);
    } else {
        glRenderbufferStorage(GL_RENDERBUFFER, storage, targets.width, targets.height);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // This attaches to whichever framebuffer is bound, so the caller binds the private one before
    // calling.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gPrepass.renderbuffer);
    // There is no colour attachment, so colour drawing and reading are switched off for this
    // framebuffer.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    gPrepass.width = targets.width;
    gPrepass.height = targets.height;
    gPrepass.samples = samples;
    gPrepass.depthFormat = format;
}

} // namespace

GR_DepthPrepassState& GR_DepthPrepass() { return gPrepass; }

bool GR_BeginDepthPrepass() {
    GR_StateCache& state = GR_State();
    if (state.depthPrepass != 0 || GR_RenderTargets().width <= 0 || GR_RenderTargets().height <= 0) {
        return false;
    }
    // Both bindings and the sample count must be read before the private framebuffer is bound,
    // since GL answers for the current one.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &gPrepass.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &gPrepass.readFramebuffer);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);

    if (gPrepass.framebuffer == 0) {
        glGenFramebuffers(1, &gPrepass.framebuffer);
        glGenRenderbuffers(1, &gPrepass.renderbuffer);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, gPrepass.framebuffer);
    fitStorage(samples);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        bindFramebuffers(gPrepass.readFramebuffer, gPrepass.drawFramebuffer);
        return false;
    }

    GR_CopyDepthBuffer(static_cast<unsigned>(gPrepass.drawFramebuffer), gPrepass.framebuffer);
    bindFramebuffers(gPrepass.readFramebuffer, gPrepass.drawFramebuffer);

    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    for (int channel = 0; channel < 4; ++channel) {
        gPrepass.colourMask[static_cast<std::size_t>(channel)] = colourMask[channel] == GL_TRUE;
    }
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    gPrepass.depthMask = depthMask == GL_TRUE;
    gPrepass.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;

    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The phase comes before GR_SetDepthState, which reads it to choose GREATER with writes.
    state.depthPrepass = static_cast<int>(GR_DepthPrepassPhase::DepthOnly);
    GR_SetDepthState(true, true);
    return true;
}

void GR_SwitchDepthPrepassToColour() {
    GR_State().depthPrepass = static_cast<int>(GR_DepthPrepassPhase::ColourPass);
    setColourMask(gPrepass.colourMask);
    GR_SetDepthState(true, false);
}

void GR_EndDepthPrepass() {
    GR_CopyDepthBuffer(gPrepass.framebuffer, static_cast<unsigned>(gPrepass.drawFramebuffer));
    bindFramebuffers(gPrepass.readFramebuffer, gPrepass.drawFramebuffer);
    setColourMask(gPrepass.colourMask);

    GR_StateCache& state = GR_State();
    state.depthPrepass = static_cast<int>(GR_DepthPrepassPhase::Off);
    // These calls bypass the setters, so each writes its cache entry too. The depth function stays
    // as the colour pass left it, and its entry still matches.
    glDepthMask(gPrepass.depthMask ? GL_TRUE : GL_FALSE);
    state.depthWrite = gPrepass.depthMask ? 1 : 0;
    if (gPrepass.depthTest) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    state.depthTest = gPrepass.depthTest ? 1 : 0;
}

void GR_CopyDepthBuffer(unsigned source, unsigned destination) {
    // A blit obeys the scissor test, which would cut the copy short. The named object lives until
    // the function returns, then restores the test.
    const GR_ScissorPause unscissored;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    glBlitFramebuffer(0, 0, gPrepass.width, gPrepass.height, 0, 0, gPrepass.width, gPrepass.height,
                      GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

void GR_DeleteDepthPrepass() {
    glDeleteFramebuffers(1, &gPrepass.framebuffer);
    glDeleteRenderbuffers(1, &gPrepass.renderbuffer);
    // Zero names and a format of -1 make the next prepass create and size the buffer anew.
    gPrepass = GR_DepthPrepassState{};
}
