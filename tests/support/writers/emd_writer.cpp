/*
 * Encodes EMD model data: emdTriangle and emdQuad pack single polygons into 16 bytes, and writeEmd
 * joins them with vertices and bounds into sections behind a 160-byte header. Both polygon kinds
 * share putFirstWord, which sets the bits that tell them apart. The stored counts and vertex table
 * offset of a section can be overridden, and this changes only its header, not the polygons and
 * vertices written after it.
 */
#include "support/writers/emd_writer.h"

#include "support/writers/le_bytes.h"

namespace cx::test {
namespace {

constexpr std::uint32_t kTexturedBit = 1u << 16;
constexpr std::uint32_t kQuadBit = 1u << 31;

void putFirstWord(EmdPolygonBytes& out, std::uint8_t u, std::uint8_t v, std::uint8_t clutRow, bool textured,
                  bool quad) {
    const std::uint32_t w0 = u | (v << 8) | (static_cast<std::uint32_t>(clutRow & 31) << 22) |
                             (textured ? kTexturedBit : 0) | (quad ? kQuadBit : 0);
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(w0 >> (8 * i));
    }
}

} // namespace

EmdPolygonBytes emdTriangle(const EmdTriangleSpec& fixture) {
    EmdPolygonBytes out{};
    putFirstWord(out, fixture.uv[0][0], fixture.uv[0][1], fixture.clutRow, fixture.textured, false);
    out[4] = fixture.uv[1][0];
    out[5] = fixture.uv[1][1];
    out[6] = fixture.selector;
    // Three times the index has to fit in one byte, so 85 (stored as 255) is the highest vertex
    // that survives the cast.
    out[7] = static_cast<std::uint8_t>(3 * fixture.vertices[0]);
    out[8] = fixture.uv[2][0];
    out[9] = fixture.uv[2][1];
    out[10] = static_cast<std::uint8_t>(3 * fixture.vertices[1]);
    out[11] = static_cast<std::uint8_t>(3 * fixture.vertices[2]);
    return out;
}

EmdPolygonBytes emdQuad(const EmdQuadSpec& fixture) {
    EmdPolygonBytes out{};
    putFirstWord(out, fixture.u, fixture.v, fixture.clutRow, fixture.textured, true);
    out[6] = fixture.selector;
    out[7] = static_cast<std::uint8_t>(3 * fixture.vertices[0]);
    // The fourth vertex and the flags take the bytes where a triangle keeps corner 2's (u, v);
    // vertices 0, 1 and 2 stay at bytes 7, 10 and 11 as in a triangle. Bytes 4 and 5 stay zero.
    out[8] = static_cast<std::uint8_t>(3 * fixture.vertices[3]);
    out[9] = fixture.uvFlags;
    out[10] = static_cast<std::uint8_t>(3 * fixture.vertices[1]);
    out[11] = static_cast<std::uint8_t>(3 * fixture.vertices[2]);
    return out;
}

std::vector<std::uint8_t> writeEmd(const std::vector<EmdSectionSpec>& sections, std::uint32_t flagWord,
                                   std::uint32_t pageMask) {
    std::vector<std::uint8_t> out(160, 0);
    putLe32(out, 0, flagWord);
    putLe32(out, 136, pageMask);
    // The offset table has 31 words, from byte 4 to 127. Two sections put the end mark at 12; with
    // 31 the table is full and has no mark.
    if (sections.size() < 31) {
        putLe32(out, 4 + 4 * sections.size(), 0xFFFFFFFF);
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const EmdSectionSpec& section = sections[i];
        const std::size_t start = out.size();
        // Later sections are still appended but get no offset, since a 32nd word would land at
        // 128, behind the table.
        if (i < 31) {
            putLe32(out, 4 + 4 * i, static_cast<std::uint32_t>(start));
        }
        // Counted from the section's start, unlike the header's offsets, which count from the
        // file's start. Two polygons and a gap of 4 give 44 + 32 + 4 = 80.
        const std::size_t vertexTable = 44 + 16 * section.polygons.size() + section.gap;
        out.resize(start + 44);
        putLe16(out, start + 4,
                section.storedPolygonCount.value_or(static_cast<std::uint16_t>(section.polygons.size())));
        putLe16(out, start + 6,
                section.storedVertexCount.value_or(static_cast<std::uint16_t>(section.vertices.size())));
        // The order in the file is min x, min z, max x, max z at 8..15, then min y and max y at
        // 16..19.
        const std::size_t boundsAt[6] = {8, 16, 10, 12, 18, 14}; // min x, y, z, max x, y, z
        for (std::size_t axis = 0; axis < 3; ++axis) {
            putLe16(out, start + boundsAt[axis], static_cast<std::uint16_t>(section.boundsMin[axis]));
            putLe16(out, start + boundsAt[3 + axis], static_cast<std::uint16_t>(section.boundsMax[axis]));
        }
        putLe32(out, start + 20, section.extraCount);
        putLe32(out, start + 36, section.storedVertexTable.value_or(static_cast<std::uint32_t>(vertexTable)));
        for (const EmdPolygonBytes& polygon : section.polygons) {
            out.insert(out.end(), polygon.begin(), polygon.end());
        }
        out.resize(out.size() + section.gap);
        for (const auto& vertex : section.vertices) {
            for (const std::int16_t value : vertex) {
                appendLe16(out, static_cast<std::uint16_t>(value));
            }
        }
        out.resize(out.size() + section.padding);
    }
    return out;
}

} // namespace cx::test
