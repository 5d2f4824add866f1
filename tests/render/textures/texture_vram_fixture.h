#pragma once

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <span>
#include <vector>

namespace cx::test {

// The platform layer up on the GL test display, with the VRAM and alias images filled with noise, so that a
// texel that an upload should not touch would show a change.
class TextureVramTest : public HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
        std::mt19937 random(23);
        for (std::uint16_t& texel : GR_VRAM().image.texels) {
            texel = static_cast<std::uint16_t>(random());
        }
        for (std::uint16_t& texel : GR_VRAM().alias.texels) {
            texel = static_cast<std::uint16_t>(random());
        }
    }

    // Everything an upload may change on the CPU side.
    struct VramPicture {
        std::vector<std::uint16_t> image;
        std::vector<std::uint16_t> alias;
        std::uint64_t journalCount = 0;
        bool dirty = false;
        bool operator==(const VramPicture&) const = default;
    };

    static VramPicture picture() {
        const GR_VRAMState& vram = GR_VRAM();
        return {{vram.image.texels.begin(), vram.image.texels.end()},
                {vram.alias.texels.begin(), vram.alias.texels.end()},
                vram.journal.count,
                vram.dirtyRows.dirty};
    }

    // The texels of one alias page as the GL alias texture holds them.
    static std::vector<std::uint16_t> aliasTexturePage(std::uint32_t page) {
        const std::vector<std::uint16_t> all =
            texelsOf(GR_VRAMTextures().alias, kGR_AliasWidth, kGR_AliasHeight);
        const int x = int(page % 16) * kGR_TexturePageWidth;
        const int y = int(page / 16) * kGR_TexturePageHeight;
        std::vector<std::uint16_t> texels;
        for (int row = 0; row < kGR_TexturePageHeight; ++row) {
            const auto from = all.begin() + std::ptrdiff_t(y + row) * kGR_AliasWidth + x;
            texels.insert(texels.end(), from, from + kGR_TexturePageWidth);
        }
        return texels;
    }

    // Texel bytes that differ from page to page and from texel to texel.
    static std::vector<std::uint8_t> texelBytes(std::size_t texels, std::uint32_t seed) {
        std::vector<std::uint8_t> bytes(texels * 2);
        for (std::size_t i = 0; i < texels; ++i) {
            const auto texel = static_cast<std::uint16_t>(seed * 40503u + i * 2654435761u + 1);
            bytes[2 * i] = static_cast<std::uint8_t>(texel);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(texel >> 8);
        }
        return bytes;
    }

    static std::uint16_t texelAt(std::span<const std::uint8_t> bytes, std::size_t i) {
        return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }

    // Writes a width x height block of little-endian texels into a copy of a 1024-wide image at (x, y).
    static void lay(std::vector<std::uint16_t>& image, std::span<const std::uint8_t> bytes, int x, int y,
                    int width, int height) {
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                image[std::size_t(y + row) * kGR_VRAMWidth + std::size_t(x + column)] =
                    texelAt(bytes, std::size_t(row) * std::size_t(width) + std::size_t(column));
            }
        }
    }
};

} // namespace cx::test
