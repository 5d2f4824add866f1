// GMD models: a single face, a closed box whose zero normals make the reader smooth them (shared surfaces,
// a uv seam, a degenerate and an undrawn face), the same box with stored normals, and the full 256 vertices.
#include "seeds.h"
#include "support/writers/gmd_writer.h"

namespace {

using cx::test::GmdFaceSpec;
using cx::test::GmdFileSpec;

GmdFaceSpec face(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t page = 1) {
    GmdFaceSpec spec;
    spec.vertexIndices = {a, b, c};
    spec.uv = {{{0, 0}, {32, 0}, {0, 32}}};
    spec.texturePage = page;
    return spec;
}

GmdFileSpec box() {
    GmdFileSpec spec;
    spec.vertices = {{-64, -64, -64}, {64, -64, -64}, {64, 64, -64}, {-64, 64, -64},
                     {-64, -64, 64},  {64, -64, 64},  {64, 64, 64},  {-64, 64, 64}};
    const std::uint8_t quads[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                      {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    for (const auto& q : quads) {
        spec.faces.push_back(face(q[0], q[1], q[2]));
        spec.faces.push_back(face(q[0], q[2], q[3]));
    }
    spec.faces[3].uv[0] = {99, 99}; // a texture seam
    spec.faces[5].clutRow = 7;      // another surface
    spec.faces[7].flag = true;
    spec.faces[9].drawKind = 0;             // not drawn
    spec.faces.push_back(face(0, 1, 1, 2)); // degenerate
    spec.boundsMin = {-64, -64, -64};
    spec.boundsMax = {64, 64, 64};
    return spec;
}

} // namespace

CX_FUZZ_SEEDS(gmd_model_fuzz) {
    GmdFileSpec single;
    single.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    single.faces = {face(0, 1, 2)};
    seeds.add("single-face", cx::test::writeGmd(single));

    seeds.add("box-smoothed", cx::test::writeGmd(box()));

    GmdFileSpec stored = box();
    stored.normals = {{0, 0, 0}, {127, 0, 0}, {0, 127, 0}, {0, 0, 127}};
    for (std::size_t f = 0; f < stored.faces.size(); ++f) {
        stored.faces[f].normalIndices = {static_cast<std::uint8_t>(f % 4), 1, 3};
    }
    seeds.add("box-stored-normals", cx::test::writeGmd(stored));

    // 256 vertices on a 16 x 16 grid at the edges of the packed ranges, a strip of faces over them.
    GmdFileSpec grid;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            grid.vertices.push_back({static_cast<std::int16_t>(x * 68 - 512),
                                     static_cast<std::int16_t>(y * 68 - 511),
                                     static_cast<std::int16_t>((x ^ y) * 273 - 2048)});
        }
    }
    for (std::uint8_t i = 0; i < 120; ++i) {
        grid.faces.push_back(face(i, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 16),
                                  static_cast<std::uint8_t>(i % 32)));
    }
    seeds.add("256-vertices", cx::test::writeGmd(grid));
}
