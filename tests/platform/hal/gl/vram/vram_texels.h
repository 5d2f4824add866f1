#pragma once

#include "platform/hal/render/vram/gr_vram.h"

#include <cmath>
#include <cstdint>
#include <epoxy/gl.h>
#include <vector>

namespace cx::test {

// What a VRAM or alias texture stores: two floats per texel.
inline std::vector<float> channelsOf(unsigned texture, int width, int height) {
    std::vector<float> channels(std::size_t(width) * std::size_t(height) * 2);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, channels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return channels;
}

// The texels a VRAM or alias texture holds: each stores a texel's low and high byte as two normalised floats.
inline std::vector<std::uint16_t> texelsOf(unsigned texture, int width, int height) {
    const std::vector<float> channels = channelsOf(texture, width, height);
    std::vector<std::uint16_t> texels(channels.size() / 2);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const long low = std::lround(channels[2 * i] * 255.0f);
        const long high = std::lround(channels[2 * i + 1] * 255.0f);
        texels[i] = static_cast<std::uint16_t>(low | high << 8);
    }
    return texels;
}

inline std::vector<std::uint16_t> vramTexelsOf(unsigned texture) {
    return texelsOf(texture, kGR_VRAMWidth, kGR_VRAMHeight);
}

inline std::vector<std::uint16_t> imageTexels() {
    return {GR_VRAM().image.texels.begin(), GR_VRAM().image.texels.end()};
}

} // namespace cx::test
