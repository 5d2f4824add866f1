// Models for the mesh and EMD drawing: a small box mesh plain, as a lamp, a glow light, a fire and mirrored
// and translucent, and the terrain targets' EMD floor lit, unlit and close enough to reach the near plane.
#include "render/terrain_floor_seed.h"
#include "seeds.h"
#include "support/writers/gmd_writer.h"

namespace {

std::vector<std::uint8_t> modelInput(std::vector<std::uint8_t> header, const std::vector<std::uint8_t>& file) {
    header.insert(header.end(), file.begin(), file.end());
    return header;
}

std::vector<std::uint8_t> boxMesh() {
    cx::test::GmdFileSpec box;
    box.vertices = {{-32, -32, -32}, {32, -32, -32}, {-32, 32, -32}, {32, 32, -32},
                    {-32, -32, 32},  {32, -32, 32},  {-32, 32, 32},  {32, 32, 32}};
    box.normals = {{0, 0, 0}, {0, 0, 0x81}};
    const std::array<std::array<std::uint8_t, 3>, 12> faces{
        {{0, 1, 2}, {1, 3, 2}, {4, 6, 5}, {5, 6, 7}, {0, 2, 4}, {2, 6, 4}, {1, 5, 3}, {3, 5, 7}, {0, 4, 1}, {1, 4, 5},
         {2, 3, 6}, {3, 7, 6}}};
    for (std::size_t i = 0; i < faces.size(); ++i) {
        cx::test::GmdFaceSpec face;
        face.vertexIndices = faces[i];
        face.normalIndices = {1, 1, 1};
        face.uv = {{{0, 0}, {31, 0}, {0, 31}}};
        face.texturePage = 5;
        face.flag = i % 3 == 0;
        box.faces.push_back(face);
    }
    box.boundsMin = {-32, -32, -32};
    box.boundsMax = {32, 32, 32};
    return cx::test::writeGmd(box);
}

} // namespace

CX_FUZZ_SEEDS(object_models_fuzz) {
    const std::vector<std::uint8_t> mesh = boxMesh();
    const std::vector<std::uint8_t> emd = terrainFloorEmd();
    seeds.add("plain-mesh", modelInput({0, 0, 0, 0, 0, 10, 20, 0}, mesh));
    seeds.add("lamp-fogged", modelInput({0, 3, 4, 0xF8, 8, 40, 0, 0x90}, mesh));
    seeds.add("glow-light", modelInput({0, 2, 0, 0, 0, 64, 0, 0x20}, mesh));
    seeds.add("fire", modelInput({0, 5, 0, 0, 0, 0, 0, 0}, mesh));
    seeds.add("mirrored-translucent-at-the-eye", modelInput({0x1A, 7, 0, 0xFA, 0xE7, 200, 9, 0}, mesh));
    seeds.add("emd-lit", modelInput({1, 0, 0, 0, 0, 0, 0, 0}, emd));
    seeds.add("emd-unlit-bank-1", modelInput({0x0D, 0, 0, 0, 0, 30, 8, 0}, emd));
    seeds.add("emd-near-plane", modelInput({0x13, 0, 0, 6, 0xE8, 0, 0, 0x40}, emd));
}
