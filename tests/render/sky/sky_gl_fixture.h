#pragma once

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/effects/gr_mission_skybox.h"

#include <SDL2/SDL.h>
#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace cx::test {

using Rgb8 = std::array<std::uint8_t, 3>;

// The platform layer up on the GL test display, with sky pictures written where the loader looks for them when
// the program's own folder has none: assets/skyboxes under the test's current folder.
class SkyGlTest : public HalGlTest {
protected:
    void TearDown() override {
        GR_SkyboxSource() = GR_BuiltInSkyboxSource();
        HalGlTest::TearDown();
    }

    static std::filesystem::path skyFolder() { return std::filesystem::current_path() / "assets" / "skyboxes"; }

    // Writes a width x height picture through SDL, upper half one colour and lower half another, as a 24-bit
    // BMP or (bitsPerPixel 32) one with alpha; returns its path.
    static std::filesystem::path writeSkyPicture(std::string_view name, int width, int height, int bitsPerPixel,
                                                 Rgb8 upper, Rgb8 lower) {
        std::filesystem::create_directories(skyFolder());
        const std::filesystem::path path = skyFolder() / name;
        const Uint32 format = bitsPerPixel == 32 ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB24;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, bitsPerPixel, format);
        EXPECT_NE(surface, nullptr) << SDL_GetError();
        if (surface == nullptr) {
            return path;
        }
        for (int y = 0; y < height; ++y) {
            const Rgb8& colour = y < height / 2 ? upper : lower;
            const Uint32 pixel = SDL_MapRGBA(surface->format, colour[0], colour[1], colour[2], 255);
            const SDL_Rect row{0, y, width, 1};
            SDL_FillRect(surface, &row, pixel);
        }
        EXPECT_EQ(SDL_SaveBMP(surface, path.c_str()), 0) << SDL_GetError();
        SDL_FreeSurface(surface);
        return path;
    }
};

} // namespace cx::test
