#pragma once

// Small HMD models written as records, as the reader would leave them, for the skinning, drawing and point
// tests: named parts in a hierarchy, vertices bound to parts, and the frames that pose them.

#include "formats/hmd_animation.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "math/gte_matrix.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cx::platform::test {

inline constexpr std::array<std::int16_t, 9> kIdentityTerms{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

inline game::HmdPart part(std::string name, std::int16_t parent,
                          std::array<std::int16_t, 3> translation = {},
                          std::array<std::int16_t, 9> rotation = kIdentityTerms) {
    game::HmdPart p;
    p.name = std::move(name);
    p.parent = parent;
    p.translation = translation;
    p.rotation = rotation;
    return p;
}

// Appends a vertex of `partIndex` with its normal; answers its index.
inline std::uint16_t addVertex(game::HmdModel& model, std::uint16_t partIndex, std::array<std::int16_t, 3> v,
                               std::array<std::int16_t, 3> normal = {0, 0, -4096}) {
    model.vertices.push_back(v);
    model.vertexParts.push_back(partIndex);
    model.normals.push_back(normal);
    return static_cast<std::uint16_t>(model.vertices.size() - 1);
}

inline game::HmdFace face(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t clut = 0,
                          std::uint16_t page = 0) {
    game::HmdFace f;
    f.vertexIndices = {a, b, c};
    f.uv = {{{0, 0}, {16, 0}, {0, 16}}};
    f.clut = clut;
    f.texturePage = page;
    return f;
}

// A frame keying the parts of `mask` with the given poses (one per part, in part order).
inline game::HmdAnimationFrame frameOf(std::uint16_t mask, std::vector<game::HmdPartPose> poses) {
    game::HmdAnimationFrame frame;
    frame.mask = mask;
    frame.seenMask = mask;
    frame.poses = std::move(poses);
    return frame;
}

inline math::GteMatrix placementAt(std::int32_t x, std::int32_t y, std::int32_t z) {
    math::GteMatrix pose{};
    pose.m[0][0] = pose.m[1][1] = pose.m[2][2] = 4096;
    pose.t[0] = x;
    pose.t[1] = -y; // the y translation is kept negated
    pose.t[2] = z;
    return pose;
}

// A pose-block entry that moves by (x, y, z) in world space (y negated as stored).
inline game::ActorPartPose blockPose(std::int32_t x, std::int32_t y, std::int32_t z) {
    game::ActorPartPose pose;
    pose.rotation = kIdentityTerms;
    pose.translation = {x, -y, z};
    return pose;
}

} // namespace cx::platform::test
