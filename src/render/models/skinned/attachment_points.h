#pragma once

// Points on posed bodies: where a held weapon sits and where its shots leave, where a character's head or
// chest is for the target lock, and which vertices the guest marks red. A node is found by name, its
// transform taken from the slot's pose block or computed for the animation pose, and the point derived from
// the node, the vertices bound to it or the bounds of the attached model. Every missing input (an unknown
// id, an index out of range, a model that is not an HMD, a missing node, a node without vertices) gives an
// empty answer. Main thread, except collectGuestVertexMarks, which any thread may call.

#include "math/gte_matrix.h"
#include "render/models/guest_vertex_marks.h"
#include "render/models/skinned/hmd_skinning.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cx::game {
class GameplaySession;
class LegacyNativeMissionBridge;
} // namespace cx::game

namespace cx::platform {

struct RenderSnapshot;

// The first part, in part order, whose name begins with `name` (and is at least as long).
std::optional<std::size_t> findModelNode(const game::HmdModel& model, std::string_view name) noexcept;

// The world transform of the named node: the slot's pose-block matrix when the block poses the model, else
// the placement composed with the node's matrix for the pose (from `computed` when it holds this model and
// pose, as skinHmdModel returns it), its terms saturated to 16 bits and its translation to 32, y stored
// negated as every pose keeps it.
std::optional<math::GteMatrix> findModelNodeTransform(const game::HmdModel& model,
                                                      const game::MissionObjectSlot& slot,
                                                      const HmdPoseFrames* pose, HmdPoseWorkspace& workspace,
                                                      std::string_view name, const HmdPoseWorkspace* computed);

// The world centre of the box around the vertices bound to the named node.
std::optional<math::PrecisePoint> findModelNodeCentre(const game::HmdModel& model,
                                                      const game::MissionObjectSlot& slot,
                                                      const HmdPoseFrames* pose, HmdPoseWorkspace& workspace,
                                                      std::string_view name);

// An actor's pose: the catalogue's choice for its runtime state's animation key and counters, phased by
// 7 x its index unless the guest poses it. None when the object has no active runtime state.
std::optional<game::ActorPose> actorPoseOf(const game::GameplaySession& session,
                                           const game::ActorAnimationCatalog& catalogue,
                                           const game::MissionObjectSlot& slot, std::size_t objectIndex);
// The player's pose from the session's animation request and the body's counters.
game::ActorPose playerPoseOf(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue);

// Where a lockable target is aimed at: the centre of its "Head" (or "Chest") node, posed as an actor or, with
// no runtime state, by the idle clip phased by its slot index; else the centre of its model's bounds.
std::optional<math::PrecisePoint> computeTargetAimPoint(const game::GameplaySession& session,
                                                        const game::ActorAnimationCatalog& catalogue,
                                                        std::uint64_t tick,
                                                        std::span<const game::MissionObjectSlot> slots,
                                                        std::size_t slotIndex, bool head,
                                                        HmdPoseWorkspace& workspace);

// Where the weapon of `weaponSlot` held in the right hand fires from: the weapon model's bounds at the hand
// (centre x, largest y, centre z), or 64 units along the hand's own y axis. Uses a workspace of its thread.
std::optional<math::PrecisePoint> computeRightHandMuzzlePoint(const game::GameplaySession& session,
                                                              const game::HmdModel& model,
                                                              const game::MissionObjectSlot& slot,
                                                              const HmdPoseFrames* pose, std::uint32_t weaponSlot);

// The player's slot as the snapshot captured it, or a default slot at the snapshot's position and heading.
game::MissionObjectSlot playerPoseFromSnapshot(const RenderSnapshot& snapshot) noexcept;

// The same from the session: its player slot, or a default slot at the body's position and heading.
game::MissionObjectSlot playerPoseFromSession(const game::GameplaySession& session);

// A rotation about y by `heading` (4096 per turn, any whole number) placed at `position` (translation y
// negated; an axis that is not finite gives 0, one beyond 32 bits is held to them).
math::GteMatrix makeYawMatrix(const math::PrecisePoint& position, std::int32_t heading) noexcept;

// The muzzle of an actor with an active runtime state and an HMD model.
std::optional<math::PrecisePoint> computeActorMuzzlePoint(const game::GameplaySession& session,
                                                          const game::ActorAnimationCatalog& catalogue,
                                                          const game::MissionObjectSlot& slot,
                                                          std::size_t objectIndex, std::uint32_t weaponSlot);

// The muzzle of the shooter of a guest id: the player's (with `weaponSlot`) when the id is the snapshot's
// player (bit 15 clear) or a slot of class 0, an actor's (with its own weapon) otherwise.
std::optional<math::PrecisePoint> findShooterMuzzlePoint(const game::GameplaySession& session,
                                                         const game::ActorAnimationCatalog& catalogue,
                                                         const RenderSnapshot* snapshot, std::int32_t shooterId,
                                                         std::uint32_t weaponSlot);

// The world origin of the object of a guest id (the player's when its slot has class 0).
std::optional<math::PrecisePoint> findObjectPlacementPoint(const game::GameplaySession& session,
                                                           const RenderSnapshot* snapshot, std::int32_t objectId);

// Up to 10 vertices of the object that the current guest frame marks, each inside the model and once, from
// the frame the bridge's slot rule gives the calling thread (held while its step runs, else published), kept
// by its counted reference while read. Empty for a flat-shaded model, an id with bit 15 set, no frame, or an
// object record that is absent, not present or not the object's own.
GuestVertexMarks collectGuestVertexMarks(const game::LegacyNativeMissionBridge& bridge, std::uint16_t objectId,
                                         const game::HmdModel& model);
// The same through the session's bridge; empty without one.
GuestVertexMarks collectGuestVertexMarks(const game::GameplaySession& session, std::uint16_t objectId,
                                         const game::HmdModel& model);

} // namespace cx::platform
