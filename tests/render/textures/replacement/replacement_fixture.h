#pragma once

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/replacement/tex_replace_state.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace cx::test {

using cx::game::TexReplaceLayout;
using cx::game::TexReplaceMatch;

// The name of a replacement picture for a region and palette range.
inline std::string replacementName(std::uint64_t regionKey, std::uint64_t paletteKey, const TexReplaceLayout& region,
                                   int first = 0, int last = 255, const char* kind = "P8") {
    char name[160];
    std::snprintf(name, sizeof name, "texpage-%s-%016llx-%016llX-256x256-%d-%d-%dx%d-P%d-%d.png", kind,
                  static_cast<unsigned long long>(regionKey), static_cast<unsigned long long>(paletteKey), region.x,
                  region.y, region.width, region.height, first, last);
    return name;
}

// The CLUT word of a palette at VRAM (x, y); x a multiple of 16.
constexpr std::uint16_t clutWord(int x, int y) { return static_cast<std::uint16_t>(y * 64 + x / 16); }

// The texture-page word of an 8-bit VRAM page, or of alias page n as 32 + n.
constexpr std::uint16_t eightBitPage(int page) {
    return static_cast<std::uint16_t>(page < 32 ? 0x80 | (page & 0x0F) | (page / 16) << 4
                                                : 0x80 | (page - 32 + 1) << 10);
}

// Each test starts on the platform layer with a GL context, VRAM and the alias image filled with noise, and an
// empty folder for pictures; replacement is switched off again afterwards, before the context goes.
class ReplacementTest : public HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
        std::mt19937 random(31);
        for (std::uint16_t& texel : GR_VRAM().image.texels) {
            texel = static_cast<std::uint16_t>(random());
        }
        for (std::uint16_t& texel : GR_VRAM().alias.texels) {
            texel = static_cast<std::uint16_t>(random());
        }
    }

    void TearDown() override {
        cx::game::TexReplace_Init({}, false);
        HalGlTest::TearDown();
    }

    const std::filesystem::path& folder() const { return pictures_.path(); }

    // A picture with the name of what VRAM holds now at the region of the page and in the palette range of
    // the CLUT, in the folder (or a subfolder of it); its path.
    std::filesystem::path addPicture(int page, const TexReplaceLayout& region, std::uint16_t clut, int first, int last,
                                     const std::vector<std::uint8_t>& png, const std::string& subfolder = {}) const {
        const std::optional<std::uint64_t> regionKey = cx::game::TexReplace_RegionKey(page, region);
        EXPECT_TRUE(regionKey.has_value());
        const std::uint64_t paletteKey = cx::game::TexReplace_PaletteKey(clut, first, last);
        return addFile(replacementName(regionKey.value_or(0), paletteKey, region, first, last), png, subfolder);
    }

    std::filesystem::path addFile(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                  const std::string& subfolder = {}) const {
        const std::filesystem::path where = subfolder.empty() ? folder() : folder() / subfolder;
        std::filesystem::create_directories(where);
        writeFile(where / name, bytes);
        return where / name;
    }

    // Indexes the folder with the setting on; the line printed.
    std::string index() const {
        ::testing::internal::CaptureStdout();
        cx::game::TexReplace_Init(folder(), true);
        return ::testing::internal::GetCapturedStdout();
    }

    static std::optional<TexReplaceMatch> lookup(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin,
                                                 int uMax, int vMax) {
        TexReplaceMatch match;
        if (cx::game::TexReplace_Lookup(texturePage, clut, uMin, vMin, uMax, vMax, &match) == 0) {
            return std::nullopt;
        }
        return match;
    }

    // The picture whose texture a match drew with.
    static std::filesystem::path pictureOf(const TexReplaceMatch& match) {
        for (const cx::game::TexReplaceEntry& entry : cx::game::TexReplace_GetState().entries) {
            if (entry.texture == match.texture) {
                return entry.path;
            }
        }
        return {};
    }

    // Distinct colours, so that tests can tell pictures apart after upload.
    static std::vector<std::uint8_t> solid(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return writeSolidPng(4, 4, red, green, blue);
    }

private:
    TempDir pictures_;
};

} // namespace cx::test
