#pragma once

// A world build's state for the model drawing: the submission's frame (camera at the origin looking along +z,
// no fog, identity remap tables), the eye at the origin, no lights and a guest frame (so that lit colours
// come back as given), and a store whose buffers are reserved and locked. Models are built as records, as the
// readers return them.

#include "../../world/submit/submit_fixture.h"
#include "formats/emd_model.h"
#include "formats/gmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/models/model_drawing.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace cx::platform::test {

inline void resetModelLighting() {
    gWorldLights.clear();
    gWorldLightProjectionDistance = 320;
    gHasGuestFrame = 1;
    game::gSceneLightSet = {};
    gFrameEyePoint = {};
}

// One frame's main table and store.
struct ModelFrame {
    cx::test::OrderingTable table;
    std::unique_ptr<WorldPacketStore> store = std::make_unique<WorldPacketStore>();
    WorldFrameStats stats{.enabled = true};

    explicit ModelFrame(std::size_t budget = 256) {
        Hal_ClearOrderingTableReverse(table.data());
        store->beginFrame();
        store->forEachBuffer([&](auto& buffer) {
            buffer.reserve(budget);
            buffer.lock();
        });
    }

    OrderingTableSpan span() { return *table.entries; }
    std::vector<cx::test::DumpedPacket> drawn() const {
        return cx::test::walkOrderingTable(table.entries->data());
    }
    std::string dump() const { return cx::test::dumpOrderingTable(table.entries->data()); }
};

class ModelDrawingTest : public SubmitTest {
protected:
    void SetUp() override {
        SubmitTest::SetUp();
        resetModelLighting();
    }
    void TearDown() override {
        resetModelLighting();
        gHasGuestFrame = 0;
        SubmitTest::TearDown();
    }
};

// A slot placed by a translation (its y stored negated, as the guest stores it) and an optional rotation.
inline game::MissionObjectSlot placedSlot(std::int32_t x, std::int32_t y, std::int32_t z,
                                          std::array<std::int16_t, 3> diagonal = {4096, 4096, 4096}) {
    game::MissionObjectSlot slot;
    slot.pose.m[0][0] = diagonal[0];
    slot.pose.m[1][1] = diagonal[1];
    slot.pose.m[2][2] = diagonal[2];
    slot.pose.t[0] = x;
    slot.pose.t[1] = -y;
    slot.pose.t[2] = z;
    return slot;
}

// A textured mesh face of corners a, b, c, each corner with its own texture coordinates (10 k, 20 + k).
inline game::GmdFace meshFace(std::uint8_t a, std::uint8_t b, std::uint8_t c, bool semiTransparent = false) {
    game::GmdFace face;
    face.vertexIndices = {a, b, c};
    face.normalIndices = {0, 0, 0};
    face.uv = {{{0, 20}, {10, 21}, {20, 22}}};
    face.clut = 0x7830;
    face.texturePage = 0x0005;
    face.drawKind = 1;
    face.flag = semiTransparent;
    return face;
}

inline void boundMesh(game::GmdModel& model) {
    model.boundsMin = {32767, 32767, 32767};
    model.boundsMax = {-32768, -32768, -32768};
    for (const auto& v : model.vertices) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            model.boundsMin[axis] = std::min(model.boundsMin[axis], v[axis]);
            model.boundsMax[axis] = std::max(model.boundsMax[axis], v[axis]);
        }
    }
}

// A cube of side 2 h about the model origin, its twelve faces wound front-facing from outside (as the screen
// test reads the identity camera's picture: a face is front-facing when (b - a) x (c - a) points away from
// the viewer). One zero normal, so the faces fall back to their face normals.
inline game::GmdModel meshCube(std::int16_t h) {
    game::GmdModel model;
    for (int i = 0; i < 8; ++i) {
        model.vertices.push_back({static_cast<std::int16_t>((i & 1) ? h : -h),
                                  static_cast<std::int16_t>((i & 2) ? h : -h),
                                  static_cast<std::int16_t>((i & 4) ? h : -h)});
    }
    model.normals = {{0, 0, 0}};
    constexpr std::array<std::array<std::uint8_t, 4>, 6> kSides{
        {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}}};
    // Each side shows the whole 64 x 64 texel square, corner by corner.
    constexpr std::array<std::array<std::uint8_t, 2>, 4> kCornerUv{{{0, 0}, {63, 0}, {63, 63}, {0, 63}}};
    for (const auto& side : kSides) {
        for (const auto& corners :
             {std::array<std::size_t, 3>{0, 1, 2}, std::array<std::size_t, 3>{0, 2, 3}}) {
            std::array<std::size_t, 3> at = corners;
            std::array<std::uint8_t, 3> t{side[at[0]], side[at[1]], side[at[2]]};
            const auto& a = model.vertices[t[0]];
            const auto& b = model.vertices[t[1]];
            const auto& c = model.vertices[t[2]];
            const std::array<double, 3> ab{double(b[0] - a[0]), double(b[1] - a[1]), double(b[2] - a[2])};
            const std::array<double, 3> ac{double(c[0] - a[0]), double(c[1] - a[1]), double(c[2] - a[2])};
            const std::array<double, 3> n{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                                          ab[0] * ac[1] - ab[1] * ac[0]};
            const double outward =
                n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) + n[2] * (a[2] + b[2] + c[2]);
            if (outward > 0.0) {
                std::swap(t[1], t[2]);
                std::swap(at[1], at[2]);
            }
            game::GmdFace face = meshFace(t[0], t[1], t[2]);
            face.uv = {kCornerUv[at[0]], kCornerUv[at[1]], kCornerUv[at[2]]};
            model.faces.push_back(face);
        }
    }
    boundMesh(model);
    return model;
}

inline game::EmdVertex emdVertex(int x, int y, int z, std::uint16_t colour) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z),
            static_cast<std::int16_t>(colour)};
}

inline game::EmdPolygon emdPolygon(std::array<std::uint16_t, 4> indices, bool quad,
                                   std::uint16_t selector = 0x0100) {
    game::EmdPolygon p;
    p.isQuad = quad;
    p.textured = true;
    p.vertexIndices = indices;
    for (std::size_t k = 0; k < 4; ++k) {
        p.uv[k] = {static_cast<std::uint8_t>(10 * k), static_cast<std::uint8_t>(20 + k)};
    }
    p.clut = 0x7830;
    p.selector = selector;
    return p;
}

} // namespace cx::platform::test
