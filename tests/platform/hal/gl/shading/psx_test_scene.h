#pragma once

#include "platform/hal/render/draw/gr_vertex.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/render/psx_reference_rasteriser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace cx::test {

// A primitive as a test describes it once, written both as GR_Vertex triangles for the GPU and as reference
// triangles for the CPU model.

// Where a textured primitive's texels come from: a VRAM page (the tpage field: x in 64-texel steps in bits
// 0-3, y in bit 4) or alias page n (1024 x (n + 1)), and the CLUT's position in VRAM.
struct TestPage {
    GR_TextureFormat format = GR_TextureFormat::Direct16;
    int page = 0;
    int clutX = 0; // a multiple of 16
    int clutY = 0;
};

struct TestPoint {
    float x = 0.0f; // pixels from the target's top-left corner
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    std::array<std::uint8_t, 3> colour{128, 128, 128};
};

struct TestTriangle {
    std::array<TestPoint, 3> points;
    std::optional<TestPage> page; // untextured without
    int blendMode = 0;
    bool dither = false;
    std::optional<std::array<int, 4>> bounds; // in place of the texture coordinates' extent
};

// A quadrilateral as the console draws it: triangles (0, 1, 2) and (1, 2, 3).
inline std::array<TestTriangle, 2> testQuad(const std::array<TestPoint, 4>& p, std::optional<TestPage> page,
                                            int blendMode = 0) {
    return {TestTriangle{{p[0], p[1], p[2]}, page, blendMode},
            TestTriangle{{p[1], p[2], p[3]}, page, blendMode}};
}

// An axis-aligned rectangle of whole pixels with one texel per pixel from (u, v).
inline std::array<TestPoint, 4> testRectangle(float x, float y, float width, float height, float u, float v,
                                              std::array<std::uint8_t, 3> colour = {128, 128, 128}) {
    return {TestPoint{x, y, u, v, colour}, TestPoint{x + width, y, u + width, v, colour},
            TestPoint{x, y + height, u, v + height, colour},
            TestPoint{x + width, y + height, u + width, v + height, colour}};
}

// The inclusive texture bounds of a triangle: its texture coordinates' extent in whole texels, unless given.
inline std::array<int, 4> boundsOf(const TestTriangle& triangle) {
    if (triangle.bounds) {
        return *triangle.bounds;
    }
    std::array<float, 4> extent{255.0f, 255.0f, 0.0f, 0.0f};
    for (const TestPoint& p : triangle.points) {
        extent = {std::min(extent[0], p.u), std::min(extent[1], p.v), std::max(extent[2], p.u),
                  std::max(extent[3], p.v)};
    }
    const auto texel = [](float value) { return std::clamp(static_cast<int>(std::floor(value)), 0, 255); };
    return {texel(extent[0]), texel(extent[1]), texel(extent[2]), texel(extent[3])};
}

inline std::array<GR_Vertex, 3> vertices(const TestTriangle& triangle, int width, int height) {
    std::array<GR_Vertex, 3> out{};
    const std::array<int, 4> bounds = boundsOf(triangle);
    for (std::size_t k = 0; k < 3; ++k) {
        const TestPoint& p = triangle.points[k];
        GR_Vertex& v = out[k];
        v.x = p.x / static_cast<float>(width) - 0.5f;
        v.y = p.y / static_cast<float>(height) - 0.5f;
        if (triangle.page) {
            v.page = static_cast<float>(triangle.page->page);
            v.clut = static_cast<float>(triangle.page->clutY * 64 + triangle.page->clutX / 16);
        }
        v.u = static_cast<std::uint8_t>(std::clamp(std::lround(p.u), 0L, 255L));
        v.v = static_cast<std::uint8_t>(std::clamp(std::lround(p.v), 0L, 255L));
        v.preciseU = p.u;
        v.preciseV = p.v;
        v.colourMultiplier = triangle.page ? 2 : 1;
        v.dither = triangle.dither ? 1 : 0;
        v.colour = {p.colour[0], p.colour[1], p.colour[2], 255};
        v.minU = static_cast<std::uint8_t>(bounds[0]);
        v.minV = static_cast<std::uint8_t>(bounds[1]);
        v.maxU = static_cast<std::uint8_t>(bounds[2]);
        v.maxV = static_cast<std::uint8_t>(bounds[3]);
    }
    return out;
}

inline std::vector<GR_Vertex> vertices(const std::vector<TestTriangle>& triangles, int width, int height) {
    std::vector<GR_Vertex> out;
    for (const TestTriangle& triangle : triangles) {
        const std::array<GR_Vertex, 3> three = vertices(triangle, width, height);
        out.insert(out.end(), three.begin(), three.end());
    }
    return out;
}

// The reference's view of a test page over the renderer's VRAM and alias images.
inline ReferenceTexture referenceTextureOf(const TestPage& page, const std::array<int, 4>& bounds) {
    ReferenceTexture texture;
    const GR_VRAMState& vram = GR_VRAM();
    texture.vram = {vram.image.texels, kGR_VRAMHeight};
    if (page.page >= 1024) {
        const int n = page.page / 1024 - 1;
        texture.page = {vram.alias.texels, kGR_AliasHeight};
        texture.pageX = (n % 16) * kGR_TexturePageWidth;
        texture.pageY = (n / 16) * kGR_TexturePageHeight;
    } else {
        texture.page = texture.vram;
        texture.pageX = (page.page & 15) * kGR_TexturePageWidth;
        texture.pageY = ((page.page >> 4) & 1) * kGR_TexturePageHeight;
    }
    texture.format = static_cast<ReferencePageFormat>(page.format);
    texture.clutX = page.clutX;
    texture.clutY = page.clutY;
    texture.bounds = bounds;
    return texture;
}

inline void drawReference(ReferenceRasteriser& rasteriser, const TestTriangle& triangle) {
    ReferenceTriangle reference;
    for (std::size_t k = 0; k < 3; ++k) {
        const TestPoint& p = triangle.points[k];
        reference.vertices[k] = {p.x, p.y, p.u, p.v, p.colour};
    }
    std::optional<ReferenceTexture> texture;
    if (triangle.page) {
        texture = referenceTextureOf(*triangle.page, boundsOf(triangle));
        reference.texture = &*texture;
    }
    reference.blend = static_cast<ReferenceBlend>(triangle.blendMode);
    rasteriser.draw(reference);
}

// A 5-bit colour with the semi-transparency bit.
constexpr std::uint16_t psxColour(int r, int g, int b, bool semi = false) {
    return static_cast<std::uint16_t>((r & 31) | (g & 31) << 5 | (b & 31) << 10 | (semi ? 0x8000 : 0));
}

} // namespace cx::test
