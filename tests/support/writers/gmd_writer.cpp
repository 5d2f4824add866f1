/*
 * Builds a GMD file in one forward pass: a 24-byte header, 16 bytes per face, 4 per packed vertex
 * and 4 per normal. The header's table offsets are computed from the face and vertex counts before
 * any table is written, so gmdNormalOffset and the loops must agree on these record sizes.
 */
#include "support/writers/gmd_writer.h"

#include "support/writers/le_bytes.h"

namespace cx::test {

// Masking keeps the low bits of the two's complement value, so negatives survive within their
// field: (-1, 2, 3) gives 0x3FF | 0x800 | 0x300000 = 0x300BFF.
std::uint32_t packGmdVertex(std::int16_t x, std::int16_t y, std::int16_t z) {
    return (std::uint32_t(x) & 0x3FF) | ((std::uint32_t(y) & 0x3FF) << 10) |
           ((std::uint32_t(z) & 0xFFF) << 20);
}

// One face and three vertices give 24 + 16 + 12 = 52.
std::size_t gmdNormalOffset(const GmdFileSpec& fixture) {
    return kGmdFaceTable + 16 * fixture.faces.size() + 4 * fixture.vertices.size();
}

std::vector<std::uint8_t> writeGmd(const GmdFileSpec& fixture) {
    std::vector<std::uint8_t> out;
    appendLe32(out, 123);
    appendLe16(out, static_cast<std::uint16_t>(fixture.faces.size()));
    appendLe16(out, static_cast<std::uint16_t>(kGmdFaceTable + 16 * fixture.faces.size()));
    appendLe16(out, static_cast<std::uint16_t>(gmdNormalOffset(fixture)));
    for (const auto& bound : {fixture.boundsMin, fixture.boundsMax}) {
        for (std::int16_t value : bound) {
            appendLe16(out, static_cast<std::uint16_t>(value));
        }
    }
    appendLe16(out, 0);
    for (const GmdFaceSpec& face : fixture.faces) {
        out.insert(out.end(), {face.uv[0][0], face.uv[0][1], face.texturePage,
                               static_cast<std::uint8_t>((face.clutRow & 0x1F) | (face.flag ? 0x80 : 0)),
                               face.uv[1][0], face.uv[1][1], face.uv[2][0], face.uv[2][1]});
        out.insert(out.end(), face.vertexIndices.begin(), face.vertexIndices.end());
        out.push_back(face.drawKind);
        out.insert(out.end(), face.normalIndices.begin(), face.normalIndices.end());
        out.push_back(0);
    }
    for (const auto& v : fixture.vertices) {
        appendLe32(out, packGmdVertex(v[0], v[1], v[2]));
    }
    for (const auto& n : fixture.normals) {
        out.insert(out.end(), {n[0], n[1], n[2], 0});
    }
    return out;
}

} // namespace cx::test
