#pragma once

// The casters of the object shadows: up to 12 static props and terrain chunks near the player and the view,
// their triangles in camera space and a light frame each from the native lights, left in the packet store's
// object-shadow state for the platform's object-shadow drawing. The pass works only while the platform's
// object-shadow switch is on; otherwise it returns at once and changes nothing.

#include "game/session/world/world_geometry.h"
#include "math/gte_matrix.h"

#include <optional>
#include <span>
#include <vector>

namespace cx::game {
class GameplaySession;
struct EmdSection;
struct MissionModelEntry;
struct ObjectLightCandidate;
} // namespace cx::game

namespace cx::platform {

struct ObjectShadowCandidate;
struct RenderSnapshot;
class WorldPacketStore;

// Every extent of the box finite, positive and at least max(ratio x the largest extent, minimum): a box flat
// in one direction casts no useful shadow.
bool isUsableCasterBox(const game::Box16& box, double minimum, double ratio) noexcept;

struct CasterSphere {
    math::PrecisePoint centre;
    double radius = 0.0;
};

// The sphere around the box placed by `placement` (its centre moved by the placement, its radius the farthest
// placed corner), or none when it is not finite or has no size.
std::optional<CasterSphere> casterBoundingSphere(const game::Box16& box,
                                                 const math::GteMatrix& placement) noexcept;

// The box grown by `pad` on every side, rounded outwards and held to 16 bits.
game::Box16 padCasterBox(const game::Box16& box, double pad) noexcept;

// The world corners of the model's casting triangles under the placement (meshes: drawn faces; EMD models:
// every polygon, quads as (0, 1, 2) and (1, 3, 2)), appended three per triangle; the count of triangles. A
// polygon with an index outside its vertex table is left out.
std::size_t collectObjectCasterTriangles(const game::MissionModelEntry& model,
                                         const math::GteMatrix& placement,
                                         std::vector<math::PrecisePoint>& points);
// The same for a room's chunk, whose vertices are world points already.
std::size_t collectChunkCasterTriangles(const game::EmdSection& chunk,
                                        std::vector<math::PrecisePoint>& points);

// How far a candidate stands, relative to its size: squared distance over squared radius, times 0.8 for a
// caster of the previous frame so that the choice holds steady.
double shadowCandidateScore(const ObjectShadowCandidate& candidate,
                            std::span<const std::uint64_t> previousKeys) noexcept;

// Chooses this frame's casters into store.objectShadowState (see the file comment) and logs the choice once
// per room change as "Object shadows: room=... ". Throws cx::core::Error InvalidArgument "Degenerate camera
// vector" for a light frame or camera that cannot be built.
void drawObjectShadows(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                       std::span<const game::ObjectLightCandidate> objectCandidates,
                       const math::GteMatrix& camera, WorldPacketStore& store);

// Hands the chosen casters to the platform's object-shadow drawing (which draws nothing while the switch is
// off); the frame renderer calls it where the shadow mask is drawn.
void submitObjectShadows(const WorldPacketStore& store, std::int32_t projectionDistance);

} // namespace cx::platform
