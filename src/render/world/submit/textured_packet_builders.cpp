/*
 * Fills textured Gouraud triangle and quad packets from two sources: clip vertices with fractional
 * attributes, and EMD polygons that index a section's vertices. Each builder writes the length and
 * code, then the corners in the order given, then the texture words, through helpers that
 * triangles and quads share. The EMD builders gather and check every corner before their first
 * write to the packet. Remapped words reflect the residency tables as they stand at the call, so
 * those tables must be up to date first. The ambient colour helper stands apart and only reads an
 * object slot.
 */
#include "render/world/submit/textured_packet_builders.h"

#include "core/error.h"
#include "render/textures/residency/mission_texture_residency.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

namespace cx::platform {

namespace {

constexpr std::uint8_t kTriangleCode = 0x34;
constexpr std::uint8_t kQuadCode = 0x3C;
// Clear in both codes above, so OR-ing it in acts as an addition: 0x34 becomes 0x36 and 0x3C
// becomes 0x3E.
constexpr std::uint8_t kSemiTransparentBit = 0x02;

// Nearest whole number in 0..255, halves up; a NaN, like anything below 0.5, gives 0. Rounded by truncation
// and the exact remainder rather than through lround, a library call that every corner would pay for.
std::uint8_t byteOf(double value) noexcept {
    // Written as a negation so that a NaN, which fails every ordered comparison, leaves here too;
    // value <= 0.0 would let it reach the cast below, where the conversion is undefined.
    if (!(value > 0.0)) {
        return 0;
    }
    // Must come before the cast, because converting a double beyond the range of the byte is
    // undefined.
    if (value >= 255.0) {
        return 255;
    }
    // 127.5 splits into 127 and 0.5 and gives 128, while 127.4 stays 127. The largest whole part
    // here is 254, so adding one cannot wrap past 255.
    const auto whole = static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>(whole + (value - whole >= 0.5 ? 1 : 0));
}

// The vertex fields that every Gouraud textured corner has, in the same order in both records.
void writeCorner(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::uint8_t& u, std::uint8_t& v,
                 const ClipVertex& vertex) noexcept {
    r = byteOf(vertex.r);
    g = byteOf(vertex.g);
    b = byteOf(vertex.b);
    // Texture coordinates saturate like colours and do not wrap: a u of 256 is stored as 255, not
    // 0.
    u = byteOf(vertex.u);
    v = byteOf(vertex.v);
}

template <typename Packet>
void writeTextureWords(Packet& packet, TexturedPacketAttributes attributes) noexcept {
    const std::uint16_t clut = attributeClutWord(attributes);
    const std::uint16_t page = attributePageWord(attributes);
    // Bank and source page have no effect on this path; they are read only when the words are
    // remapped.
    if (attributeKeepsVramWords(attributes)) {
        packet.clut = clut;
        packet.tpage = page;
        return;
    }
    const std::uint32_t bank = attributeBank(attributes);
    packet.clut = game::remapClutWord(clut, bank);
    // A source page of 32 or more stands for the page bits of the word, which the remap takes by itself.
    packet.tpage = game::remapTexturePageWord(page, bank, attributeSourcePage(attributes));
}

template <typename Packet>
void writeHeader(Packet& packet, std::uint8_t words, std::uint8_t code, bool semiTransparent) noexcept {
    // Only the length is set within the tag, so whatever else the tag holds stays as the caller
    // left it.
    packet.tag.length = words;
    packet.code = static_cast<std::uint8_t>(code | (semiTransparent ? kSemiTransparentBit : 0));
}

// The section's vertex of one polygon corner and its colour, checked against the section and the override.
struct EmdCorner {
    // Five-bit channels widened by three bits, so each is a multiple of 8 and at most 248.
    std::uint8_t r, g, b;
};

// Corners sets how many indices are read: for a triangle the fourth index is neither read nor
// checked, so it may hold anything.
template <std::size_t Corners>
std::array<EmdCorner, Corners> emdCorners(const game::EmdSection& section, const game::EmdPolygon& polygon,
                                          const EmdColourOverride& colours) {
    std::array<EmdCorner, Corners> corners{};
    for (std::size_t i = 0; i < Corners; ++i) {
        const std::size_t index = polygon.vertexIndices[i];
        // Checked even when an override supplies the colour, since the section's vertex is read
        // first in either case.
        if (index >= section.vertices.size()) {
            throw core::Error(core::ErrorKind::InvalidData, "EMD polygon vertex index is out of range");
        }
        std::uint16_t colour = static_cast<std::uint16_t>(section.vertices[index].w);
        // A present override replaces the stored colour for the whole polygon. One that is too
        // short throws; there is no fallback to the section for the vertices it misses.
        if (colours.present) {
            if (index >= colours.colours.size()) {
                throw core::Error(core::ErrorKind::InvalidData,
                                  "EMD colour override does not cover the polygon's vertices");
            }
            colour = colours.colours[index];
        }
        // Red is in the lowest five bits, then green, then blue; bit 15 is ignored. A colour of
        // 0x4210 has 16 in each channel and gives (128, 128, 128), and 0xC210 gives the same.
        corners[i] = {static_cast<std::uint8_t>((colour & 0x1F) << 3),
                      static_cast<std::uint8_t>(((colour >> 5) & 0x1F) << 3),
                      static_cast<std::uint8_t>(((colour >> 10) & 0x1F) << 3)};
    }
    return corners;
}

void writeEmdCorner(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::uint8_t& u, std::uint8_t& v,
                    const EmdCorner& corner, const game::EmdUv& uv) noexcept {
    // Nothing is rounded or clamped here, unlike writeCorner: colour and coordinates are copied
    // over as they are.
    r = corner.r;
    g = corner.g;
    b = corner.b;
    u = uv.u;
    v = uv.v;
}

template <typename Packet>
void writeEmdTextureWords(Packet& packet, const game::EmdPolygon& polygon, std::uint32_t bank,
                          std::uint32_t sourcePage) noexcept {
    packet.clut = game::remapClutWord(polygon.clut, bank);
    packet.tpage = game::remapTexturePageWord(polygon.selector, bank, sourcePage);
}

} // namespace

void buildTrianglePacketFromClipVertices(GouraudTexturedTrianglePacket& packet, const ClipVertex& a,
                                         const ClipVertex& b, const ClipVertex& c,
                                         TexturedPacketAttributes attributes) noexcept {
    writeHeader(packet, kGouraudTexturedTriangleWords, kTriangleCode, attributeSemiTransparent(attributes));
    writeCorner(packet.r0, packet.g0, packet.b0, packet.u0, packet.v0, a);
    writeCorner(packet.r1, packet.g1, packet.b1, packet.u1, packet.v1, b);
    writeCorner(packet.r2, packet.g2, packet.b2, packet.u2, packet.v2, c);
    writeTextureWords(packet, attributes);
}

void buildQuadPacketFromClipVertices(GouraudTexturedQuadPacket& packet, const ClipVertex& a,
                                     const ClipVertex& b, const ClipVertex& c, const ClipVertex& d,
                                     TexturedPacketAttributes attributes) noexcept {
    writeHeader(packet, kGouraudTexturedQuadWords, kQuadCode, attributeSemiTransparent(attributes));
    writeCorner(packet.r0, packet.g0, packet.b0, packet.u0, packet.v0, a);
    writeCorner(packet.r1, packet.g1, packet.b1, packet.u1, packet.v1, b);
    writeCorner(packet.r2, packet.g2, packet.b2, packet.u2, packet.v2, c);
    writeCorner(packet.r3, packet.g3, packet.b3, packet.u3, packet.v3, d);
    writeTextureWords(packet, attributes);
}

void buildEmdTrianglePacket(GouraudTexturedTrianglePacket& packet, const game::EmdSection& section,
                            const game::EmdPolygon& triangle, std::uint32_t bank, std::uint32_t sourcePage,
                            const EmdColourOverride& colours) {
    const std::array<EmdCorner, 3> corners = emdCorners<3>(section, triangle, colours);
    writeHeader(packet, kGouraudTexturedTriangleWords, kTriangleCode, false);
    // Coordinates go by corner number while colours were looked up by vertex index, so polygons
    // that share a vertex share its stored colour but can each place the texture differently.
    writeEmdCorner(packet.r0, packet.g0, packet.b0, packet.u0, packet.v0, corners[0], triangle.uv[0]);
    writeEmdCorner(packet.r1, packet.g1, packet.b1, packet.u1, packet.v1, corners[1], triangle.uv[1]);
    writeEmdCorner(packet.r2, packet.g2, packet.b2, packet.u2, packet.v2, corners[2], triangle.uv[2]);
    writeEmdTextureWords(packet, triangle, bank, sourcePage);
}

void buildEmdQuadPacket(GouraudTexturedQuadPacket& packet, const game::EmdSection& section,
                        const game::EmdPolygon& quad, std::uint32_t bank, std::uint32_t sourcePage,
                        const EmdColourOverride& colours) {
    const std::array<EmdCorner, 4> corners = emdCorners<4>(section, quad, colours);
    writeHeader(packet, kGouraudTexturedQuadWords, kQuadCode, false);
    writeEmdCorner(packet.r0, packet.g0, packet.b0, packet.u0, packet.v0, corners[0], quad.uv[0]);
    writeEmdCorner(packet.r1, packet.g1, packet.b1, packet.u1, packet.v1, corners[1], quad.uv[1]);
    writeEmdCorner(packet.r2, packet.g2, packet.b2, packet.u2, packet.v2, corners[2], quad.uv[2]);
    writeEmdCorner(packet.r3, packet.g3, packet.b3, packet.u3, packet.v3, corners[3], quad.uv[3]);
    writeEmdTextureWords(packet, quad, bank, sourcePage);
}

std::array<std::uint8_t, 3> objectAmbientColour(const game::MissionObjectSlot& slot) noexcept {
    // With a zero scaleByte the scale terms are not looked at, so they need not hold anything
    // meaningful.
    if (slot.scaleByte == 0) {
        return {128, 128, 128};
    }
    std::array<std::uint8_t, 3> colour{};
    for (std::size_t i = 0; i < 3; ++i) {
        // A term of 2048 gives 2056 >> 4 = 128. A term of 4095 gives 256, which is clamped to 255
        // before the narrowing cast; without the clamp it would wrap to 0. Negative results are
        // held at 0.
        colour[i] = static_cast<std::uint8_t>(std::clamp((slot.scale[i] + 8) >> 4, 0, 255));
    }
    return colour;
}

} // namespace cx::platform
