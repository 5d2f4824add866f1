#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::game {

struct GmdFace {
    std::array<std::uint8_t, 3> vertexIndices{};
    std::array<std::uint8_t, 3> normalIndices{};
    std::array<std::array<std::uint8_t, 2>, 3> uv{}; // (u, v) of corners 0, 1, 2
    std::uint16_t clut = 0;        // 0x7830 | (row << 6): the palette at VRAM x 768, y 480 + row
    std::uint16_t texturePage = 0; // bits 0-4 are the VRAM texture page
    std::uint8_t drawKind = 0;     // 0: not drawn
    bool flag = false;
    bool degenerate = false; // the corners' positions span no area

    bool operator==(const GmdFace&) const = default;
};

// Three corner normals (x, y, z) of one face.
using GmdCornerNormals = std::array<std::array<double, 3>, 3>;

struct GmdModel {
    std::vector<std::array<std::int16_t, 3>> vertices;
    std::vector<std::array<std::uint8_t, 3>> normals; // x, y, z bytes as stored
    std::vector<GmdFace> faces;
    // Empty, or one entry per face: computed corner normals when the file's drawn faces carry only zero
    // normals; zeros for the faces that took no part.
    std::vector<GmdCornerNormals> smoothNormals;
    std::array<std::int16_t, 3> boundsMin{};
    std::array<std::int16_t, 3> boundsMax{};
    std::uint32_t pageMask = 0;      // the page bit of every face
    std::uint32_t drawnPageMask = 0; // the page bit of every drawn, non-degenerate face

    bool operator==(const GmdModel&) const = default;
};

// Validates a GMD file and decodes it; throws cx::core::Error (InvalidData) on any broken rule.
GmdModel parseGmdModel(std::span<const std::uint8_t> bytes);

} // namespace cx::game
