#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cx::game {

// One named part of a hierarchical model: its local transform, its parent and where its vertices and normals
// sit in the model's joined lists.
struct HmdPart {
    std::string name;
    std::array<std::int16_t, 9> rotation{};    // 3 x 3, row by row, 4096 = 1.0
    std::array<std::int16_t, 3> translation{}; // x, y, z
    std::int16_t parent = -1;                  // -1 for the root
    std::int16_t auxiliary = 0;
    std::uint16_t vertexCount = 0;
    std::uint16_t secondaryCount = 0;
    std::uint32_t firstVertex = 0;    // index of the part's first vertex in HmdModel::vertices
    std::uint32_t vertexCapacity = 0; // entries the part's padded vertex table holds
    std::uint32_t firstNormal = 0;    // index of the part's first normal in HmdModel::normals
    std::uint16_t normalCount = 0;    // one normal per vertex
    std::uint32_t normalCapacity = 0; // entries the part's padded normal table holds
    std::uint32_t attributeA = 0;
    std::uint32_t attributeB = 0;
    std::array<std::int32_t, 3> boundsMin{};
    std::array<std::int32_t, 3> boundsMax{};

    bool operator==(const HmdPart&) const = default;
};

// A textured triangle; its vertex indices count in the model's joined vertex list.
struct HmdFace {
    std::array<std::uint16_t, 3> vertexIndices{};
    std::array<std::array<std::uint8_t, 2>, 3> uv{}; // (u, v) of corners 0, 1, 2
    std::uint16_t clut = 0;
    std::uint16_t texturePage = 0; // the whole word; bits 0-4 are the VRAM texture page

    bool operator==(const HmdFace&) const = default;
};

struct HmdModel {
    std::uint32_t identifier = 0; // the whole identifier word, stride flag included
    std::string name;
    std::vector<HmdPart> parts;
    std::vector<std::array<std::int16_t, 3>> vertices; // every part's vertices, in part order
    std::vector<std::uint16_t> vertexParts;            // the part of each vertex
    std::vector<std::array<std::int16_t, 3>> normals;  // one per vertex
    std::vector<HmdFace> faces;
    std::uint32_t pageMask = 0; // bit t for every face's texture page t

    bool operator==(const HmdModel&) const = default;
};

// Validates an HMD file and joins its parts' tables; throws cx::core::Error (InvalidData) on any broken rule.
HmdModel parseHmdModel(std::span<const std::uint8_t> bytes);

} // namespace cx::game
