/*
 * Reads the diagnostics switch from the environment and hashes page bytes with FNV-1a.
 */
#include "render/textures/pages/texture_diagnostics.h"

#include "core/fnv1a.h"

#include <SDL2/SDL.h>
#include <cstring>

namespace cx::game {

bool textureDiagnosticsEnabled() {
    // The static's initialiser runs once per process; later calls return the stored answer.
    static const bool enabled = [] {
        const char* value = SDL_getenv("CX_TEXTURE_DIAGNOSTICS");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

std::uint64_t texturePageHash(std::span<const std::uint8_t> bytes) {
    return core::fnv1a64(bytes, kTexturePageHashStart);
}

} // namespace cx::game
