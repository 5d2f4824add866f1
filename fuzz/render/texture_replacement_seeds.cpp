// Replacement names of both kinds at the limits of the page and the palette, and PNG pictures of several
// shapes from the test writer, each behind its mode byte.
#include "seeds.h"
#include "support/writers/png_writer.h"

#include <string>

namespace {

std::vector<std::uint8_t> withMode(std::uint8_t mode, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> input{mode};
    input.insert(input.end(), bytes.begin(), bytes.end());
    return input;
}

std::vector<std::uint8_t> nameInput(const std::string& name) {
    return withMode(0, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
}

} // namespace

CX_FUZZ_SEEDS(texture_replacement_fuzz) {
    seeds.add("name-p8", nameInput("texpage-P8-0123456789abcdef-FEDCBA9876543210-256x256-0-0-64x32-P0-255.png"));
    seeds.add("name-stp8-edge",
              nameInput("texpage-STP8-ffffffffffffffff-0000000000000000-128x256-192-224-64x32-P255-255.png"));
    seeds.add("name-odd", nameInput("texpage-P8-00000000000000a1-00000000000000b2-1x1-7-3-7x1-P16-31.png"));
    std::vector<std::uint8_t> soft;
    for (int i = 0; i < 6 * 5; ++i) {
        soft.insert(soft.end(), {std::uint8_t(i * 9), std::uint8_t(i * 5), std::uint8_t(255 - i), std::uint8_t(i * 8)});
    }
    seeds.add("png-soft-edges", withMode(1, cx::test::writePngRgba8(6, 5, soft)));
    seeds.add("png-solid", withMode(1, cx::test::writeSolidPng(16, 16, 200, 40, 40)));
    seeds.add("png-wide", withMode(1, cx::test::writeSolidPng(300, 1, 1, 2, 3, 127)));
}
