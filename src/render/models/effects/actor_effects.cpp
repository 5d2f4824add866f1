/*
 * Keeps the effect state that must outlive a single frame, the actors' shadow records and the
 * flying glass shards, and passes it to the free functions that do the drawing. The gameplay hooks
 * advance or reset that state between frames. Drawing a ground shadow also updates its actor's
 * record, while drawing shards only reads them and the silhouette calls use neither member. For
 * each actor the shadow mesh is built first, since it fills the caster arrays in the store that
 * the ground shadow is then drawn from.
 */
#include "render/models/effects/actor_effects.h"

#include "render/models/effects/actor_ground_shadow.h"
#include "render/models/effects/optic_silhouettes.h"
#include "render/world/submit/world_packet_store.h"

namespace cx::platform {

void ActorEffects::stepsCompleted(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                                  std::uint32_t steps) {
    // The guest's no-shatter flag is not among what the snapshot captures: every hidden glass shatters.
    shards_.update(session, snapshot, false);
    // Ageing comes after the update, so shards from glass found hidden just now age by the full
    // number of steps too.
    shards_.age(steps);
}

void ActorEffects::resynchronised(const game::GameplaySession& session) {
    // Frames blend each record's previous ground and light toward the current ones; records kept
    // across a replaced session would blend from places in the old one.
    shadows_.clear();
    shards_.resetTracking(session);
}

void ActorEffects::buildActorShadowMesh(const game::HmdModel& model,
                                        std::span<const math::PrecisePoint> bodyVertices,
                                        const HeldWeaponPose* weapon, WorldPacketStore& store) {
    // The qualifier is required: unqualified, the name would find this method and call itself
    // without end. Each call empties the store's caster arrays before refilling them, so an
    // actor's shadow has to be drawn before the next actor's mesh is built.
    platform::buildActorShadowMesh(model, bodyVertices, weapon, store);
}

void ActorEffects::drawActorGroundShadow(
    const game::GameplaySession& session, const game::HmdModel& model, const math::GteMatrix& actorPlacement,
    std::span<const math::PrecisePoint> casterVertices,
    std::span<const std::array<std::uint64_t, 3>> casterTriangles, const game::GmdModel* weaponMesh,
    const math::PrecisePoint& actorPosition, std::uint64_t actorKey, std::uint64_t guestFrame, double alpha,
    const math::GteMatrix& camera, Table table, WorldPacketStore& store, WorldFrameStats& stats) {
    // The floor adapter is a temporary that refers to the session and lives only for this call.
    // Ground and light are sampled once per actor and guest frame: with alpha 0.25 and then 0.75
    // in guest frame 100, the second draw reuses the valid record and only blends further.
    platform::drawActorGroundShadow(SessionShadowFloor(session), model, actorPlacement, casterVertices,
                                    casterTriangles, weaponMesh, actorPosition, actorKey, guestFrame, alpha,
                                    shadows_, camera, table, store, stats);
}

void ActorEffects::drawHmdOpticSilhouette(const game::HmdModel& model,
                                          std::span<const math::PrecisePoint> vertices,
                                          OpticSilhouetteKind kind, const math::GteMatrix& camera,
                                          Table table, WorldPacketStore& store, WorldFrameStats& stats,
                                          OpticSilhouetteList* list, bool emit) {
    platform::drawHmdOpticSilhouette(model, vertices, kind, camera, table, store, stats, list, emit);
}

void ActorEffects::drawObjectOpticSilhouette(const game::GmdModel& model, const math::GteMatrix& placement,
                                             OpticSilhouetteKind kind, const math::GteMatrix& camera,
                                             Table table, WorldPacketStore& store, WorldFrameStats& stats,
                                             OpticSilhouetteList* list, bool emit) {
    platform::drawObjectOpticSilhouette(model, placement, kind, camera, table, store, stats, list, emit);
}

void ActorEffects::drawOpticSilhouetteList(const OpticSilhouetteList& list, OpticSilhouetteKind kind,
                                           std::uint32_t place, Table table, WorldPacketStore& store,
                                           WorldFrameStats& stats) {
    platform::drawOpticSilhouetteList(list, kind, place, table, store, stats);
}

void ActorEffects::drawGlassShards(double alpha, const math::GteMatrix& camera, Table table,
                                   WorldPacketStore& store, WorldFrameStats& stats) {
    // Alpha places the shards between guest steps without ageing them, so several presented frames
    // can draw the same shards.
    platform::drawGlassShards(shards_.shards(), alpha, camera, table, store.objectTriangles, stats);
}

} // namespace cx::platform
