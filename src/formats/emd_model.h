#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cx::game {

// One vertex as stored; w is carried along and compared, never used as a coordinate.
struct EmdVertex {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    std::int16_t w = 0;

    bool operator==(const EmdVertex&) const = default;
};

struct EmdUv {
    std::uint8_t u = 0;
    std::uint8_t v = 0;

    bool operator==(const EmdUv&) const = default;
};

struct EmdPolygon {
    bool isQuad = false;
    bool textured = false;                        // cleared again when the polygon repeats an earlier one
    bool degenerate = false;                      // the first three corners are collinear
    std::array<std::uint16_t, 4> vertexIndices{}; // the fourth is 0 for a triangle
    bool duplicate = false;
    std::array<EmdUv, 4> uv{}; // the fourth is (0, 0) for a triangle
    std::uint16_t clut = 0;    // PSX CLUT word: palette at VRAM x 768, y 480 + row
    std::uint16_t selector = 0;

    bool operator==(const EmdPolygon&) const = default;
};

struct EmdSection {
    std::array<std::int16_t, 3> boundsMin{}; // x, y, z
    std::array<std::int16_t, 3> boundsMax{}; // x, y, z
    std::uint32_t extraCount = 0;
    std::vector<EmdVertex> vertices;
    std::vector<EmdPolygon> polygons;

    bool operator==(const EmdSection&) const = default;
};

struct EmdModel {
    std::uint32_t flagWord = 0; // bits 4-7: zone number of the room the model draws
    std::uint32_t pageMask = 0; // bit p: the textures occupy VRAM texture page p
    std::vector<EmdSection> sections;

    // The pages every textured polygon draws from, added to pageMask; empty when any selector is ambiguous
    // or unresolved.
    std::optional<std::uint32_t> texturePageMask(std::uint32_t fallbackMask) const;
    // Every polygon of every section, whatever its flags.
    std::size_t polygonCount() const;

    bool operator==(const EmdModel&) const = default;
};

// Reads one EMD model, or throws cx::core::Error. Keeps no reference to the bytes.
EmdModel parseEmdModel(std::span<const std::uint8_t> bytes);

// The texture page (0-31) that a polygon's selector stands for, or empty when it is ambiguous or unresolved.
// A selector whose low nibble is 6-11 may also stand for the page six lower.
std::optional<std::uint8_t> resolveEmdTextureSelector(std::uint8_t selector, std::uint32_t pageMask,
                                                      std::uint32_t fallbackMask);

} // namespace cx::game
