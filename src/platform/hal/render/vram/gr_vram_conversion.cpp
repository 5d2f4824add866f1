/*
 * Redraws a rendered area into the VRAM texture that draws currently sample, using one
 * attribute-less triangle. Creating the pass fills one shared state record, and the vertex array
 * in it doubles as the sign that the pass is ready. Each conversion holds a SavedDrawState for its
 * whole length, so the batch's GL state comes back on every way out, early returns included.
 */
#include "platform/hal/render/vram/gr_vram_conversion.h"

#include "platform/hal/render/gr_shader.h"
#include "platform/hal/render/shaders/vram_conversion_glsl.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <array>
#include <epoxy/gl.h>

namespace {

struct ConversionState {
    unsigned program = 0;
    unsigned vertexArray = 0; // empty: the triangle's corners come from the vertex index
    int sourceExtent = -1;    // the area's size in the source's normalised coordinates
};

ConversionState gConversion;
const char* gSource = kGR_VRAMConversionGlsl;

GLint glInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The GL state the pass changes, put back as it was found: the pass runs between draws of a batch. Depth and
// stencil tests need no switching off, as the VRAM framebuffer has neither buffer.
class SavedDrawState {
public:
    SavedDrawState()
        : program_(glInteger(GL_CURRENT_PROGRAM))
        , vertexArray_(glInteger(GL_VERTEX_ARRAY_BINDING))
        , drawFramebuffer_(glInteger(GL_DRAW_FRAMEBUFFER_BINDING))
        , activeTexture_(glInteger(GL_ACTIVE_TEXTURE)) {
        // The binding query below answers for the active unit, so unit 0 is selected first. The
        // caller's active unit has already been read in the initialiser list.
        glActiveTexture(GL_TEXTURE0);
        texture0_ = glInteger(GL_TEXTURE_BINDING_2D);
        glGetIntegerv(GL_VIEWPORT, viewport_.data());
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_.data());
        for (std::size_t i = 0; i < kSwitches.size(); ++i) {
            enabled_[i] = glIsEnabled(kSwitches[i]) == GL_TRUE;
            if (enabled_[i]) {
                glDisable(kSwitches[i]);
            }
        }
    }
    ~SavedDrawState() {
        for (std::size_t i = 0; i < kSwitches.size(); ++i) {
            if (enabled_[i]) {
                glEnable(kSwitches[i]);
            }
        }
        glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        // Unit 0 is still active here, so its texture must go back before the caller's unit is
        // selected again.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
        glUseProgram(static_cast<GLuint>(program_));
    }
    SavedDrawState(const SavedDrawState&) = delete;
    SavedDrawState& operator=(const SavedDrawState&) = delete;

private:
    // Blending would mix the new texels with the old ones, a scissor box could cut the area and
    // culling could drop the triangle. Only switches found on are turned off, and only those are
    // turned on again.
    static constexpr std::array<GLenum, 3> kSwitches = {GL_BLEND, GL_SCISSOR_TEST, GL_CULL_FACE};
    GLint program_;
    GLint vertexArray_;
    GLint drawFramebuffer_;
    GLint activeTexture_;
    GLint texture0_ = 0;
    std::array<GLint, 4> viewport_{};
    std::array<GLboolean, 4> colourMask_{};
    std::array<bool, kSwitches.size()> enabled_{};
};

} // namespace

bool GR_CreateVRAMConversion() {
    // Frees what an earlier call built, so building the pass again leaks nothing.
    GR_DestroyVRAMConversion();
    gConversion.program = GR_Shader_Compile(gSource, false);
    // On failure no vertex array is made, which keeps GR_ConvertRenderedArea idle even if a
    // program name was stored.
    if (!GR_Shader_IsLinked(gConversion.program)) {
        return false;
    }
    gConversion.sourceExtent = glGetUniformLocation(gConversion.program, "sourceExtent");
    glGenVertexArrays(1, &gConversion.vertexArray);
    return true;
}

void GR_DestroyVRAMConversion() {
    if (gConversion.program != 0) {
        glDeleteProgram(gConversion.program);
    }
    if (gConversion.vertexArray != 0) {
        glDeleteVertexArrays(1, &gConversion.vertexArray);
    }
    // Zeroed names make a second call harmless and stop further conversions until the pass is
    // built again.
    gConversion = ConversionState{};
}

const char*& GR_VRAMConversionSource() { return gSource; }

const char* GR_BuiltInVRAMConversionSource() { return kGR_VRAMConversionGlsl; }

void GR_ConvertRenderedArea(unsigned framebuffer, unsigned source, const GR_Rect& area) {
    if (gConversion.vertexArray == 0 || area.width < 1 || area.height < 1) {
        return;
    }
    const SavedDrawState saved;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // The two VRAM copies take turns at being sampled, so an attachment kept from an earlier pass
    // could name the wrong one.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GR_SampledVRAMTexture(), 0);
    // The viewport may reach past VRAM; the framebuffer's edges cut the pass there.
    glViewport(area.x, area.y, area.width, area.height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, source);
    GLint sourceWidth = 0;
    GLint sourceHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &sourceWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &sourceHeight);
    if (sourceWidth < 1 || sourceHeight < 1) {
        return;
    }
    glUseProgram(gConversion.program);
    // The source may be larger than the area, which fills only its corner at the origin. A 320 x
    // 240 area in a 1024 x 512 source gives 0.3125 and 0.46875.
    glUniform2f(gConversion.sourceExtent, static_cast<float>(area.width) / static_cast<float>(sourceWidth),
                static_cast<float>(area.height) / static_cast<float>(sourceHeight));
    glBindVertexArray(gConversion.vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}
