// EMD models: one textured section, two sections with every polygon kind (quads in each uv layout, flat
// ones, a degenerate one, a repeat), a page mask and the target's fallback mask at byte 140, and the full
// thirty-one sections.
#include "seeds.h"
#include "support/writers/emd_writer.h"
#include "support/writers/le_bytes.h"

namespace {

using cx::test::emdQuad;
using cx::test::EmdSectionSpec;
using cx::test::emdTriangle;
using cx::test::writeEmd;

// A square of side 64 in the x = 8 plane, and a fifth vertex in line with two of its corners.
EmdSectionSpec square() {
    EmdSectionSpec section;
    section.vertices = {{8, -32, -32, 0}, {8, 32, -32, 0}, {8, -32, 32, 7}, {8, 32, 32, 7}, {8, 96, -32, 9}};
    return section;
}

} // namespace

CX_FUZZ_SEEDS(emd_model_fuzz) {
    EmdSectionSpec one = square();
    one.polygons = {emdTriangle({{0, 1, 2}, {{{1, 2}, {3, 4}, {5, 6}}}, 0x05, 3, true})};
    seeds.add("one-triangle", writeEmd({one}, 0, 1u << 5));

    EmdSectionSpec first = square();
    first.boundsMin = {8, -32, -32};
    first.boundsMax = {8, 96, 32};
    first.extraCount = 2;
    first.polygons = {
        emdTriangle({{0, 1, 2}, {{{1, 2}, {3, 4}, {5, 6}}}, 0x47, 5, true}),
        emdTriangle({{3, 1, 2}, {}, 9, 0, false}),
        emdTriangle({{0, 1, 4}, {{{8, 8}, {9, 9}, {7, 7}}}, 0x08, 1, true}), // collinear: degenerate
        emdTriangle({{0, 1, 2}, {{{1, 2}, {3, 4}, {5, 6}}}, 0x47, 5, true}), // repeats the first
    };
    first.gap = 8;
    EmdSectionSpec second = square();
    second.polygons = {
        emdQuad({{0, 1, 2, 3}, 0, 0, 0x00, 0x03, 31, true}),
        emdQuad({{3, 2, 1, 0}, 250, 200, 0x08, 0x16, 2, true}),
        emdQuad({{0, 2, 1, 3}, 16, 16, 0x03, 0x0A, 4, true}),
        emdQuad({{1, 0, 3, 2}, 0, 0, 0x0B, 0x00, 0, false}),
    };
    second.padding = 20;
    std::vector<std::uint8_t> mixed = writeEmd({first, second}, 0xA5, (1u << 3) | (1u << 20) | (1u << 16));
    seeds.add("two-sections", mixed);
    cx::test::putLe32(mixed, 140, (1u << 1) | (1u << 4) | (1u << 22)); // the target's fallback mask
    seeds.add("two-sections-fallback", mixed);

    // Thirty-one sections, the most the offset list holds (and then without its end marker).
    std::vector<EmdSectionSpec> many;
    for (std::uint8_t i = 0; i < 31; ++i) {
        EmdSectionSpec section = square();
        section.polygons = {emdTriangle({{0, 1, 2}, {}, static_cast<std::uint8_t>(i), i, i % 2 == 0}),
                            emdQuad({{0, 1, 2, 3},
                                     i,
                                     i,
                                     static_cast<std::uint8_t>(i % 16),
                                     static_cast<std::uint8_t>(i),
                                     0,
                                     true})};
        many.push_back(section);
    }
    seeds.add("thirty-one-sections", writeEmd(many, 0, 0xFFFFFFFF));
}
