// PS-X EXE files: a small program in low RAM, one with a stack and every header field set, and text placed
// across the RAM mirrors, in the scratchpad and past the end of RAM.
#include "seeds.h"
#include "support/disc/psx_exe_image.h"

namespace {

std::vector<std::uint8_t> text(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return bytes;
}

} // namespace

CX_FUZZ_SEEDS(psx_executable_fuzz) {
    seeds.add("small", cx::test::makePsxExe(
                           {.initialPc = 0x80010000, .textAddress = 0x80010000, .textSize = 16}, text(16)));
    seeds.add("every-field", cx::test::makePsxExe({.initialPc = 0x80010040,
                                                   .initialGp = 0x80090000,
                                                   .textAddress = 0x80010000,
                                                   .textSize = 256,
                                                   .dataAddress = 0x80020000,
                                                   .dataSize = 64,
                                                   .bssAddress = 0x80030000,
                                                   .bssSize = 128,
                                                   .stackAddress = 0x801FFF00,
                                                   .stackSize = 0xF0},
                                                  text(256)));
    // Text that runs from the first RAM mirror into the second, text in the scratchpad, and text that runs
    // off the last mirror (refused by the loader).
    seeds.add(
        "across-mirrors",
        cx::test::makePsxExe({.initialPc = 0x80200000, .textAddress = 0x801FFFE0, .textSize = 64}, text(64)));
    seeds.add("scratchpad", cx::test::makePsxExe({.initialPc = 0x9F800010,
                                                  .textAddress = 0x9F800000,
                                                  .textSize = 256,
                                                  .stackAddress = 0x9F800300,
                                                  .stackSize = 0x100},
                                                 text(256)));
    seeds.add(
        "past-ram",
        cx::test::makePsxExe({.initialPc = 0x807FFFE0, .textAddress = 0x807FFFE0, .textSize = 64}, text(64)));
}
