/*
 * Turns finished pixels of a GL framebuffer into VRAM texels. Two entry points feed one helper:
 * the off-screen one hands over its render target as it stands, while the display one first
 * resolves the native target and blits its presentation rectangle, scaled, into a texture kept for
 * this purpose. The helper then brings the GPU and CPU sides of VRAM up to date. The GL objects
 * live in one static state, so the two creation functions have to run before an area is finished.
 */
#include "platform/hal/render/vram/gr_rendered_area.h"

#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_conversion.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <epoxy/gl.h>

namespace {

GR_RenderedAreaState gArea;

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The area, held bottom row first at the origin of framebuffer and of its colour texture, read back, converted
// into the sampled VRAM texture on the GPU and into the VRAM image on the CPU, and marked dirty for the other
// VRAM texture. The read-back waits for the draws into the area; the pass is submitted after it, so that the
// GPU runs it while the CPU converts (a software rasteriser would otherwise run it at the next draw).
void writeRenderedArea(unsigned framebuffer, unsigned texture, const GR_Rect& area, GR_PixelPackSet& set) {
    const std::size_t bytes = std::size_t(area.width) * std::size_t(area.height) * 4;
    // The sizes are tested before the byte count: a negative side converts to a huge unsigned
    // value, so bytes means nothing until both sides are known to be positive. A 320 x 240 area
    // needs 307200 bytes of copy.
    if (area.width < 1 || area.height < 1 || set.copy.size() < bytes) {
        return;
    }
    const GLint packBuffer = integer(GL_PIXEL_PACK_BUFFER_BINDING);
    // With a pixel-pack buffer bound, glReadPixels would take the pointer as an offset into that
    // buffer. It is unbound for the read and bound again afterwards.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    const GLint readFramebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, set.copy.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    GR_ConvertRenderedArea(gArea.vramFramebuffer, texture, area);
    glFlush();
    // The flip puts GL's bottom-first rows the right way up. This call leaves the dirty spans
    // alone, which is why the marking follows separately.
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
    // Storage without contents: the texture needs a size before it can serve as a colour
    // attachment, and a blit fills it later.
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
    // A scissor rectangle left over from drawing would also clip the blit, so the test is off for
    // the blit and comes back only if it was on.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gArea.readbackFramebuffer);
    // The destination starts at (0, 0), the corner from which writeRenderedArea reads, whatever
    // the area's position in VRAM.
    glBlitFramebuffer(source.x, source.y, source.x + source.width, source.y + source.height, 0, 0, area.width,
                      area.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    writeRenderedArea(gArea.readbackFramebuffer, gArea.readbackTexture, area, gArea.displayPack);
    // The blit bound the read-back framebuffer for drawing; going back to the draw target keeps
    // later primitives out of it.
    GR_BindDrawTarget();
}

void GR_DeleteRenderedAreaObjects() {
    PBO_Shutdown(gArea.displayPack);
    PBO_Shutdown(gArea.offScreenPack);
    glDeleteTextures(1, &gArea.readbackTexture);
    deleteFramebuffer(gArea.readbackFramebuffer);
    deleteFramebuffer(gArea.vramFramebuffer);
    // Zeroed names make a later GR_ReadDisplayBackIntoVRAM return early instead of using deleted
    // objects.
    gArea = GR_RenderedAreaState{};
}
