#include "platform/hal/render/vram/gr_rendered_area.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/gr_shader.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <array>
#include <epoxy/gl.h>

namespace {

GR_RenderedAreaState gArea;

// The conversion pass covers the viewport (the area in the VRAM texture) with one triangle and converts each
// rendered pixel as GR_WriteRGBAIntoVRAM does, taking the rendered rows bottom first.
constexpr const char* kConversionSource = R"(
#ifdef VERTEX
void main() {
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D s_texture;
uniform ivec3 u_area; // the area's origin in VRAM, and its height
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - u_area.xy;
    vec3 rendered = texelFetch(s_texture, ivec2(p.x, u_area.z - 1 - p.y), 0).rgb;
    ivec3 five = ivec3(round(rendered * 255.0)) >> 3;
    int texel = five.r | (five.g << 5) | (five.b << 10);
    if (texel != 0) {
        texel |= 0x8000;
    }
    fragColor = vec4(float(texel & 0xFF) / 255.0, float(texel >> 8) / 255.0, 0.0, 1.0);
}
#endif
)";

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The GL state the conversion pass changes, put back as it was found: the pass runs between draws of a batch.
class SavedDrawState {
public:
    SavedDrawState() {
        program_ = integer(GL_CURRENT_PROGRAM);
        vertexArray_ = integer(GL_VERTEX_ARRAY_BINDING);
        drawFramebuffer_ = integer(GL_DRAW_FRAMEBUFFER_BINDING);
        readFramebuffer_ = integer(GL_READ_FRAMEBUFFER_BINDING);
        activeTexture_ = integer(GL_ACTIVE_TEXTURE);
        glActiveTexture(GL_TEXTURE0);
        texture0_ = integer(GL_TEXTURE_BINDING_2D);
        glGetIntegerv(GL_VIEWPORT, viewport_.data());
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_.data());
        for (std::size_t i = 0; i < kSwitches.size(); ++i) {
            enabled_[i] = glIsEnabled(kSwitches[i]) == GL_TRUE;
            glDisable(kSwitches[i]);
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
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
        glUseProgram(static_cast<GLuint>(program_));
    }
    SavedDrawState(const SavedDrawState&) = delete;
    SavedDrawState& operator=(const SavedDrawState&) = delete;

private:
    static constexpr std::array<GLenum, 5> kSwitches = {GL_BLEND, GL_SCISSOR_TEST, GL_CULL_FACE, GL_DEPTH_TEST,
                                                        GL_STENCIL_TEST};
    GLint program_ = 0;
    GLint vertexArray_ = 0;
    GLint drawFramebuffer_ = 0;
    GLint readFramebuffer_ = 0;
    GLint activeTexture_ = GL_TEXTURE0;
    GLint texture0_ = 0;
    std::array<GLint, 4> viewport_{};
    std::array<GLboolean, 4> colourMask_{};
    std::array<bool, kSwitches.size()> enabled_{};
};

// The rendered area, whose texture holds its bottom row first, into the sampled VRAM texture.
void convertIntoSampledTexture(unsigned texture, const GR_Rect& area) {
    const SavedDrawState saved;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gArea.vramFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GR_SampledVRAMTexture(), 0);
    glViewport(area.x, area.y, area.width, area.height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(gArea.conversionProgram);
    glUniform3i(gArea.areaLocation, area.x, area.y, area.height);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(gArea.vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The area read back into the set's CPU copy, which then goes into the VRAM image, and marked dirty. The
// conversion pass is queued between the two, so that the GPU runs it while the CPU converts.
void writeRenderedArea(unsigned framebuffer, unsigned texture, const GR_Rect& area, GR_PixelPackSet& set) {
    const std::size_t bytes = std::size_t(area.width) * std::size_t(area.height) * 4;
    if (gArea.conversionProgram == 0 || area.width < 1 || area.height < 1 || set.copy.size() < bytes) {
        return;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    const GLint readFramebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, set.copy.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    convertIntoSampledTexture(texture, area);
    GR_WriteRGBAIntoVRAM(set.copy.data(), area.x, area.y, area.width, area.height, true);
    GR_MarkVRAMDirty(area.x, area.y, area.width, area.height);
}

void deleteFramebuffer(unsigned& name) {
    glDeleteFramebuffers(1, &name);
    name = 0;
}

} // namespace

GR_RenderedAreaState& GR_RenderedArea() { return gArea; }

void GR_CreateReadbackObjects() {
    PBO_Init(gArea.displayPack);
    glGenTextures(1, &gArea.readbackTexture);
    glBindTexture(GL_TEXTURE_2D, gArea.readbackTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kGR_VRAMWidth, kGR_VRAMHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &gArea.readbackFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gArea.readbackFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gArea.readbackTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    PBO_Init(gArea.offScreenPack);
}

bool GR_CreateVRAMFramebuffer() {
    glGenFramebuffers(1, &gArea.vramFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gArea.vramFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GR_SampledVRAMTexture(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGenVertexArrays(1, &gArea.vertexArray);
    gArea.conversionProgram = GR_Shader_Compile(kConversionSource, false);
    if (!GR_Shader_IsLinked(gArea.conversionProgram)) {
        Hal_Log_Error("[Corvane] [%s] - Failed to build the VRAM conversion program\n", "GR_InitialisePSX");
        glDeleteProgram(gArea.conversionProgram);
        gArea.conversionProgram = 0;
        return false;
    }
    gArea.areaLocation = glGetUniformLocation(gArea.conversionProgram, "u_area");
    return true;
}

void GR_FinishOffScreenArea(const GR_Rect& area) {
    const GR_RenderTargetState& targets = GR_RenderTargets();
    writeRenderedArea(targets.offScreenFramebuffer, targets.offScreenTexture, area, gArea.offScreenPack);
}

void GR_ReadDisplayBackIntoVRAM(const GR_DrawArea& display) {
    GR_RenderTargetState& targets = GR_RenderTargets();
    if (targets.width < 1 || gArea.readbackFramebuffer == 0) {
        return;
    }
    const GR_Rect area = GR_BoundedArea(display);
    GR_ResolveNativeFramebuffer(false);
    targets.frameResolved = true;
    const GR_Rect source = GR_GetPresentationRect(targets.width, targets.height);
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gArea.readbackFramebuffer);
    glBlitFramebuffer(source.x, source.y, source.x + source.width, source.y + source.height, 0, 0, area.width,
                      area.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    writeRenderedArea(gArea.readbackFramebuffer, gArea.readbackTexture, area, gArea.displayPack);
    GR_BindDrawTarget();
}

void GR_DeleteRenderedAreaObjects() {
    PBO_Shutdown(gArea.displayPack);
    PBO_Shutdown(gArea.offScreenPack);
    glDeleteProgram(gArea.conversionProgram);
    glDeleteVertexArrays(1, &gArea.vertexArray);
    glDeleteTextures(1, &gArea.readbackTexture);
    deleteFramebuffer(gArea.readbackFramebuffer);
    deleteFramebuffer(gArea.vramFramebuffer);
    gArea = GR_RenderedAreaState{};
}
