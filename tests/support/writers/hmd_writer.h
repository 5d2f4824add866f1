#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cx::test {

// Writers of HMD models and HMD animation clips for tests. They write well-formed files from plain
// descriptions; a test that needs a broken file patches the written bytes.

struct HmdPartSpec {
    std::string name = "PART";
    std::array<std::int16_t, 9> rotation{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    std::array<std::int16_t, 3> translation{};
    std::int16_t parent = -1;
    std::int16_t auxiliary = 0;
    std::uint16_t secondaryCount = 0;
    std::uint32_t attributeA = 0;
    std::uint32_t attributeB = 0;
    std::vector<std::array<std::int16_t, 3>> vertices;
    std::vector<std::array<std::int16_t, 3>> normals; // padded with zeros up to one per vertex
    // Table lengths in triples; by default just enough for the vertices.
    std::optional<std::uint32_t> vertexTriples;
    std::optional<std::uint32_t> normalTriples;
    std::array<std::int32_t, 3> boundsMin{-100, -100, -100};
    std::array<std::int32_t, 3> boundsMax{100, 100, 100};
};

struct HmdFaceSpec {
    std::array<std::uint16_t, 3> vertexIndices{}; // in the joined vertex list; written times the stride
    std::array<std::array<std::uint8_t, 2>, 3> uv{};
    std::uint16_t clut = 0x7830;
    std::uint16_t texturePage = 0;
};

struct HmdFileSpec {
    std::uint32_t identifier = 0x48000001; // bit 0 set: vertex stride 8
    std::string name = "MODEL";            // up to 8 bytes, NUL-padded
    std::vector<HmdPartSpec> parts;
    std::vector<HmdFaceSpec> faces;
};

std::vector<std::uint8_t> writeHmd(const HmdFileSpec& fixture);
// Where part `index` starts in the file writeHmd makes.
std::size_t hmdPartOffset(const HmdFileSpec& fixture, std::size_t index);

// Key encoders: an absolute key (x is 13-bit), and a relative key in its shortest form (5, 7 or 10 bits).
std::vector<std::uint8_t> hmdAbsoluteKey(std::int16_t x, std::int16_t y, std::int16_t z);
std::vector<std::uint8_t> hmdRelativeKey(int x, int y, int z);

struct HmdClipFrame {
    std::uint8_t number = 1;
    std::uint16_t mask = 0;
    std::vector<std::uint8_t> body; // keys and extra bytes, as they follow the mask
};

// Frames in order followed by the end marker, after a root-motion block when records are given.
std::vector<std::uint8_t>
writeHmdClip(const std::vector<HmdClipFrame>& frames,
             const std::optional<std::vector<std::array<std::int8_t, 4>>>& rootMotion = {});

} // namespace cx::test
