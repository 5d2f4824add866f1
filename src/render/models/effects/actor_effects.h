#pragma once

// The model drawing's ground shadows, thermal silhouettes and glass shards behind one object: it owns the
// actors' shadow records and the shards in flight for a mission run and answers the gameplay loop's hooks for
// them, so that the program's model drawing holds one member and forwards.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/models/effects/actor_shadow_cache.h"
#include "render/models/effects/glass_shards.h"
#include "render/models/model_pose_records.h"
#include "render/models/optic_silhouette_list.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::game {
class GameplaySession;
struct GmdModel;
struct HmdModel;
} // namespace cx::game

namespace cx::platform {

struct RenderSnapshot;
struct WorldFrameStats;
class WorldPacketStore;

class ActorEffects {
public:
    using Table = std::span<PacketTag, kOrderingTableEntries>;

    // Hooks of the gameplay loop.

    // Before the model passes of a presented frame of guest frame `guestFrame`.
    void frameBegun(std::uint64_t guestFrame) { shadows_.beginFrame(guestFrame); }
    // Guest steps ran: the objects the guest hid since shatter, then every shard ages by the steps.
    void stepsCompleted(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                        std::uint32_t steps);
    void roomChanged() noexcept { shadows_.invalidateGeometry(); }
    // The session's state was replaced: the records and shards go, the hidden objects are taken as they are.
    void resynchronised(const game::GameplaySession& session);

    std::span<const GlassShard> glassShards() const noexcept { return shards_.shards(); }

    // Drawing.

    void buildActorShadowMesh(const game::HmdModel& model, std::span<const math::PrecisePoint> bodyVertices,
                              const HeldWeaponPose* weapon, WorldPacketStore& store);
    void drawActorGroundShadow(const game::GameplaySession& session, const game::HmdModel& model,
                               const math::GteMatrix& actorPlacement,
                               std::span<const math::PrecisePoint> casterVertices,
                               std::span<const std::array<std::uint64_t, 3>> casterTriangles,
                               const game::GmdModel* weaponMesh, const math::PrecisePoint& actorPosition,
                               std::uint64_t actorKey, std::uint64_t guestFrame, double alpha,
                               const math::GteMatrix& camera, Table table, WorldPacketStore& store,
                               WorldFrameStats& stats);
    void drawHmdOpticSilhouette(const game::HmdModel& model, std::span<const math::PrecisePoint> vertices,
                                OpticSilhouetteKind kind, const math::GteMatrix& camera, Table table,
                                WorldPacketStore& store, WorldFrameStats& stats, OpticSilhouetteList* list,
                                bool emit);
    void drawObjectOpticSilhouette(const game::GmdModel& model, const math::GteMatrix& placement,
                                   OpticSilhouetteKind kind, const math::GteMatrix& camera, Table table,
                                   WorldPacketStore& store, WorldFrameStats& stats, OpticSilhouetteList* list,
                                   bool emit);
    void drawOpticSilhouetteList(const OpticSilhouetteList& list, OpticSilhouetteKind kind,
                                 std::uint32_t place, Table table, WorldPacketStore& store,
                                 WorldFrameStats& stats);
    // Into "Object triangles".
    void drawGlassShards(double alpha, const math::GteMatrix& camera, Table table, WorldPacketStore& store,
                         WorldFrameStats& stats);

    const ActorShadowCache& shadowCache() const noexcept { return shadows_; }

private:
    ActorShadowCache shadows_;
    GlassShardSystem shards_;
};

} // namespace cx::platform
