// Terrain for the terrain pass: a floor of triangles and quads seen from above and from the side, with no
// retail colours, colours for every vertex, a record too short, and the scanner view on the fixed-point path.
#include "seeds.h"
#include "support/writers/emd_writer.h"

namespace {

using cx::test::emdQuad;
using cx::test::EmdSectionSpec;
using cx::test::emdTriangle;

std::vector<std::uint8_t> terrainInput(std::vector<std::uint8_t> header, const std::vector<std::uint8_t>& emd) {
    header.insert(header.end(), emd.begin(), emd.end());
    return header;
}

} // namespace

CX_FUZZ_SEEDS(world_terrain_pass_fuzz) {
    EmdSectionSpec floor;
    floor.vertices = {{0, 0, 0, 0x7FFF}, {64, 0, 0, 0x001F}, {0, 0, 64, 0x03E0}, {64, 0, 64, 0x7C00},
                      {128, 0, 0, 0x4210}};
    floor.polygons = {
        emdTriangle({{0, 1, 2}, {{{0, 0}, {63, 0}, {0, 63}}}, 0x05, 3, true}),
        emdQuad({{0, 1, 2, 3}, 0, 0, 0x00, 0x03, 31, true}),
        emdTriangle({{1, 4, 3}, {}, 9, 0, false}),
    };
    const std::vector<std::uint8_t> emd = cx::test::writeEmd({floor, floor}, 0, 1u << 3);
    seeds.add("own-colours", terrainInput({0, 0, 0, 0}, emd));
    seeds.add("retail-colours", terrainInput({2, 0, 8, 0xF0, 0, 5, 1, 5}, emd));
    seeds.add("short-retail-colours", terrainInput({1, 0, 0, 0, 1, 4}, emd));
    seeds.add("scanner-fixed-point", terrainInput({1, 3, 0xF8, 0x10, 0, 5}, emd));
    seeds.add("eye-in-the-floor", terrainInput({0, 0, 4, 12}, emd));
}
