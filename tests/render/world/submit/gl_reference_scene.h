#pragma once

// Packets to pixels on the GL test display against the reference rasteriser: a checker page of the seven
// colours whose channels are 0 or 31, and the comparison of an ordering table drawn through the platform at
// 384 x 240 one to one with the reference's render of the packets the ordering-table dump reads back. The GPU
// draws precise vertices with perspective-correct texturing and a tone curve; with texels at 0 or 31 per
// channel and neutral grey (or pure red) vertices that curve moves a colour by less than a 5-bit step, so the
// comparison holds the positions, the clipping and the texture mapping to the reference's pixel doubts.

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/render/image_compare.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace reference_scene {

using namespace cx::test;

constexpr int kDisplayWidth = 384;
constexpr int kDisplayHeight = 240;
constexpr Rgba8 kGlBackground{51, 102, 153, 255};
constexpr TestPage kCheckerPage{GR_TextureFormat::Direct16, 5}; // VRAM (320, 0)
constexpr std::uint16_t kCheckerPageWord = 0x0105;              // page 5, 16-bit texels
constexpr int kCheckerSide = 64;

// 8 x 8 blocks of the seven colours whose channels are 0 or 31, never the transparent 0.
inline void loadCheckerPage() {
    constexpr std::array<std::array<int, 3>, 7> kColours{
        {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {31, 31, 0}, {31, 0, 31}, {0, 31, 31}, {31, 31, 31}}};
    std::vector<std::uint16_t> texels(kCheckerSide * kCheckerSide);
    for (int v = 0; v < kCheckerSide; ++v) {
        for (int u = 0; u < kCheckerSide; ++u) {
            const auto& c = kColours[static_cast<std::size_t>((u / 8 + 3 * (v / 8)) % 7)];
            texels[static_cast<std::size_t>(v * kCheckerSide + u)] = psxColour(c[0], c[1], c[2]);
        }
    }
    GR_CopyVRAMRect(texels.data(), 0, 0, kCheckerSide, kCheckerSide, 320, 0);
    GR_UploadDirtyVRAM();
}

// Where the 384 x 240 guest picture lands in the window: the presenter keeps it 4:3, so at 384 x 240 it fills
// 320 x 240 in the middle, 32 pixels of background on either side.
struct Presentation {
    float x = 0.0f;
    float y = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

inline Presentation presentationOf(int windowWidth, int windowHeight) {
    const GR_Rect rect = GR_GetPresentationRect(windowWidth, windowHeight);
    return {static_cast<float>(rect.x), static_cast<float>(rect.y),
            static_cast<float>(rect.width) / static_cast<float>(kDisplayWidth),
            static_cast<float>(rect.height) / static_cast<float>(kDisplayHeight)};
}

// The reference's triangle for one dumped packet, as the GPU takes it: the precise positions and depths when
// every vertex has its precise entry, else the packet's own positions; each vertex's texture coordinates from
// its precise entry when that entry carries them (the near-plane path gives them), else the packet's; the
// texture bounds those entries bring, else the span of the packet's coordinates. Guest positions are placed
// in the window as the presenter places them.
inline ReferenceTriangle referenceOf(const DumpedPacket& packet, const Presentation& presentation,
                                     std::optional<ReferenceTexture>& texture) {
    ReferenceTriangle triangle;
    const bool precise =
        std::all_of(packet.vertices.begin(), packet.vertices.end(), [](const DumpedVertex& v) {
            return v.precise && v.precise->w > 0.0f && v.precise->depth > 0.0f;
        });
    std::array<int, 4> preciseBounds{255, 255, 0, 0};
    std::array<int, 4> packetBounds{255, 255, 0, 0};
    bool anyPreciseUv = false;
    for (std::size_t k = 0; k < 3; ++k) {
        const DumpedVertex& v = packet.vertices[k];
        ReferenceVertex& r = triangle.vertices[k];
        r.colour = v.colour;
        r.x = v.x;
        r.y = v.y;
        r.u = v.u;
        r.v = v.v;
        packetBounds = {std::min<int>(packetBounds[0], v.u), std::min<int>(packetBounds[1], v.v),
                        std::max<int>(packetBounds[2], v.u), std::max<int>(packetBounds[3], v.v)};
        if (precise) {
            const PGXP_ProjectedVertex& e = *v.precise;
            r.x = e.preciseScreenX;
            r.y = e.preciseScreenY;
            r.depth = e.depth;
            if (e.hasUv != 0) {
                anyPreciseUv = true;
                r.u = e.u;
                r.v = e.v;
                preciseBounds = {std::min<int>(preciseBounds[0], e.uvBounds[0]),
                                 std::min<int>(preciseBounds[1], e.uvBounds[1]),
                                 std::max<int>(preciseBounds[2], e.uvBounds[2]),
                                 std::max<int>(preciseBounds[3], e.uvBounds[3])};
            }
        }
        r.x = presentation.x + r.x * presentation.scaleX;
        r.y = presentation.y + r.y * presentation.scaleY;
    }
    texture = referenceTextureOf(kCheckerPage, anyPreciseUv ? preciseBounds : packetBounds);
    triangle.texture = &*texture;
    return triangle;
}

inline void writePng(const std::filesystem::path& path, const Rgba8Image& image) {
    std::vector<std::uint8_t> rgba;
    for (const Rgba8& pixel : image.pixels) {
        rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    }
    writeFile(path, writePngRgba8(image.width, image.height, rgba));
}

// The frame's display state for a 384 x 240 guest picture on a background, and the checker page loaded.
inline void beginReferenceScene() {
    GR_ResetDrawEnv(kDisplayWidth, kDisplayHeight);
    GR_DisplayEnv() = {};
    GR_ResetDisplayEnv(kDisplayWidth, kDisplayHeight);
    GR_DrawEnv().backgroundColour = {kGlBackground[0], kGlBackground[1], kGlBackground[2]};
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 0;
    loadCheckerPage();
}

// Draws the table through the platform and compares the picture with the reference's render of its dumped
// packets, every one a GT3 with its precise vertices, of which at least `minimumSurfaceShare` of the picture
// must be made (so that the comparison is not won by background alone); on a mismatch the pictures, their
// difference and the packets go to render_failures/<folderName>. Answers the picture drawn.
inline Rgba8Image expectTableDrawsAsTheReference(OrderingTable& table, const std::string& folderName,
                                                 double minimumSurfaceShare) {
    const std::vector<DumpedPacket> packets = walkOrderingTable(table.data());
    Hal_DrawOrderingTable(table.head());
    const Rgba8Image actual = nativeImage();
    EXPECT_EQ(actual.width, kDisplayWidth);
    EXPECT_EQ(actual.height, kDisplayHeight);

    const Presentation presentation = presentationOf(kDisplayWidth, kDisplayHeight);
    ReferenceRasteriser reference(kDisplayWidth, kDisplayHeight);
    reference.clear(kGlBackground);
    for (const DumpedPacket& packet : packets) {
        EXPECT_EQ(packet.kind, "GT3") << packet.line;
        if (!packet.vertices[0].precise) {
            ADD_FAILURE() << "every packet refers to its precise vertices: " << packet.line;
            continue;
        }
        std::optional<ReferenceTexture> texture;
        reference.draw(referenceOf(packet, presentation, texture));
    }
    ReferenceImage expected = reference.image();
    // The presenter draws nothing outside its 4:3 rectangle.
    for (int y = 0; y < kDisplayHeight; ++y) {
        for (int x = 0; x < kDisplayWidth; ++x) {
            const bool inside =
                x >= presentation.x && x < presentation.x + presentation.scaleX * kDisplayWidth &&
                y >= presentation.y && y < presentation.y + presentation.scaleY * kDisplayHeight;
            if (!inside) {
                expected.image.at(x, y) = kGlBackground;
                expected.doubts[static_cast<std::size_t>(y * kDisplayWidth + x)] = PixelDoubt::None;
            }
        }
    }
    const auto background =
        std::count(expected.image.pixels.begin(), expected.image.pixels.end(), kGlBackground);
    EXPECT_LT(static_cast<double>(background), kDisplayWidth * kDisplayHeight * (1.0 - minimumSurfaceShare));

    const std::filesystem::path folder = startFolder() / "render_failures" / folderName;
    // The tone curve and dither of precise surfaces keep a full channel within a 5-bit step of 255 and an
    // empty one at 0, so a texel of another colour, a surface out of place or a missing piece still shows.
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    if (!comparison.matched()) {
        std::filesystem::create_directories(folder);
        Rgba8Image difference(kDisplayWidth, kDisplayHeight, {0, 0, 0, 255});
        for (int y = 0; y < kDisplayHeight; ++y) {
            for (int x = 0; x < kDisplayWidth; ++x) {
                for (std::size_t c = 0; c < 3; ++c) {
                    const int delta = std::abs(int(actual.at(x, y)[c]) - int(expected.image.at(x, y)[c]));
                    difference.at(x, y)[c] = static_cast<std::uint8_t>(std::min(255, 8 * delta));
                }
            }
        }
        writePng(folder / "actual.png", actual);
        writePng(folder / "expected.png", expected.image);
        writePng(folder / "difference.png", difference);
        std::string dump;
        for (const DumpedPacket& packet : packets) {
            dump += packet.line + "\n";
        }
        writeFile(folder / "packets.txt", dump);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    return actual;
}

} // namespace reference_scene
} // namespace cx::platform::test
