#pragma once

// An HMD model carried into the world for its current pose: the double-precision matrices of its parts (nodes)
// and its vertices and normals in world space. Two sources of pose exist. The guest computes the part matrices
// of the objects it animates and the bridge copies up to 15 of them into the object's slot; when they cover
// every part they are used as they are. Otherwise the parts are posed here from the model's hierarchy and the
// animation frames the catalogue chose, and the model is placed by the slot's matrix, lifted so that its lowest
// used vertex stands at the object's height.
//
// Main thread only. One workspace serves a mission run; its vectors keep their capacity, so skinning a model
// allocates nothing once they have grown.

#include "game/session/animation/actor_animation_catalog.h"
#include "math/gte_matrix.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cx::game {
struct ActorPartPose;
struct HmdModel;
struct MissionObjectSlot;
} // namespace cx::game

namespace cx::platform {

// Bit 0 of an HMD model's identifier word: the model is lit with one face normal per triangle.
inline constexpr std::uint32_t kHmdFlatShadingFlag = 1;
// 1.0 in the GTE's fixed-point terms.
inline constexpr double kGteFixedOne = 4096.0;

// The frames that pose a body: the whole-body (or lower-body) frame first, then the upper-body frame.
using HmdPoseFrames = game::ActorPose;

// A part's transform into model space, p -> R p + t: the rotation rows r00..r22, then the translation.
struct HmdNodeMatrix {
    std::array<double, 9> r{};
    std::array<double, 3> t{};

    bool operator==(const HmdNodeMatrix&) const = default;
};

// The reusable scratch of skinning. Its contents describe the last model and pose processed; only the
// referenced-vertex flags carry over, keyed by the model's address and vertex count (models live for the
// mission run, so an address is never reused for another model while the flags are kept).
class HmdPoseWorkspace {
public:
    std::vector<HmdNodeMatrix> nodeMatrices;     // one per part of the last model
    double groundOffset = 0.0;                   // the largest model-space y of a used vertex, 0 when none
    std::vector<std::uint8_t> resolvedParts;     // 1 once the part's matrix is computed in this call
    std::vector<std::uint8_t> referencedVertices; // 1 when some triangle uses the vertex
    const game::HmdModel* referencedModel = nullptr;
};

// The slot's own part matrices pose a model of this many parts: at most 15 parts, all of them covered.
bool usesPoseBlock(const game::HmdModel& model, const game::MissionObjectSlot& slot) noexcept;

// A pose-block matrix as the GTE record it came from.
math::GteMatrix poseBlockMatrix(const game::ActorPartPose& pose) noexcept;

// Fills the workspace's node matrices, referenced-vertex flags and ground offset for the pose (null: every part
// at its rest transform), and, when `modelVertices` is given, replaces its contents by every vertex in model
// space. A part takes the primary frame's key when that frame has one for it, else the secondary's, else the
// inverse of its rest transform. Throws cx::core::Error (InvalidData) "Unresolvable HMD hierarchy" when some
// parts can never be reached from a root; the workspace is then partly filled and still fit for the next call.
HmdPoseWorkspace& computeHmdNodeMatrices(const game::HmdModel& model, const HmdPoseFrames* pose,
                                         HmdPoseWorkspace& workspace,
                                         std::vector<math::PrecisePoint>* modelVertices = nullptr);

// Replaces `vertices` by the world position of every vertex and, when given, `normals` by one unit world
// normal per vertex ((0, 0, 0) when the model has none for it or it degenerates). Returns the workspace when
// its node matrices were computed for this model and pose, null when the slot's pose block was used (the
// pose and the workspace are then not touched). Throws what computeHmdNodeMatrices throws.
const HmdPoseWorkspace* skinHmdModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                                     const HmdPoseFrames* pose, HmdPoseWorkspace& workspace,
                                     std::vector<math::PrecisePoint>& vertices,
                                     std::vector<math::PrecisePoint>* normals);

} // namespace cx::platform
