// HMD models: one part, a padded two-part model in both vertex strides, a deep hierarchy with every optional
// count set, and a wide model of many parts and faces.
#include "seeds.h"
#include "support/writers/hmd_writer.h"

namespace {

using cx::test::HmdFaceSpec;
using cx::test::HmdFileSpec;
using cx::test::HmdPartSpec;

HmdPartSpec part(const char* name, std::int16_t parent, std::vector<std::array<std::int16_t, 3>> vertices) {
    HmdPartSpec spec;
    spec.name = name;
    spec.parent = parent;
    spec.vertices = std::move(vertices);
    return spec;
}

HmdFaceSpec face(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t page = 0) {
    HmdFaceSpec spec;
    spec.vertexIndices = {a, b, c};
    spec.uv = {{{0, 0}, {31, 0}, {0, 31}}};
    spec.texturePage = page;
    return spec;
}

} // namespace

CX_FUZZ_SEEDS(hmd_model_fuzz) {
    HmdFileSpec single;
    single.parts = {part("ROOT", -1, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}})};
    single.faces = {face(0, 1, 2)};
    seeds.add("single-part", cx::test::writeHmd(single));

    // A root with a padded table and normals, a child whose tables have spare triples.
    HmdFileSpec padded;
    padded.name = "SOLDIER";
    HmdPartSpec body = part("TORSO", -1, {{-40, 0, 8}, {40, 0, 8}, {0, 90, 0}, {0, -20, -30}});
    body.rotation = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096};
    body.translation = {-7, 300, 12};
    body.auxiliary = 3;
    body.secondaryCount = 5;
    body.attributeA = 0x80000001;
    body.attributeB = 0xFFFF;
    body.normals = {{4096, 0, 0}, {-4096, 0, 0}, {0, 4096, 0}, {0, 0, -4096}};
    body.boundsMin = {-40, -20, -30};
    body.boundsMax = {40, 90, 8};
    HmdPartSpec arm = part("ARMRIGHT", 0, {{100, 200, 300}});
    arm.vertexTriples = 2;
    arm.normalTriples = 3;
    arm.boundsMin = {5, 5, 5};
    arm.boundsMax = {5, 5, 5};
    padded.parts = {body, arm};
    padded.faces = {face(0, 1, 4, 0x25), face(4, 3, 2, 3)};
    seeds.add("two-parts-stride8", cx::test::writeHmd(padded));
    padded.identifier = 0x48000000; // 12-byte vertex index steps
    seeds.add("two-parts-stride12", cx::test::writeHmd(padded));

    // A chain of parts (each the child of the one before) and a part without vertices.
    HmdFileSpec chain;
    chain.name = "CHAIN123";
    for (std::int16_t i = 0; i < 6; ++i) {
        const std::int16_t v = static_cast<std::int16_t>(10 * i);
        chain.parts.push_back(
            part("LINK", static_cast<std::int16_t>(i - 1), {{v, 0, 0}, {v, 10, 0}, {v, 0, 10}}));
    }
    chain.parts.push_back(part("EMPTY", 2, {}));
    for (std::uint16_t i = 0; i + 2 < 18; i += 3) {
        chain.faces.push_back(
            face(i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2), i));
    }
    seeds.add("chain-of-seven", cx::test::writeHmd(chain));

    // Many parts under one root and many faces: the tables at a size real models reach.
    HmdFileSpec wide;
    wide.parts.push_back(part("ROOT", -1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    for (int i = 1; i < 24; ++i) {
        wide.parts.push_back(
            part("LIMB", static_cast<std::int16_t>(i % 4 == 0 ? 0 : i - 1),
                 {{static_cast<std::int16_t>(i), 0, 0}, {0, static_cast<std::int16_t>(i), 0}}));
    }
    for (std::uint16_t i = 0; i < 40; ++i) {
        wide.faces.push_back(face(i, static_cast<std::uint16_t>((i + 1) % 49),
                                  static_cast<std::uint16_t>((i + 7) % 49),
                                  static_cast<std::uint16_t>(i % 32)));
    }
    seeds.add("wide", cx::test::writeHmd(wide));
}
