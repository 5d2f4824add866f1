#include "platform/hal/render/vram/gr_rendered_area.h"

#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <epoxy/gl.h>

namespace {

GR_RenderedAreaState gArea;

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The area's texels, already in the image (as far as the area lies in VRAM), into the sampled VRAM texture,
// leaving texture unit 0 and the unpack state as they were: this runs between draws of a batch.
void uploadIntoSampledTexture(const GR_Rect& requested) {
    const int left = std::max(requested.x, 0);
    const int top = std::max(requested.y, 0);
    const auto end = [](int origin, int size, int limit) {
        return static_cast<int>(std::min<std::int64_t>(std::int64_t{origin} + size, limit));
    };
    const int right = end(requested.x, requested.width, kGR_VRAMWidth);
    const int bottom = end(requested.y, requested.height, kGR_VRAMHeight);
    if (right <= left || bottom <= top) {
        return;
    }
    const GR_Rect area{left, top, right - left, bottom - top};
    std::vector<float>& out = gArea.textureTexels;
    if (out.size() < std::size_t(area.width) * std::size_t(area.height) * 2) {
        return; // no read-back objects
    }
    // Each byte of a texel as the driver normalises an unsigned byte, c / 255.
    float* next = out.data();
    for (int row = area.y; row < area.y + area.height; ++row) {
        const std::uint16_t* texel = GR_VRAM().image.row(row) + area.x;
        for (int i = 0; i < area.width; ++i, next += 2) {
            next[0] = static_cast<float>(texel[i] & 0xFF) / 255.0f;
            next[1] = static_cast<float>(texel[i] >> 8) / 255.0f;
        }
    }
    const GLint activeTexture = integer(GL_ACTIVE_TEXTURE);
    glActiveTexture(GL_TEXTURE0);
    const GLint texture = integer(GL_TEXTURE_BINDING_2D);
    const GLint rowLength = integer(GL_UNPACK_ROW_LENGTH);
    const GLint alignment = integer(GL_UNPACK_ALIGNMENT);
    glBindTexture(GL_TEXTURE_2D, GR_SampledVRAMTexture());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, area.x, area.y, area.width, area.height, GL_RG, GL_FLOAT, out.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glActiveTexture(static_cast<GLenum>(activeTexture));
}

// The area read back into the set's CPU copy, converted into the VRAM image, from there into the sampled
// VRAM texture, and marked dirty for the other one.
void writeRenderedArea(unsigned framebuffer, const GR_Rect& area, GR_PixelPackSet& set) {
    const std::size_t bytes = std::size_t(area.width) * std::size_t(area.height) * 4;
    if (area.width < 1 || area.height < 1 || set.copy.size() < bytes) {
        return;
    }
    const GLint packBuffer = integer(GL_PIXEL_PACK_BUFFER_BINDING);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    const GLint readFramebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, set.copy.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    GR_WriteRGBAIntoVRAM(set.copy.data(), area.x, area.y, area.width, area.height, true);
    uploadIntoSampledTexture(area);
    GR_MarkVRAMDirty(area.x, area.y, area.width, area.height);
}

void deleteFramebuffer(unsigned& name) {
    glDeleteFramebuffers(1, &name);
    name = 0;
}

} // namespace

GR_RenderedAreaState& GR_RenderedArea() { return gArea; }

void GR_CreateReadbackObjects() {
    gArea.textureTexels.assign(std::size_t{kGR_VRAMWidth} * kGR_VRAMHeight * 2, 0.0f);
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

void GR_CreateVRAMFramebuffer() {
    glGenFramebuffers(1, &gArea.vramFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gArea.vramFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GR_SampledVRAMTexture(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GR_FinishOffScreenArea(const GR_Rect& area) {
    const GR_RenderTargetState& targets = GR_RenderTargets();
    writeRenderedArea(targets.offScreenFramebuffer, area, gArea.offScreenPack);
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
    writeRenderedArea(gArea.readbackFramebuffer, area, gArea.displayPack);
    GR_BindDrawTarget();
}

void GR_DeleteRenderedAreaObjects() {
    PBO_Shutdown(gArea.displayPack);
    PBO_Shutdown(gArea.offScreenPack);
    glDeleteTextures(1, &gArea.readbackTexture);
    deleteFramebuffer(gArea.readbackFramebuffer);
    deleteFramebuffer(gArea.vramFramebuffer);
    gArea = GR_RenderedAreaState{};
}
