#pragma once

#include "platform/hal/render/vram/gr_rgba_texture.h"

#include <cstdint>
#include <memory>

namespace cx::platform {

// Owns a GL texture name on the heap: the native font textures of the HUD atlas and the briefing page.
struct GlTextureHandleDeleter {
    void operator()(std::uint32_t* name) const noexcept {
        if (name != nullptr && *name != 0) {
            GR_DestroyTexture(*name);
        }
        delete name;
    }
};
using GlTextureHandle = std::unique_ptr<std::uint32_t, GlTextureHandleDeleter>;

inline GlTextureHandle makeGlTextureHandle(std::uint32_t name) {
    return GlTextureHandle(new std::uint32_t(name));
}

} // namespace cx::platform
