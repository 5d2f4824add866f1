#pragma once

#include "platform/hal/render/draw/gr_state_cache.h"

#include <cstdint>
#include <epoxy/gl.h>
#include <vector>

namespace cx::test {

// What an RGBA8 texture holds, rows from the top as uploaded; the state cache forgets the binding it made.
inline std::vector<std::uint8_t> rgbaTextureTexels(unsigned texture, int width, int height) {
    std::vector<std::uint8_t> texels(std::size_t(width) * std::size_t(height) * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    GR_State().boundTexture = -1;
    return texels;
}

} // namespace cx::test
