#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::test {

// Writer of GMD models for tests: a well-formed file from a plain description; a test that needs a broken
// file patches the written bytes.

struct GmdFaceSpec {
    std::array<std::uint8_t, 3> vertexIndices{0, 1, 2};
    std::array<std::uint8_t, 3> normalIndices{};
    std::array<std::array<std::uint8_t, 2>, 3> uv{};
    std::uint8_t texturePage = 0;
    std::uint8_t clutRow = 0; // 0-31
    bool flag = false;
    std::uint8_t drawKind = 1; // 0-127; 0 is not drawn
};

struct GmdFileSpec {
    std::vector<std::array<std::int16_t, 3>> vertices; // x, y in -512..511, z in -2048..2047
    std::vector<std::array<std::uint8_t, 3>> normals{{0, 0, 0}};
    std::vector<GmdFaceSpec> faces;
    std::array<std::int16_t, 3> boundsMin{-512, -512, -2048};
    std::array<std::int16_t, 3> boundsMax{511, 511, 2047};
};

std::uint32_t packGmdVertex(std::int16_t x, std::int16_t y, std::int16_t z);
std::vector<std::uint8_t> writeGmd(const GmdFileSpec& fixture);

// Where the face table and the normal table of a file written by writeGmd start.
constexpr std::size_t kGmdFaceTable = 24;
std::size_t gmdNormalOffset(const GmdFileSpec& fixture);

} // namespace cx::test
