#pragma once

// The reference rasteriser's picture of the 2D packets a drawing routine handed to Hal_DrawPrimitive (recorded
// by the RecordingPrimitiveSink): tiles, flat quads, Gouraud triangles and textured quads from VRAM, each
// semi-transparent packet blended by the mode of the draw-mode word before it, placed in the window as the
// presenter places the 384 x 240 guest picture; and a comparison with the GPU's picture that keeps the
// actual, expected and difference pictures when they differ.

#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/render/dumped_packet_picture.h"
#include "support/render/image_compare.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/render/recording_primitive_sink.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cx::test {

namespace recorded_detail {

inline ReferenceVertex placed(const RecordedPoint& p, const GuestPicturePlacement& at,
                              std::array<std::uint8_t, 3> colour, float u = 0.0f, float v = 0.0f) {
    ReferenceVertex vertex;
    vertex.x = at.x + p.x * at.scaleX;
    vertex.y = at.y + p.y * at.scaleY;
    vertex.u = u;
    vertex.v = v;
    vertex.colour = colour;
    return vertex;
}

inline std::array<std::uint8_t, 3> colourOf(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16)};
}

} // namespace recorded_detail

// Draws the packets in order; returns false (with the packet's code in `unknown`) at a packet it cannot draw.
inline bool drawRecordedPackets(ReferenceRasteriser& reference, const std::vector<RecordedPacket>& packets,
                                const GuestPicturePlacement& at, std::string* unknown = nullptr) {
    using namespace recorded_detail;
    int semiMode = 0;
    const GR_VRAMState& vram = GR_VRAM();
    for (const RecordedPacket& packet : packets) {
        const std::uint8_t code = packet.code();
        const bool semi = (code & 0x02) != 0;
        const ReferenceBlend blend = semi ? static_cast<ReferenceBlend>(semiMode + 1) : ReferenceBlend::Opaque;
        const auto colour = colourOf(packet.words[0]);
        if (code == 0xE1) {
            semiMode = static_cast<int>((packet.words[0] >> 5) & 3);
        } else if ((code & ~0x02) == 0x60) {
            const RecordedPoint p = packet.pointAt(1);
            const RecordedPoint size = packet.pointAt(2);
            reference.drawQuad({placed(p, at, colour), placed({p.x + size.x, p.y}, at, colour),
                                placed({p.x, p.y + size.y}, at, colour),
                                placed({p.x + size.x, p.y + size.y}, at, colour)},
                               nullptr, blend);
        } else if ((code & ~0x02) == 0x28) {
            reference.drawQuad({placed(packet.pointAt(1), at, colour), placed(packet.pointAt(2), at, colour),
                                placed(packet.pointAt(3), at, colour), placed(packet.pointAt(4), at, colour)},
                               nullptr, blend);
        } else if ((code & ~0x02) == 0x30) {
            reference.draw({{placed(packet.pointAt(1), at, colour),
                             placed(packet.pointAt(3), at, colourOf(packet.words[2])),
                             placed(packet.pointAt(5), at, colourOf(packet.words[4]))},
                            nullptr,
                            blend});
        } else if ((code & ~0x03) == 0x2C) {
            const auto clut = static_cast<std::uint16_t>(packet.words[2] >> 16);
            const auto tpage = static_cast<std::uint16_t>(packet.words[4] >> 16);
            ReferenceTexture texture;
            texture.vram = {vram.image.texels, kGR_VRAMHeight};
            texture.page = texture.vram;
            texture.pageX = (tpage & 15) * kGR_TexturePageWidth;
            texture.pageY = ((tpage >> 4) & 1) * kGR_TexturePageHeight;
            texture.format = static_cast<ReferencePageFormat>(std::min((tpage >> 7) & 3, 2));
            texture.clutX = (clut & 0x3F) * 16;
            texture.clutY = (clut >> 6) & 0x1FF;
            const std::array<int, 4> uvWords = {2, 4, 6, 8};
            std::array<ReferenceVertex, 4> vertices{};
            std::array<int, 4> bounds{255, 255, 0, 0};
            const auto tint = (code & 0x01) != 0 ? std::array<std::uint8_t, 3>{128, 128, 128} : colour;
            for (std::size_t k = 0; k < 4; ++k) {
                const std::uint32_t uv = packet.words[std::size_t(uvWords[k])];
                const int u = int(uv & 0xFF);
                const int v = int((uv >> 8) & 0xFF);
                vertices[k] = placed(packet.pointAt(1 + 2 * int(k)), at, tint, float(u), float(v));
                bounds = {std::min(bounds[0], u), std::min(bounds[1], v), std::max(bounds[2], u),
                          std::max(bounds[3], v)};
            }
            // The quad's far edges address one texel past the last one drawn.
            texture.bounds = {bounds[0], bounds[1], std::max(bounds[0], bounds[2] - 1),
                              std::max(bounds[1], bounds[3] - 1)};
            reference.drawQuad(vertices, &texture, blend);
        } else {
            if (unknown != nullptr) {
                *unknown = std::to_string(int(code));
            }
            return false;
        }
    }
    return true;
}

// Compares the GPU's picture with the reference's; on a difference writes actual, expected and difference
// PNGs below the test program's folder in render_failures/<name>.
inline ImageComparison compareWithReference(const Rgba8Image& actual, const ReferenceImage& expected,
                                            const std::string& name, int tolerance = kFiveBitStep) {
    const std::filesystem::path folder = startFolder() / "render_failures" / name;
    ImageComparison comparison = compareImages(actual, expected, {tolerance, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, {});
    }
    return comparison;
}

// The GPU's picture of the packets against the reference's: the reference over a target of the same size,
// cleared to the draw environment's background (which is all the presenter leaves outside the guest picture),
// the packets placed as the presenter places the guest picture. A packet the reference cannot draw fails it.
// `clearOutside` off keeps what the packets draw beyond the guest picture: the adaptive aspect shows it, and
// stretches a full-frame tile over the whole window, which the placement does not model.
inline ImageComparison compareWithReferenceOf(const Rgba8Image& actual, const std::vector<RecordedPacket>& packets,
                                              const std::string& name, bool clearOutside = true) {
    const auto& background = GR_DrawEnv().backgroundColour;
    const Rgba8 clear{background[0], background[1], background[2], 255};
    ReferenceRasteriser reference(actual.width, actual.height);
    reference.clear(clear);
    const GuestPicturePlacement at = guestPicturePlacement(actual.width, actual.height);
    std::string unknown;
    if (!drawRecordedPackets(reference, packets, at, &unknown)) {
        return {1, "the reference cannot draw a packet of code " + unknown};
    }
    ReferenceImage expected = reference.image();
    if (clearOutside) {
        clearOutsidePicture(expected, at, clear);
    }
    return compareWithReference(actual, expected, name);
}

} // namespace cx::test
