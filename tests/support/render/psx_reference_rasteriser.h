#pragma once

#include "support/render/image_compare.h"
#include "support/render/rgba_image.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::test {

// A software model of how PlayStation primitives should look, to check the GPU path against: pixel-centre
// coverage with the top-left rule, affine interpolation (perspective-correct for precise vertices), nearest
// texel fetch from 4-, 8- and 16-bit pages with CLUTs and the transparent colour 0, texel x vertex / 128 in
// 5-bit colour, and the blend modes of the split drawing (1 half mix of semi-transparent texels, 2 add, 3
// subtract, 4 add a quarter). It shares no code with the renderer. Dithering and filtering are not modelled;
// the tone of precise surfaces is, when asked for.

// A 16-bit texel image with rows of 1024 texels: VRAM (512 rows) or the alias image (1024 rows). Positions
// wrap, as VRAM addressing does.
struct ReferenceTexels {
    static constexpr int kWidth = 1024;
    std::span<const std::uint16_t> texels;
    int height = 512;

    std::uint16_t at(int x, int y) const {
        const int rows = height > 0 ? height : 1;
        const std::size_t column = std::size_t(x & (kWidth - 1));
        const std::size_t row = std::size_t(((y % rows) + rows) % rows);
        const std::size_t index = row * kWidth + column;
        return index < texels.size() ? texels[index] : 0;
    }
};

enum class ReferencePageFormat : std::uint8_t { Clut4, Clut8, Direct16 };

struct ReferenceTexture {
    ReferenceTexels page; // where the page lies: VRAM or the alias image
    ReferenceTexels vram; // where the CLUT lies
    ReferencePageFormat format = ReferencePageFormat::Direct16;
    int pageX = 0; // the page's origin in page texels (16-bit units)
    int pageY = 0;
    int clutX = 0; // the CLUT's position in VRAM
    int clutY = 0;
    std::array<int, 4> bounds{0, 0, 255, 255}; // inclusive minimum u, v, maximum u, v
};

// The 16-bit colour of the texel at (u, v) of the texture's page: direct, or through the CLUT.
std::uint16_t referenceTexel(const ReferenceTexture& texture, int u, int v);

enum class ReferenceBlend : std::uint8_t { Opaque = 0, HalfMix = 1, Add = 2, Subtract = 3, AddQuarter = 4 };

struct ReferenceVertex {
    float x = 0.0f; // pixels from the target's top-left corner
    float y = 0.0f;
    float u = 0.0f; // texels
    float v = 0.0f;
    std::array<std::uint8_t, 3> colour{128, 128, 128};
    // The view depth of a precisely projected vertex. When all three of a triangle's vertices have one, its
    // texture coordinates and colours are interpolated perspective-correctly, as the GPU draws such
    // triangles; otherwise affinely, as the console does.
    float depth = 0.0f;
};

struct ReferenceTriangle {
    std::array<ReferenceVertex, 3> vertices;
    const ReferenceTexture* texture = nullptr; // untextured when null
    ReferenceBlend blend = ReferenceBlend::Opaque;
};

// A 5-bit component widened to 8 bits.
constexpr std::uint8_t referenceExpand(int c5) {
    return static_cast<std::uint8_t>(8 * c5 + c5 / 4);
}

// How far from a 5-bit step (in steps) or from an edge or texel boundary (in pixels or texels) a value must
// lie for the reference to be sure of it.
inline constexpr float kStepMargin = 0.01f;

class ReferenceRasteriser {
public:
    // samplesPerAxis above 1 supersamples: every pixel holds that many samples squared, spread evenly, and
    // the image is their average (for anti-aliasing checks).
    ReferenceRasteriser(int width, int height, int samplesPerAxis = 1);

    void clear(Rgba8 colour);
    void draw(const ReferenceTriangle& triangle);
    // A quadrilateral as the console draws it: triangles (0, 1, 2) and (1, 2, 3).
    void drawQuad(const std::array<ReferenceVertex, 4>& vertices, const ReferenceTexture* texture,
                  ReferenceBlend blend = ReferenceBlend::Opaque);

    ReferenceImage image() const;

    // Whether perspective triangles that replace or half-mix take the tone the renderer gives precise 3D
    // surfaces: the shade raised to 1.14, 10 % towards its smoothstep, then four fifths of the unquantised
    // value over one fifth of its 5-bit step. The renderer's light dither on top stays within the step.
    void setPreciseTone(bool on) { preciseTone_ = on; }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Sample {
        Rgba8 colour{};
        PixelDoubt doubt = PixelDoubt::None;
    };
    Sample& sampleAt(int x, int y, int i, int j);

    int width_;
    int height_;
    int samples_;
    bool preciseTone_ = false;
    std::vector<Sample> buffer_;
};

} // namespace cx::test
