// Patches of the busy VM's checkpoint in the target's encoding (selector, index, eight-byte value): the
// checkpoint unchanged, and each group of fields set to values on both sides of its limit.
#include "seeds.h"

namespace {

struct Patch {
    std::uint8_t selector;
    std::uint8_t index;
    std::uint64_t value;
};

std::vector<std::uint8_t> patches(std::initializer_list<Patch> list) {
    std::vector<std::uint8_t> out;
    for (const Patch& patch : list) {
        out.insert(out.end(), {patch.selector, patch.index});
        cx::fuzz::appendLe(out, patch.value, 8);
    }
    return out;
}

} // namespace

CX_FUZZ_SEEDS(legacy_vm_checkpoint_fuzz) {
    seeds.add("unchanged", patches({}));
    seeds.add("registers", patches({{0, 102, 0x80020002}, {1, 0, 0x10000000005}, {2, 0, 32}}));
    seeds.add("texts", patches({{9, 0, 256}, {10, 3, 0x80090004}, {11, 1, 4}, {12, 0, 257}, {13, 0, 0x101}}));
    seeds.add("drops", patches({{14, 0, 2}, {15, 1, 0x0100801000000005}, {15, 0, 0x0001800950000005}}));
    seeds.add("callback-clock", patches({{7, 0, 0}, {7, 0, 1}, {8, 0, 0}, {6, 0, 0}}));
    seeds.add("slots-and-cd-callback",
              patches({{5, 6, 0}, {5, 3, 0x80200000}, {4, 0, 1}, {18, 0, 1}, {19, 0, 3}}));
    seeds.add("fade-record", patches({{4, 1, 9}, {4, 3, 0x80070000}, {4, 5, 2}, {4, 7, 0}}));
    seeds.add("machine-and-cd-state", patches({{16, 0, 256}, {17, 0, 0xFFFFFFFFFFFFFF00}, {20, 0, 0}}));
    seeds.add("ram-and-scratchpad",
              patches({{3, 0, 1}, {23, 0, 0x5A0010}, {21, 0, 0x100000007}, {22, 0, 5}}));
}
