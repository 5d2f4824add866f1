// EMD terrain for the packet builders and the lighting cache: a section of triangles and quads without and with
// retail colours (enough for every vertex, and too few for the last ones), in both banks.
#include "seeds.h"
#include "render/terrain_floor_seed.h"

namespace {

std::vector<std::uint8_t> withHeader(std::uint8_t overrides, std::uint8_t bank, std::uint8_t page,
                                     const std::vector<std::uint8_t>& emd) {
    std::vector<std::uint8_t> input{overrides, bank, page};
    input.insert(input.end(), emd.begin(), emd.end());
    return input;
}

} // namespace

CX_FUZZ_SEEDS(world_emd_packets_fuzz) {
    const std::vector<std::uint8_t> emd = terrainFloorEmd();
    seeds.add("own-colours", withHeader(0, 0, 0xFF, emd));
    seeds.add("retail-colours", withHeader(5, 1, 3, emd));
    seeds.add("short-retail-colours", withHeader(3, 1, 40, emd));
}
