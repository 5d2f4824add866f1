#pragma once

// The EMD room the terrain targets' seeds share: two sections of a small floor at y = 0 with a textured
// triangle, a textured quad and an untextured triangle, each vertex in its own colour, drawing from page 3.

#include "support/writers/emd_writer.h"

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> terrainFloorEmd() {
    cx::test::EmdSectionSpec floor;
    floor.vertices = {
        {0, 0, 0, 0x7FFF}, {64, 0, 0, 0x001F}, {0, 0, 64, 0x03E0}, {64, 0, 64, 0x7C00}, {128, 0, 0, 0x4210}};
    floor.polygons = {
        cx::test::emdTriangle({{0, 1, 2}, {{{0, 0}, {63, 0}, {0, 63}}}, 0x05, 3, true}),
        cx::test::emdQuad({{0, 1, 2, 3}, 0, 0, 0x00, 0x03, 31, true}),
        cx::test::emdTriangle({{1, 4, 3}, {}, 9, 0, false}),
    };
    return cx::test::writeEmd({floor, floor}, 0, 1u << 3);
}
