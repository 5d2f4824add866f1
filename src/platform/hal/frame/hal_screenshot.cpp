#include "platform/hal/frame/hal_screenshot.h"

#include <SDL2/SDL.h>
#include <cstdint>
#include <cstring>
#include <epoxy/gl.h>
#include <vector>

bool Hal_SaveScreenshot(int width, int height) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t rowBytes = std::size_t{4} * static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> pixels(rowBytes * rows);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());

    // GL hands the rows bottom first; a picture file is read top first.
    std::vector<std::uint8_t> upright(pixels.size());
    for (std::size_t row = 0; row < rows; ++row) {
        std::memcpy(upright.data() + row * rowBytes, pixels.data() + (rows - 1 - row) * rowBytes, rowBytes);
    }

    // B, G, R, A bytes are SDL's default 32-bit layout on a little-endian machine.
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(upright.data(), width, height, 32, static_cast<int>(rowBytes),
                                                    0, 0, 0, 0);
    if (surface == nullptr) {
        return false;
    }
    const bool saved = SDL_SaveBMP_RW(surface, SDL_RWFromFile("SCREENSHOT.BMP", "wb"), 1) == 0;
    SDL_FreeSurface(surface);
    return saved;
}
