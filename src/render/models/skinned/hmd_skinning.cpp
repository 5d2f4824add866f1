#include "render/models/skinned/hmd_skinning.h"

#include "core/error.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace cx::platform {

namespace {

using math::PrecisePoint;

constexpr double kAngleToRadians = 2.0 * std::numbers::pi / 4096.0;
// The part mask is 16 bits wide: parts beyond it never take a key.
constexpr std::size_t kKeyedParts = 16;
constexpr double kDegenerateLength = 1e-6;

// The key a frame holds for a part, if it holds one: the part is inside the frame's keys and its mask names it.
const game::HmdPartPose* primaryKey(const HmdPoseFrames& pose, std::size_t part) noexcept {
    const game::HmdAnimationFrame* frame = pose.lower;
    if (frame == nullptr || part >= kKeyedParts || part >= frame->poses.size() ||
        ((frame->seenMask >> part) & 1u) == 0) {
        return nullptr;
    }
    return &frame->poses[part];
}

bool secondaryKey(const HmdPoseFrames& pose, std::size_t part, game::HmdPartPose& key) noexcept {
    if (!pose.hasUpper() || part >= kKeyedParts) {
        return false;
    }
    const std::size_t keys = pose.recoil ? pose.recoilPartCount : pose.upper->poses.size();
    const std::uint16_t mask = pose.recoil ? pose.recoilMask : pose.upper->seenMask;
    if (part >= keys || ((mask >> part) & 1u) == 0) {
        return false;
    }
    key = pose.upperPose(part);
    return true;
}

// The sine and cosine of every angle of a turn in 4096 units, looked up: a key's angles are whole units, and
// computing six of them per part per actor per frame costs more than the whole model's vertices.
struct AngleTable {
    std::array<double, 4096> sine{};
    std::array<double, 4096> cosine{};
};

const AngleTable& angleTable() noexcept {
    static const AngleTable table = [] {
        AngleTable t;
        for (std::size_t i = 0; i < t.sine.size(); ++i) {
            t.sine[i] = std::sin(static_cast<double>(i) * kAngleToRadians);
            t.cosine[i] = std::cos(static_cast<double>(i) * kAngleToRadians);
        }
        return t;
    }();
    return table;
}

// Ry(ay) Rx(ax) Rz(az) and the key's translation, unscaled. An angle and its whole turns apart are one angle.
HmdNodeMatrix keyTransform(const game::HmdPartPose& key) noexcept {
    const AngleTable& table = angleTable();
    const auto at = [](std::int16_t angle) { return static_cast<std::size_t>(angle) & 4095u; };
    const double sx = table.sine[at(key.rotation[0])], cx = table.cosine[at(key.rotation[0])];
    const double sy = table.sine[at(key.rotation[1])], cy = table.cosine[at(key.rotation[1])];
    const double sz = table.sine[at(key.rotation[2])], cz = table.cosine[at(key.rotation[2])];
    HmdNodeMatrix local;
    local.r = {cz * cy + sy * sx * sz, sy * sx * cz - sz * cy, sy * cx, //
               sz * cx,                cz * cx,                -sx,     //
               cy * sx * sz - cz * sy, sz * sy + cy * sx * cz, cy * cx};
    local.t = {static_cast<double>(key.translation[0]), static_cast<double>(key.translation[1]),
               static_cast<double>(key.translation[2])};
    return local;
}

// The inverse of the part's rest transform: R = M^T, t = -M^T T.
HmdNodeMatrix inverseRest(const game::HmdPart& part) noexcept {
    HmdNodeMatrix local;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            local.r[i * 3 + j] = part.rotation[j * 3 + i] / kGteFixedOne;
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        local.t[i] = -(local.r[i * 3] * part.translation[0] + local.r[i * 3 + 1] * part.translation[1] +
                       local.r[i * 3 + 2] * part.translation[2]);
    }
    return local;
}

HmdNodeMatrix compose(const HmdNodeMatrix& parent, const HmdNodeMatrix& local) noexcept {
    HmdNodeMatrix node;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            node.r[i * 3 + j] = parent.r[i * 3] * local.r[j] + parent.r[i * 3 + 1] * local.r[3 + j] +
                                parent.r[i * 3 + 2] * local.r[6 + j];
        }
        node.t[i] = parent.r[i * 3] * local.t[0] + parent.r[i * 3 + 1] * local.t[1] +
                    parent.r[i * 3 + 2] * local.t[2] + parent.t[i];
    }
    return node;
}

HmdNodeMatrix localTransform(const game::HmdModel& model, const HmdPoseFrames* pose, std::size_t part) noexcept {
    if (pose != nullptr) {
        if (const game::HmdPartPose* key = primaryKey(*pose, part)) {
            return keyTransform(*key);
        }
        game::HmdPartPose key;
        if (secondaryKey(*pose, part, key)) {
            return keyTransform(key);
        }
    }
    return inverseRest(model.parts[part]);
}

PrecisePoint apply(const HmdNodeMatrix& node, double x, double y, double z) noexcept {
    return {node.r[0] * x + node.r[1] * y + node.r[2] * z + node.t[0],
            node.r[3] * x + node.r[4] * y + node.r[5] * z + node.t[1],
            node.r[6] * x + node.r[7] * y + node.r[8] * z + node.t[2]};
}

// The unit vector, or (0, 0, 0) when its length is not finite or at most 1e-6.
PrecisePoint normalised(const PrecisePoint& v) noexcept {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!std::isfinite(length) || length <= kDegenerateLength) {
        return {};
    }
    return {v.x / length, v.y / length, v.z / length};
}

// The rotation of a GTE matrix at 1/4096, without its translation.
PrecisePoint rotate(const std::int16_t (&m)[3][3], const PrecisePoint& v) noexcept {
    return {(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z) / kGteFixedOne,
            (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z) / kGteFixedOne,
            (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z) / kGteFixedOne};
}

void rebuildReferencedVertices(const game::HmdModel& model, HmdPoseWorkspace& workspace) {
    if (workspace.referencedModel == &model && workspace.referencedVertices.size() == model.vertices.size()) {
        return;
    }
    workspace.referencedVertices.assign(model.vertices.size(), 0);
    for (const game::HmdFace& face : model.faces) {
        for (const std::uint16_t index : face.vertexIndices) {
            // The reader keeps indices inside the vertex list; a hand-made model may not.
            if (index < workspace.referencedVertices.size()) {
                workspace.referencedVertices[index] = 1;
            }
        }
    }
    workspace.referencedModel = &model;
}

} // namespace

bool usesPoseBlock(const game::HmdModel& model, const game::MissionObjectSlot& slot) noexcept {
    return model.parts.size() <= game::ActorPoseBlock::kMaxParts && slot.partPoses.partCount >= model.parts.size();
}

math::GteMatrix poseBlockMatrix(const game::ActorPartPose& pose) noexcept {
    math::GteMatrix matrix;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            matrix.m[i][j] = pose.rotation[i * 3 + j];
        }
        matrix.t[i] = pose.translation[i];
    }
    return matrix;
}

HmdPoseWorkspace& computeHmdNodeMatrices(const game::HmdModel& model, const HmdPoseFrames* pose,
                                         HmdPoseWorkspace& workspace,
                                         std::vector<PrecisePoint>* modelVertices) {
    const std::size_t parts = model.parts.size();
    if (parts == 0 && !model.vertices.empty()) {
        // Vertices with no part to carry them: only a hand-made model has them.
        throw core::Error(core::ErrorKind::InvalidData, "Unresolvable HMD hierarchy");
    }
    workspace.nodeMatrices.resize(parts);
    workspace.resolvedParts.assign(parts, 0);

    // Parts listed child before parent resolve over several passes; a pass that resolves nothing means a part
    // whose chain of parents never reaches a root (a cycle, or a parent index outside the list).
    std::size_t resolved = 0;
    while (resolved < parts) {
        std::size_t resolvedThisPass = 0;
        for (std::size_t j = 0; j < parts; ++j) {
            if (workspace.resolvedParts[j] != 0) {
                continue;
            }
            const std::int32_t parent = model.parts[j].parent;
            const bool root = parent < 0;
            if (!root && (static_cast<std::size_t>(parent) >= parts ||
                          workspace.resolvedParts[static_cast<std::size_t>(parent)] == 0)) {
                continue;
            }
            const HmdNodeMatrix local = localTransform(model, pose, j);
            workspace.nodeMatrices[j] =
                root ? local : compose(workspace.nodeMatrices[static_cast<std::size_t>(parent)], local);
            workspace.resolvedParts[j] = 1;
            ++resolvedThisPass;
        }
        if (resolvedThisPass == 0) {
            throw core::Error(core::ErrorKind::InvalidData, "Unresolvable HMD hierarchy");
        }
        resolved += resolvedThisPass;
    }

    rebuildReferencedVertices(model, workspace);

    if (modelVertices != nullptr) {
        modelVertices->resize(model.vertices.size());
    }
    double groundOffset = std::numeric_limits<double>::lowest();
    const std::size_t bound = std::min(model.vertices.size(), model.vertexParts.size());
    for (std::size_t i = 0; i < model.vertices.size(); ++i) {
        // A vertex without a part (only in a hand-made model) stays where the first part puts it.
        const std::size_t part = i < bound && model.vertexParts[i] < parts ? model.vertexParts[i] : 0;
        const auto& v = model.vertices[i];
        const PrecisePoint p = apply(workspace.nodeMatrices[part], v[0], v[1], v[2]);
        if (modelVertices != nullptr) {
            (*modelVertices)[i] = p;
        }
        if (workspace.referencedVertices[i] != 0) {
            groundOffset = std::max(groundOffset, p.y);
        }
    }
    workspace.groundOffset = groundOffset == std::numeric_limits<double>::lowest() ? 0.0 : groundOffset;
    return workspace;
}

const HmdPoseWorkspace* skinHmdModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                                     const HmdPoseFrames* pose, HmdPoseWorkspace& workspace,
                                     std::vector<PrecisePoint>& vertices, std::vector<PrecisePoint>* normals) {
    const std::size_t count = model.vertices.size();
    const std::size_t withNormals = std::min(count, model.normals.size());
    const std::size_t bound = std::min(count, model.vertexParts.size());

    if (usesPoseBlock(model, slot)) {
        const auto& poses = slot.partPoses.parts;
        const auto partOf = [&](std::size_t i) {
            return i < bound ? std::min<std::size_t>(model.vertexParts[i], poses.size() - 1) : 0;
        };
        vertices.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // transformPoint of the part's matrix, in integers while they are exact: 16-bit terms and
            // coordinates sum within 32 bits, and a division by 4096 is exact in doubles.
            const game::ActorPartPose& m = poses[partOf(i)];
            const auto& v = model.vertices[i];
            const auto row = [&](std::size_t r) {
                return static_cast<double>(std::int32_t{m.rotation[3 * r]} * v[0] + std::int32_t{m.rotation[3 * r + 1]} * v[1] +
                                           std::int32_t{m.rotation[3 * r + 2]} * v[2]) /
                       kGteFixedOne;
            };
            vertices[i] = {row(0) + m.translation[0], row(1) - m.translation[1], row(2) + m.translation[2]};
        }
        if (normals != nullptr) {
            normals->assign(count, PrecisePoint{});
            for (std::size_t i = 0; i < withNormals; ++i) {
                const math::GteMatrix matrix = poseBlockMatrix(poses[partOf(i)]);
                const auto& n = model.normals[i];
                (*normals)[i] = normalised(rotate(matrix.m, {double(n[0]), double(n[1]), double(n[2])}));
            }
        }
        return nullptr;
    }

    computeHmdNodeMatrices(model, pose, workspace, &vertices);
    const double lift = slot.partPoses.withoutPartPoses != 0 ? 0.0 : workspace.groundOffset;
    // The placement as transformPoint applies it, its terms divided once.
    const auto& m = slot.pose.m;
    const double p[9] = {m[0][0] / kGteFixedOne, m[0][1] / kGteFixedOne, m[0][2] / kGteFixedOne,
                         m[1][0] / kGteFixedOne, m[1][1] / kGteFixedOne, m[1][2] / kGteFixedOne,
                         m[2][0] / kGteFixedOne, m[2][1] / kGteFixedOne, m[2][2] / kGteFixedOne};
    const double tx = slot.pose.t[0], ty = -static_cast<double>(slot.pose.t[1]), tz = slot.pose.t[2];
    for (PrecisePoint& point : vertices) {
        const double x = point.x, y = point.y - lift, z = point.z;
        point = {p[0] * x + p[1] * y + p[2] * z + tx, p[3] * x + p[4] * y + p[5] * z + ty,
                 p[6] * x + p[7] * y + p[8] * z + tz};
    }
    if (normals != nullptr) {
        normals->assign(count, PrecisePoint{});
        const std::size_t parts = workspace.nodeMatrices.size();
        for (std::size_t i = 0; i < withNormals; ++i) {
            const std::size_t part = i < bound && model.vertexParts[i] < parts ? model.vertexParts[i] : 0;
            const HmdNodeMatrix& node = workspace.nodeMatrices[part];
            const auto& n = model.normals[i];
            const PrecisePoint inModel = {node.r[0] * n[0] + node.r[1] * n[1] + node.r[2] * n[2],
                                          node.r[3] * n[0] + node.r[4] * n[1] + node.r[5] * n[2],
                                          node.r[6] * n[0] + node.r[7] * n[1] + node.r[8] * n[2]};
            (*normals)[i] = normalised(rotate(slot.pose.m, inModel));
        }
    }
    return &workspace;
}

} // namespace cx::platform
