// Terrain for the terrain pass: a floor of triangles and quads seen from above and from the side, with no
// retail colours, colours for every vertex, a record too short, and the scanner view on the fixed-point path.
#include "render/terrain_floor_seed.h"
#include "seeds.h"

namespace {

std::vector<std::uint8_t> terrainInput(std::vector<std::uint8_t> header,
                                       const std::vector<std::uint8_t>& emd) {
    header.insert(header.end(), emd.begin(), emd.end());
    return header;
}

} // namespace

CX_FUZZ_SEEDS(world_terrain_pass_fuzz) {
    const std::vector<std::uint8_t> emd = terrainFloorEmd();
    seeds.add("own-colours", terrainInput({0, 0, 0, 0}, emd));
    seeds.add("retail-colours", terrainInput({2, 0, 8, 0xF0, 0, 5, 1, 5}, emd));
    seeds.add("short-retail-colours", terrainInput({1, 0, 0, 0, 1, 4}, emd));
    seeds.add("scanner-fixed-point", terrainInput({1, 3, 0xF8, 0x10, 0, 5}, emd));
    seeds.add("eye-in-the-floor", terrainInput({0, 0, 4, 12}, emd));
}
