// Patches of the busy machine's state in the target's encoding (selector, index, eight-byte value), on both
// clock scales (an even input runs at 1:1, an odd one at 3:2): the state unchanged, and fields of the
// scheduler, DMA, CD-ROM drive, SPU and counters set to other values, and a CD-ROM command in flight.
#include "seeds.h"

namespace {

struct Patch {
    std::uint8_t selector;
    std::uint8_t index;
    std::uint64_t value;
};

std::vector<std::uint8_t> patches(std::initializer_list<Patch> list, bool scaled) {
    std::vector<std::uint8_t> out;
    for (const Patch& patch : list) {
        out.insert(out.end(), {patch.selector, patch.index});
        cx::fuzz::appendLe(out, patch.value, 8);
    }
    if (scaled) {
        out.push_back(0); // an odd length; the byte is no operation
    }
    return out;
}

} // namespace

CX_FUZZ_SEEDS(psx_machine_state_fuzz) {
    seeds.add("unchanged-scaled", patches({}, true));
    for (const bool scaled : {false, true}) {
        const std::string suffix = scaled ? "-scaled" : "";
        seeds.add("counters" + suffix, patches({{36, 0, 123}, {35, 1, 5}, {36, 2, 0xFFFF}}, scaled));
        seeds.add("spu-voices" + suffix,
                  patches({{32, 3, 0x2000}, {34, 3, 1}, {33, 3, 2}, {28, 0, 1}}, scaled));
        seeds.add("cd-drive" + suffix,
                  patches({{17, 0, 1}, {18, 0, 20000}, {23, 0, 3}, {24, 0, 0x1F}, {25, 0, 1}}, scaled));
        seeds.add(
            "scheduler-and-dma" + suffix,
            patches({{2, 0, 3}, {3, 2, 500}, {6, 2, 2}, {7, 2, 4}, {14, 4, 0}, {15, 0, 0x076D4321}}, scaled));
        // A CD-ROM command waiting for its first response, with its event behind the busy machine's SPU DMA
        // completion (the one event it holds), for each of the first command generations.
        for (std::uint64_t generation = 1; generation <= 2; ++generation) {
            seeds.add("cd-command-event" + std::to_string(generation) + suffix, patches({{1, 0, 8},
                                                                                         {2, 0, 2},
                                                                                         {3, 1, 29000},
                                                                                         {4, 1, 5},
                                                                                         {5, 1, generation},
                                                                                         {6, 1, 1},
                                                                                         {7, 1, 0},
                                                                                         {17, 0, 1},
                                                                                         {18, 0, 29999},
                                                                                         {19, 0, generation},
                                                                                         {25, 0, 1}},
                                                                                        scaled));
        }
    }
}
