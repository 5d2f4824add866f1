#pragma once

#include "platform/hal/render/vram/gr_rgba_texture.h"

#include <memory>

// A GL texture name owned on the heap: the holder's release destroys the texture with it, so a texture that
// an object builds cannot outlive the object or leak on an exception after it was made. Main thread only.

namespace cx::platform {

struct GlTextureHandleDeleter {
    void operator()(unsigned* name) const noexcept {
        if (name != nullptr && *name != 0) {
            GR_DestroyTexture(*name);
        }
        delete name;
    }
};

using GlTextureHandle = std::unique_ptr<unsigned, GlTextureHandleDeleter>;

// Takes a name that GR_CreateRGBATexture or a texture builder returned; an empty handle for 0.
inline GlTextureHandle holdGlTexture(unsigned name) {
    return name != 0 ? GlTextureHandle(new unsigned(name)) : GlTextureHandle();
}

} // namespace cx::platform
