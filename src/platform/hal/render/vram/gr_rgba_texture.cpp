/*
 * Creates and deletes standalone RGBA8 textures and keeps the renderer's cached GL state in step
 * with both. Filtering is fixed from the settings at creation, and a refused size yields 0, which
 * the delete function accepts.
 */
#include "platform/hal/render/vram/gr_rgba_texture.h"

#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"

#include <epoxy/gl.h>

unsigned GR_CreateRGBATexture(int width, int height, const std::uint8_t* pixels) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (width < 1 || height < 1 || width > limit || height > limit) {
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const bool linear = Hal_RenderSettings.bilinearFiltering || Hal_RenderSettings.anisotropicFiltering;
    // Only level 0 is uploaded, so the minifying filter must not be a mipmap one: GL's default
    // would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const float maxAnisotropy = GR_Window().maxAnisotropy;
    if (maxAnisotropy > 1.0f) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        Hal_RenderSettings.anisotropicFiltering ? maxAnisotropy : 1.0f);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The binds above bypassed this cached name, so it must not go on naming the earlier texture.
    GR_State().boundTexture = -1;
    return name;
}

void GR_DestroyTexture(unsigned name) {
    if (name == kGR_NoTexture || name == 0) {
        return;
    }
    glDeleteTextures(1, &name);
    // GL may hand the deleted name out again, and a new texture must not inherit the old one's
    // remembered filter.
    GR_ForgetTextureFilterState(name);
}
