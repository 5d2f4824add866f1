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
#include "support/render/dumped_packet_picture.h"
#include "support/render/image_compare.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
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

    const GuestPicturePlacement placement = guestPicturePlacement(kDisplayWidth, kDisplayHeight);
    ReferenceRasteriser reference(kDisplayWidth, kDisplayHeight);
    reference.clear(kGlBackground);
    for (const DumpedPacket& packet : packets) {
        EXPECT_EQ(packet.kind, "GT3") << packet.line;
        if (!packet.vertices[0].precise) {
            ADD_FAILURE() << "every packet refers to its precise vertices: " << packet.line;
            continue;
        }
        drawDumpedPacket(reference, packet, placement, kCheckerPage);
    }
    ReferenceImage expected = reference.image();
    clearOutsidePicture(expected, placement, kGlBackground);
    const auto background =
        std::count(expected.image.pixels.begin(), expected.image.pixels.end(), kGlBackground);
    EXPECT_LT(static_cast<double>(background), kDisplayWidth * kDisplayHeight * (1.0 - minimumSurfaceShare));

    const std::filesystem::path folder = startFolder() / "render_failures" / folderName;
    // The tone curve and dither of precise surfaces keep a full channel within a 5-bit step of 255 and an
    // empty one at 0, so a texel of another colour, a surface out of place or a missing piece still shows.
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    return actual;
}

} // namespace reference_scene
} // namespace cx::platform::test
