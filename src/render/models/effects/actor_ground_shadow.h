#pragma once

// Every drawn actor and the player get a dark silhouette on the ground under them: the skinned body with the
// weapon in its hand is projected along the local light onto the tracked ground plane and drawn as flat grey
// semi-transparent triangles into the shadow ordering table, which the frame renderer subtracts from the
// scene behind a stencil that darkens each pixel once. The ground and the light are sampled once per guest
// frame and actor (ActorShadowCache); frames between guest steps blend the stored previous and current
// values. Main thread, inside the world build; the caster arrays are the store's model scratch, so nothing
// allocates once they have grown.

#include "game/session/gameplay_session.h"
#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/models/model_pose_records.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::game {
struct GmdModel;
struct HmdModel;
} // namespace cx::game

namespace cx::platform {

class ActorShadowCache;
class WorldPacketStore;
struct WorldFrameStats;

inline constexpr double kShadowGroundReach = 1200.0; // the floor must lie within this height of the actor
inline constexpr double kShadowScreenBound = 8192.0; // each projected half-float x and y within +-this
inline constexpr float kShadowMinimumDoubledArea = 0.35f;

// The grey of every triangle of a shadow cast with light `strength`: lround(strength * 58 + 18), held to
// 20..44.
std::uint8_t shadowGrey(double strength) noexcept;

// Both half floats of a screen xy word are finite and within +-8192.
bool isShadowScreenPointUsable(std::uint32_t xy) noexcept;

// Fills the store's caster vertex and caster triangle arrays: the skinned body vertices in model order and
// the model's triangles, then the weapon's vertices placed by its transform and its drawn faces whose indices
// lie inside its vertex table. Both stay empty when the skinned vertices do not match the model.
void buildActorShadowMesh(const game::HmdModel& model, std::span<const math::PrecisePoint> bodyVertices,
                          const HeldWeaponPose* weapon, WorldPacketStore& store);

// What every triangle of one shadow shares.
struct ShadowEmission {
    const math::GteMatrix& camera;
    WorldPacketStore& store;
    std::uint8_t grey;
    std::span<PacketTag, kOrderingTableEntries> table;
    WorldFrameStats& stats;
};

// Projects one shadow triangle (either winding) and links it into "Dynamic actor shadows" at its depth. A
// triangle with a corner nearer than the near distance, beyond the GTE's 16-bit range, projected to depth 0,
// off the usable screen or of (nearly) no area is dropped and counted as rejected: shadows never go through
// the near-plane clipping.
void emitShadowTriangle(const std::array<math::PrecisePoint, 3>& points, const ShadowEmission& emission);

// The floor that shadows fall on: the session's rooms, or a test's surface.
class ShadowFloor {
public:
    virtual ~ShadowFloor() = default;
    // The floor under (x, z) nearest the reference height; its room is not below roomCount() when none.
    virtual game::FloorHit findFloor(double x, double z, double reference) const = 0;
    virtual std::size_t roomCount() const = 0;
};

// The session's floor: GameplaySession::findFloor over the mission's rooms.
class SessionShadowFloor final : public ShadowFloor {
public:
    explicit SessionShadowFloor(const game::GameplaySession& session)
        : session_(session) {}
    game::FloorHit findFloor(double x, double z, double reference) const override;
    std::size_t roomCount() const override;

private:
    const game::GameplaySession& session_;
};

// Updates the actor's shadow record (once per guest frame: the floor under `actorPosition`, the ground track,
// the light at the body's mid-height) and emits its triangles for this presented frame, the plane and light
// blended by `alpha`. `actorKey` is the object index, or kPlayerShadowKey for the player. Every rejection
// ends the call quietly; a packet store fault throws.
void drawActorGroundShadow(const ShadowFloor& floor, const game::HmdModel& model,
                           const math::GteMatrix& actorPlacement,
                           std::span<const math::PrecisePoint> casterVertices,
                           std::span<const std::array<std::uint64_t, 3>> casterTriangles,
                           const game::GmdModel* weaponMesh, const math::PrecisePoint& actorPosition,
                           std::uint64_t actorKey, std::uint64_t guestFrame, double alpha,
                           ActorShadowCache& cache, const math::GteMatrix& camera,
                           std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                           WorldFrameStats& stats);

} // namespace cx::platform
