// Coverage: src/render/models/skinned/hmd_skinning.cpp src/render/models/skinned/skinned_actor_drawing.cpp
// Coverage: src/render/models/skinned/attachment_points.cpp:findModelNode,findModelNodeTransform,findModelNodeCentre
//
// Skinning and drawing take their model from disc and their pose block, placement, marks and frames from the
// guest, none of them trusted: a pose block may cover the parts or not, a placement may scale the model out of
// the GTE's range, marks may name any vertex, a frame may key any part. Input: a header of kHeader bytes, then
// an HMD file parsed by the reader. Header: [0] flags (bit 0 semi-transparent, bit 1 marks given, bit 2 a pose
// given, bit 3 an upper-body frame too, bit 4 the slot's noGroundOffset, bit 5 the precise list nearly full,
// bit 6 a colour override), [1] the pose-block count, [2] and [3] the eye's x and z, [4] the mark count, [5..28]
// twelve marks (little-endian), [29..44] sixteen bytes the frames, pose-block matrices and placement are made
// of, [45..46] the primary frame's mask, [47] the secondary frame's mask (shifted up by 8 or not by its low
// bit). The eye looks along +z from at most 2032 units off the origin, never at its own point.
#include "core/error.h"
#include "formats/hmd_model.h"
#include "fuzz_check.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "render/models/skinned/attachment_points.h"
#include "render/models/skinned/hmd_skinning.h"
#include "render/models/skinned/skinned_actor_drawing.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr std::size_t kHeader = 48;

std::int16_t word(const std::uint8_t* bytes, std::size_t i) {
    return static_cast<std::int16_t>(bytes[i % 16] | (bytes[(i + 7) % 16] << 8));
}

cx::game::HmdAnimationFrame frameOf(const std::uint8_t* bytes, std::uint16_t mask, std::size_t salt) {
    cx::game::HmdAnimationFrame frame;
    frame.mask = mask;
    frame.seenMask = mask;
    // Fewer keys than parts at times: a part past the keys takes none.
    const std::size_t keys = (bytes[salt % 16] % 17);
    for (std::size_t j = 0; j < keys; ++j) {
        cx::game::HmdPartPose pose;
        for (std::size_t a = 0; a < 3; ++a) {
            pose.rotation[a] = word(bytes, salt + 3 * j + a);
            pose.translation[a] = static_cast<std::int16_t>(word(bytes, salt + 5 * j + a) >> 4);
        }
        frame.poses.push_back(pose);
    }
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    cx::game::HmdModel model;
    try {
        model = cx::game::parseHmdModel(std::span<const std::uint8_t>(data + kHeader, size - kHeader));
    } catch (const cx::core::Error&) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::uint8_t* bytes = data + 29;

    cx::game::MissionObjectSlot slot;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            slot.pose.m[i][j] = i == j ? static_cast<std::int16_t>(4096 + (word(bytes, i + j) >> 2)) : word(bytes, 3 * i + j) >> 3;
        }
    }
    slot.pose.t[0] = word(bytes, 9) >> 2;
    slot.pose.t[1] = -(word(bytes, 10) >> 4);
    slot.pose.t[2] = 800 + (word(bytes, 11) >> 2);
    slot.partPoses.partCount = static_cast<std::uint8_t>(data[1] % 16);
    slot.partPoses.withoutPartPoses = (flags & 16u) != 0 ? 1 : 0;
    for (std::size_t p = 0; p < slot.partPoses.parts.size(); ++p) {
        for (std::size_t k = 0; k < 9; ++k) {
            slot.partPoses.parts[p].rotation[k] = word(bytes, p + k);
        }
        slot.partPoses.parts[p].translation = {word(bytes, p), word(bytes, p + 1), 600 + word(bytes, p + 2)};
    }
    const cx::game::HmdAnimationFrame primary =
        frameOf(bytes, static_cast<std::uint16_t>(data[45] | (data[46] << 8)), 0);
    const auto secondaryMask = static_cast<std::uint16_t>((data[47] & 1u) != 0 ? data[47] << 8 : data[47]);
    const cx::game::HmdAnimationFrame secondary = frameOf(bytes, secondaryMask, 5);
    cx::platform::HmdPoseFrames pose;
    pose.lower = &primary;
    if ((flags & 8u) != 0) {
        pose.upper = &secondary;
    }
    const cx::platform::HmdPoseFrames* poseGiven = (flags & 4u) != 0 ? &pose : nullptr;
    cx::platform::GuestVertexMarks marks;
    marks.count = data[4];
    for (std::size_t i = 0; i < marks.vertices.size(); ++i) {
        marks.vertices[i] = static_cast<std::uint16_t>(data[5 + 2 * i] | (data[6 + 2 * i] << 8));
    }

    Hal_GetGTERegisters() = {};
    PGXP_ResetFrame();
    cx::platform::worldNearDistance = 34.0;
    const cx::platform::CameraPose cameraPose{.eye = {static_cast<std::int8_t>(data[2]) * 16.0, -200.0,
                                                      static_cast<std::int8_t>(data[3]) * 16.0},
                                              .target = {0.0, -200.0, 4000.0}};
    const cx::math::GteMatrix camera = cx::platform::buildGteCameraMatrix(cameraPose);
    cx::platform::registerPreciseCamera(&camera, cameraPose);
    cx::platform::loadCameraIntoGte(camera);
    Hal_GteSetScreenOffset(192, 120);
    Hal_GteSetProjectionDistance(320);
    if ((flags & 32u) != 0) {
        PGXP_GetVertexList().count = PGXP_VertexList::kCapacity - 100;
    }

    auto store = std::make_unique<cx::platform::WorldPacketStore>();
    // A triangle clipped at the near plane gives at most two pieces.
    store->objectTriangles.reserve(2 * model.faces.size());
    store->objectTriangles.lock();
    auto table = std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    Hal_ClearOrderingTableReverse(table->data());
    cx::platform::WorldFrameStats stats{.enabled = true};
    cx::platform::HmdPoseWorkspace workspace;
    try {
        std::vector<cx::math::PrecisePoint> vertices;
        std::vector<cx::math::PrecisePoint> normals;
        cx::platform::skinHmdModel(model, slot, poseGiven, workspace, vertices, &normals);
        cx::fuzz::check(vertices.size() == model.vertices.size() && normals.size() == model.vertices.size());
        for (const cx::math::PrecisePoint& n : normals) {
            const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            cx::fuzz::check(length == 0.0 || std::fabs(length - 1.0) < 1e-9);
        }
        cx::platform::drawSkinnedActorModel(model, slot, poseGiven, data[2] & 1u, workspace, camera, *table, *store,
                                            stats, (flags & 64u) != 0 ? 0x01306090u : 0u, vertices, normals,
                                            (flags & 1u) != 0, (flags & 2u) != 0 ? &marks : nullptr);
        cx::fuzz::check(stats.submitted == store->objectTriangles.size());
        cx::fuzz::check(!store->objectTriangles.exhaustionReported());
        // The drawing skins on its own when given no vertices, into the store's scratch, and draws the same.
        store->objectTriangles.beginFrame();
        store->objectTriangles.lock();
        Hal_ClearOrderingTableReverse(table->data());
        cx::platform::drawSkinnedActorModel(model, slot, poseGiven, 0, workspace, camera, *table, *store, stats, 0,
                                            {}, {}, false, nullptr);
        cx::fuzz::check(store->modelScratch.skinnedVertices == vertices);
        for (const char* name : {"RightHan", "Head", "Chest"}) {
            (void)cx::platform::findModelNodeTransform(model, slot, poseGiven, workspace, name, nullptr);
            (void)cx::platform::findModelNodeCentre(model, slot, poseGiven, workspace, name);
        }
    } catch (const cx::core::Error&) {
        // An unresolvable hierarchy is the one error skinning raises.
    }
    PGXP_ResetFrame();
    return 0;
}
