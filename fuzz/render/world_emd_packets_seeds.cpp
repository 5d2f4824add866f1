// EMD terrain for the packet builders and the lighting cache: a section of triangles and quads without and with
// retail colours (enough for every vertex, and too few for the last ones), in both banks.
#include "seeds.h"
#include "support/writers/emd_writer.h"

namespace {

using cx::test::emdQuad;
using cx::test::EmdSectionSpec;
using cx::test::emdTriangle;

std::vector<std::uint8_t> withHeader(std::uint8_t overrides, std::uint8_t bank, std::uint8_t page,
                                     const std::vector<std::uint8_t>& emd) {
    std::vector<std::uint8_t> input{overrides, bank, page};
    input.insert(input.end(), emd.begin(), emd.end());
    return input;
}

} // namespace

CX_FUZZ_SEEDS(world_emd_packets_fuzz) {
    EmdSectionSpec floor;
    floor.vertices = {{0, 0, 0, 0x7FFF}, {64, 0, 0, 0x001F}, {0, 0, 64, 0x03E0}, {64, 0, 64, 0x7C00},
                      {128, 0, 0, 0x4210}};
    floor.polygons = {
        emdTriangle({{0, 1, 2}, {{{0, 0}, {63, 0}, {0, 63}}}, 0x05, 3, true}),
        emdQuad({{0, 1, 2, 3}, 0, 0, 0x00, 0x03, 31, true}),
        emdTriangle({{1, 4, 3}, {}, 9, 0, false}),
    };
    const std::vector<std::uint8_t> emd = cx::test::writeEmd({floor, floor}, 0, 1u << 3);
    seeds.add("own-colours", withHeader(0, 0, 0xFF, emd));
    seeds.add("retail-colours", withHeader(5, 1, 3, emd));
    seeds.add("short-retail-colours", withHeader(3, 1, 40, emd));
}
