#pragma once

// The reference rasteriser's picture of packets read back from an ordering table, for the GL tests that hold
// the world's passes to it: each dumped Gouraud textured triangle or quad drawn as the GPU takes it (the
// precise positions, depths and texture coordinates when every vertex has its precise entry, else the
// packet's own), placed in the window as the presenter places the 384 x 240 guest picture; and the pictures
// written beside a failed comparison.

#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/gr_presentation.h"
#include "support/render/image_compare.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cx::test {

inline constexpr int kGuestPictureWidth = 384;
inline constexpr int kGuestPictureHeight = 240;

// Where the guest picture lands in a window: the presenter keeps it 4:3, either by fitting the picture into
// the window or, with the adaptive aspect, by filling the window and narrowing (or flattening) the geometry
// about its centre, so that the world keeps its proportions and shows more at the sides.
struct GuestPicturePlacement {
    float x = 0.0f;
    float y = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

    bool inside(int px, int py) const {
        return px >= x && px < x + scaleX * kGuestPictureWidth && py >= y &&
               py < y + scaleY * kGuestPictureHeight;
    }
};

inline GuestPicturePlacement guestPicturePlacement(int windowWidth, int windowHeight) {
    const GR_Rect rect = GR_GetPresentationRect(windowWidth, windowHeight);
    const GR_Scale aspect = GR_GetAspectScale(rect.width, rect.height);
    const auto width = static_cast<float>(rect.width);
    const auto height = static_cast<float>(rect.height);
    return {static_cast<float>(rect.x) + 0.5f * width * (1.0f - aspect.x),
            static_cast<float>(rect.y) + 0.5f * height * (1.0f - aspect.y),
            width * aspect.x / static_cast<float>(kGuestPictureWidth),
            height * aspect.y / static_cast<float>(kGuestPictureHeight)};
}

// The reference vertices of a dumped packet and the texture bounds of its texels, as the renderer takes them:
// the bounds the precise entries bring when any brings some, else the span of the packet's coordinates.
inline std::vector<ReferenceVertex> referenceVerticesOf(const DumpedPacket& packet,
                                                        const GuestPicturePlacement& placement,
                                                        std::array<int, 4>& bounds) {
    const bool precise =
        std::all_of(packet.vertices.begin(), packet.vertices.end(), [](const DumpedVertex& v) {
            return v.precise && v.precise->w > 0.0f && v.precise->depth > 0.0f;
        });
    std::array<int, 4> preciseBounds{255, 255, 0, 0};
    std::array<int, 4> packetBounds{255, 255, 0, 0};
    bool anyPreciseUv = false;
    std::vector<ReferenceVertex> vertices;
    for (const DumpedVertex& v : packet.vertices) {
        ReferenceVertex r;
        r.colour = v.colour;
        if (precise) {
            const PGXP_ProjectedVertex& e = *v.precise;
            r.x = e.preciseScreenX;
            r.y = e.preciseScreenY;
            r.u = e.hasUv != 0 ? e.u : v.u;
            r.v = e.hasUv != 0 ? e.v : v.v;
            r.depth = e.depth;
            if (e.hasUv != 0) {
                anyPreciseUv = true;
                preciseBounds = {std::min<int>(preciseBounds[0], e.uvBounds[0]),
                                 std::min<int>(preciseBounds[1], e.uvBounds[1]),
                                 std::max<int>(preciseBounds[2], e.uvBounds[2]),
                                 std::max<int>(preciseBounds[3], e.uvBounds[3])};
            }
        } else {
            r.x = v.x;
            r.y = v.y;
            r.u = v.u;
            r.v = v.v;
        }
        packetBounds = {std::min<int>(packetBounds[0], v.u), std::min<int>(packetBounds[1], v.v),
                        std::max<int>(packetBounds[2], v.u), std::max<int>(packetBounds[3], v.v)};
        r.x = placement.x + r.x * placement.scaleX;
        r.y = placement.y + r.y * placement.scaleY;
        vertices.push_back(r);
    }
    bounds = anyPreciseUv ? preciseBounds : packetBounds;
    return vertices;
}

// Draws the polygon of a dumped packet textured from `texture` (untextured when null): a quad as the
// console draws it, (0, 1, 2) and (1, 2, 3).
inline void drawReferencePolygon(ReferenceRasteriser& reference, const std::vector<ReferenceVertex>& vertices,
                                 const ReferenceTexture* texture, ReferenceBlend blend) {
    if (vertices.size() == 4) {
        reference.drawQuad({vertices[0], vertices[1], vertices[2], vertices[3]}, texture, blend);
    } else if (vertices.size() == 3) {
        reference.draw({{vertices[0], vertices[1], vertices[2]}, texture, blend});
    }
}

// Draws one dumped GT3 or GT4 packet textured from `page`, semi-transparent texels half mixed.
inline void drawDumpedPacket(ReferenceRasteriser& reference, const DumpedPacket& packet,
                             const GuestPicturePlacement& placement, const TestPage& page) {
    std::array<int, 4> bounds{};
    const std::vector<ReferenceVertex> vertices = referenceVerticesOf(packet, placement, bounds);
    const ReferenceTexture texture = referenceTextureOf(page, bounds);
    const ReferenceBlend blend = packet.semiTransparent() ? ReferenceBlend::HalfMix : ReferenceBlend::Opaque;
    drawReferencePolygon(reference, vertices, &texture, blend);
}

// Draws one dumped polygon packet as its own words say: textured from the page and CLUT it names (an alias
// page from 1024 up), blended by its page's mode when semi-transparent.
inline void drawDumpedPacket(ReferenceRasteriser& reference, const DumpedPacket& packet,
                             const GuestPicturePlacement& placement) {
    std::array<int, 4> bounds{};
    const std::vector<ReferenceVertex> vertices = referenceVerticesOf(packet, placement, bounds);
    std::optional<ReferenceTexture> texture;
    if (packet.tpage && packet.clut) {
        const std::uint16_t tpage = *packet.tpage;
        const TestPage page{.format = static_cast<GR_TextureFormat>((tpage >> 7) & 3),
                            .page = tpage >= 1024 ? int(tpage) : int(tpage & 0x1F),
                            .clutX = (*packet.clut & 0x3F) * 16,
                            .clutY = (*packet.clut >> 6) & 0x1FF};
        texture = referenceTextureOf(page, bounds);
    }
    const ReferenceBlend blend = packet.semiTransparent() && packet.tpage
                                     ? static_cast<ReferenceBlend>(((*packet.tpage >> 5) & 3) + 1)
                                     : ReferenceBlend::Opaque;
    drawReferencePolygon(reference, vertices, texture ? &*texture : nullptr, blend);
}

// The reference's picture with everything outside the presented rectangle as the background, where the
// presenter draws nothing, and no doubt there.
inline void clearOutsidePicture(ReferenceImage& expected, const GuestPicturePlacement& placement,
                                Rgba8 background) {
    for (int y = 0; y < expected.image.height; ++y) {
        for (int x = 0; x < expected.image.width; ++x) {
            if (!placement.inside(x, y)) {
                expected.image.at(x, y) = background;
                expected.doubts[static_cast<std::size_t>(y * expected.image.width + x)] = PixelDoubt::None;
            }
        }
    }
}

inline void writePicture(const std::filesystem::path& path, const Rgba8Image& image) {
    std::vector<std::uint8_t> rgba;
    for (const Rgba8& pixel : image.pixels) {
        rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    }
    writeFile(path, writePngRgba8(image.width, image.height, rgba));
}

// The actual and expected pictures, their difference (x 8) and the packets, into `folder`.
inline void writeComparisonPictures(const std::filesystem::path& folder, const Rgba8Image& actual,
                                    const Rgba8Image& expected, const std::vector<DumpedPacket>& packets) {
    std::filesystem::create_directories(folder);
    Rgba8Image difference(actual.width, actual.height, {0, 0, 0, 255});
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                const int delta = std::abs(int(actual.at(x, y)[c]) - int(expected.at(x, y)[c]));
                difference.at(x, y)[c] = static_cast<std::uint8_t>(std::min(255, 8 * delta));
            }
        }
    }
    writePicture(folder / "actual.png", actual);
    writePicture(folder / "expected.png", expected);
    writePicture(folder / "difference.png", difference);
    std::string dump;
    for (const DumpedPacket& packet : packets) {
        dump += packet.line + "\n";
    }
    writeFile(folder / "packets.txt", dump);
}

} // namespace cx::test
