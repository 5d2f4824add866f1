// Coverage: src/render/models/mesh/object_model_drawing.cpp, src/render/models/mesh/emd_model_drawing.cpp,
// src/render/models/mesh/mesh_projection.cpp
//
// The mesh and EMD drawing index their per-draw vertex and normal tables by the faces' indices, billboard and
// fade glow faces, and clip whatever reaches across the near plane. Input: a flags byte (bit 0 an EMD model
// rather than a GMD one, bit 1 translucent, bit 2 unlit, bit 3 bank 1, bit 4 mirrored in x), a light kind byte
// (any value), three signed bytes moving the placement (x 16 units), two bytes turning it about y and x, a fog
// byte, then the model file, drawn twice from one eye.
#include "core/error.h"
#include "formats/emd_model.h"
#include "formats/gmd_model.h"
#include "fuzz_check.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "render/models/mesh/emd_model_drawing.h"
#include "render/models/mesh/object_model_drawing.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/submit/near_plane_submit.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace {

constexpr std::size_t kHeader = 8;

cx::math::GteMatrix fuzzedPlacement(const std::uint8_t* header, bool mirrored) {
    const double yaw = header[5] * (6.283185307179586 / 256.0);
    const double pitch = header[6] * (6.283185307179586 / 256.0);
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double m[3][3] = {{cy, sy * sp, sy * cp}, {0, cp, -sp}, {-sy, cy * sp, cy * cp}};
    cx::math::GteMatrix placement;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            placement.m[r][c] = static_cast<std::int16_t>(std::lround(m[r][c] * 4096 * (mirrored && c == 0 ? -1 : 1)));
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        placement.t[axis] = static_cast<std::int8_t>(header[2 + axis]) * 16;
    }
    return placement;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const bool emd = (flags & 1u) != 0;
    const std::span<const std::uint8_t> file(data + kHeader, size - kHeader);
    std::optional<cx::game::GmdModel> mesh;
    std::optional<cx::game::EmdModel> room;
    try {
        if (emd) {
            room = cx::game::parseEmdModel(file);
        } else {
            mesh = cx::game::parseGmdModel(file);
        }
    } catch (const cx::core::Error&) {
        return 0;
    }

    Hal_GetGTERegisters() = {};
    PGXP_ResetFrame();
    cx::platform::worldNearDistance = 34.0;
    cx::platform::depthCueParameters = {};
    cx::platform::depthCueParameters.fogWord = std::uint32_t{data[7]} | (std::uint32_t{data[7] & 7u} << 16);
    const cx::platform::CameraPose pose{.eye = {0.0, -100.0, -400.0}, .target = {0.0, 0.0, 0.0}};
    cx::platform::gFrameEyePoint = pose.eye;
    const cx::math::GteMatrix camera = cx::platform::buildGteCameraMatrix(pose);
    cx::platform::registerPreciseCamera(&camera, pose);
    cx::platform::loadCameraIntoGte(camera);
    Hal_GteSetScreenOffset(192, 120);
    Hal_GteSetProjectionDistance(320);

    cx::game::MissionObjectSlot slot;
    slot.pose = fuzzedPlacement(data, (flags & 16u) != 0);
    slot.objectClass = data[1];
    const std::uint32_t bank = (flags & 8u) != 0 ? 1 : 0;
    const bool translucent = (flags & 2u) != 0;

    // As the world build reserves: four triangles and one quad a primitive, the most either drawing emits.
    const std::size_t primitives = mesh ? mesh->faces.size() : room->polygonCount();
    auto store = std::make_unique<cx::platform::WorldPacketStore>();
    store->objectTriangles.reserve(4 * primitives);
    store->objectQuads.reserve(primitives);
    auto table = std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    cx::platform::WorldFrameStats stats{.enabled = true};
    for (int pass = 0; pass < 2; ++pass) {
        store->beginFrame();
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        Hal_ClearOrderingTableReverse(table->data());
        if (mesh) {
            cx::platform::drawObjectModel(*mesh, slot, data[1], bank, pose, camera, *table, *store, stats,
                                          {data[5], data[6], data[7]}, translucent);
        } else {
            cx::platform::drawEmdModel(*room, slot, bank, camera, *table, *store, stats, (flags & 4u) != 0,
                                       translucent, data[6] * 0x01010101u);
        }
        cx::fuzz::check(!store->objectTriangles.exhaustionReported() && !store->objectQuads.exhaustionReported());
        cx::fuzz::check(store->objectTriangles.size() + store->objectQuads.size() <= 4 * primitives);
    }
    PGXP_ResetFrame();
    return 0;
}
