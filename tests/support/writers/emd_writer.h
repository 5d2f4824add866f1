#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cx::test {

// One 16-byte EMD polygon entry.
using EmdPolygonBytes = std::array<std::uint8_t, 16>;

// A triangle; vertices are indices (stored times 3). A textured polygon gets bit 16 of its first word set, a
// flat one keeps corner 0's (u, v) and its CLUT row at zero so that its first word stays clear.
struct EmdTriangleSpec {
    std::array<std::uint8_t, 3> vertices{};
    std::array<std::array<std::uint8_t, 2>, 3> uv{};
    std::uint8_t selector = 0;
    std::uint8_t clutRow = 0;
    bool textured = true;
};

// A quad stores corner 0's (u, v) and three flag bits from which the other corners follow.
struct EmdQuadSpec {
    std::array<std::uint8_t, 4> vertices{};
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint8_t uvFlags = 0;
    std::uint8_t selector = 0;
    std::uint8_t clutRow = 0;
    bool textured = true;
};

EmdPolygonBytes emdTriangle(const EmdTriangleSpec& fixture);
EmdPolygonBytes emdQuad(const EmdQuadSpec& fixture);

struct EmdSectionSpec {
    std::array<std::int16_t, 3> boundsMin{-100, -100, -100}; // x, y, z
    std::array<std::int16_t, 3> boundsMax{100, 100, 100};    // x, y, z
    std::uint32_t extraCount = 0;
    std::vector<EmdPolygonBytes> polygons;
    std::vector<std::array<std::int16_t, 4>> vertices; // x, y, z, w
    std::size_t gap = 0;                               // zero bytes between the polygons and the vertices
    std::size_t padding = 0;                           // zero bytes behind the vertices
    std::optional<std::uint16_t> storedPolygonCount;   // default: polygons.size()
    std::optional<std::uint16_t> storedVertexCount;    // default: vertices.size()
    std::optional<std::uint32_t> storedVertexTable;    // default: where the writer puts the vertices
};

// The 160-byte header (flag word, section offsets ended by 0xFFFFFFFF when fewer than 31, page mask at
// 136), then each section in turn.
std::vector<std::uint8_t> writeEmd(const std::vector<EmdSectionSpec>& sections, std::uint32_t flagWord = 0,
                                   std::uint32_t pageMask = 0);

} // namespace cx::test
