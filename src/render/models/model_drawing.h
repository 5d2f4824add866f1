#pragma once

// The one door through which the world build reaches the model and effect drawing: characters, objects, held
// weapons, ground shadows, thermal silhouettes, fire and flame volumes, glass shards and the combat effects,
// and the questions the world passes ask about posed models (node transforms, muzzle and aim points, ground
// colours, fire sources).
//
// An implementation owns the drawing's state for one mission run: the skinning workspace, the actors' shadow
// records, the fire emitters, the flying glass shards, the SPFX animation slots and the combat effects'
// reusable particles. The gameplay loop keeps one ModelDrawing per mission and calls its hooks; the world
// build passes it to its passes, which therefore never hand that state through themselves.
//
// Every drawing operation runs on the main thread inside the world build, emits only into the packet store's
// buffers that the build reserved ("Object triangles" and "Object quads" for models and shards, the effect
// buffers for effects), links its packets into the ordering table it is given, reports each packet through
// WorldFrameStats::recordPrimitive and counts each primitive it drops as rejected. Failures are
// cx::core::Error and propagate to the frame renderer's caller.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/models/fire_records.h"
#include "render/models/glass_shard.h"
#include "render/models/model_pose_records.h"
#include "render/models/optic_silhouette_list.h"
#include "render/models/screen_quad_pair.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct GR_VolumetricEffect;

namespace cx::game {
class ActorAnimationCatalog;
class CombatEffectTextures;
class GameplaySession;
class MissionTextureResidency;
struct ActorPose;
struct EmdModel;
struct GmdModel;
struct GuestEffectRecord;
struct HmdModel;
struct LegacyEffectLine;
struct LegacyEffectShape;
struct LegacyFireEvent;
struct LegacyGuestSpriteRecord;
struct LegacyWeaponEvent;
struct LegacyWorldQuad;
struct MissionObjectSlot;
struct ShotEvent;
struct SpfxFrameSet;
} // namespace cx::game

namespace cx::platform {

struct CameraPose;
struct RenderSnapshot;
struct WorldFrameStats;
class WorldPacketStore;
// The drawing's state for a mission run, which an implementation owns one of each and nothing outside it
// reads: the skinning workspace, the actors' shadow records, the fire emitters, the shards in flight and the
// combat effects' state (SPFX animation slots and reusable particles). skinHmdModel hands out the workspace,
// opaque, as the proof that node matrices were computed for a model and pose, and findModelNodeTransform
// takes it back to reuse them.
class HmdPoseWorkspace;
class ActorShadowCache;
class FireEmitterSet;
class GlassShardSystem;
struct CombatEffectState;
// The object model pass's per-object cache of ground colours; the world build owns it.
class ObjectGroundColourCache;

// One of the world build's ordering tables: drawn from its last entry.
using OrderingTableSpan = std::span<PacketTag, kOrderingTableEntries>;

class ModelDrawing {
public:
    virtual ~ModelDrawing() = default;

    // Hooks of the gameplay loop.

    // A presented frame begins, showing the given guest frame: actor shadow records not used within the last
    // 40 frames are dropped, and all of them when the number went back (restored guest state).
    virtual void frameBegun(std::uint64_t guestFrame) = 0;
    // The guest advanced `steps` steps, the last of which the snapshot captured: fire emitters advance once
    // per step, and objects that vanished shatter into glass shards.
    virtual void stepsCompleted(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                                std::uint32_t steps) = 0;
    // The player's room changed. Shadow records keep their tracking; the next frame draws as without the
    // call.
    virtual void roomChanged() = 0;
    // The session's state was replaced (restore, quick load, restart): everything carried between frames is
    // dropped and rebuilt from the session as it now is.
    virtual void resynchronised(const game::GameplaySession& session) = 0;

    // State that other passes read.

    // The flying shards, oldest first; the scene residency keeps their pages resident. Valid until the next
    // hook call.
    virtual std::span<const GlassShard> glassShards() const = 0;
    // The two particles of the fire emitter of an object, or none when the object has no active emitter.
    virtual std::span<const CfireParticle> activeFireEmitterParticles(std::size_t objectIndex) const = 0;

    // Model drawing.

    // An EMD model at the slot's placement; a texture bank of 0 selects bank 0 of the remap tables, anything
    // else bank 1. Throws cx::core::Error Unsupported "EMD texture selector has ambiguous source-page
    // ownership".
    virtual void drawEmdModel(const game::EmdModel& model, const game::MissionObjectSlot& slot,
                              std::uint32_t textureBank, const math::GteMatrix& camera,
                              OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                              bool unlit, bool semiTransparent) = 0;
    // One GMD/TMD mesh instance; light kinds 2 to 6 add their glow or flame sprites.
    virtual void drawObjectModel(const game::GmdModel& model, const game::MissionObjectSlot& slot,
                                 std::uint8_t lightKind, std::uint32_t textureBank,
                                 const CameraPose& cameraPose, const math::GteMatrix& camera,
                                 OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                                 ModelColour colour, bool semiTransparent) = 0;
    // A held weapon at its placement, in the colour of the actor slot's ambient terms.
    virtual void drawObjectModelDefaultPose(const HeldWeaponPose& weapon,
                                            const game::MissionObjectSlot& actorSlot,
                                            const CameraPose& cameraPose, const math::GteMatrix& camera,
                                            OrderingTableSpan table, WorldPacketStore& store,
                                            WorldFrameStats& stats, bool semiTransparent) = 0;
    // World-space vertices (and unit normals when asked) of an HMD model in a pose (none: the rest pose),
    // replacing the vectors' contents. Returns the workspace whose node matrices now hold that pose, or null
    // when the slot's own pose block was used instead.
    virtual const HmdPoseWorkspace* skinHmdModel(const game::HmdModel& model,
                                                 const game::MissionObjectSlot& slot,
                                                 const game::ActorPose* pose,
                                                 std::vector<math::PrecisePoint>& vertices,
                                                 std::vector<math::PrecisePoint>* normals) = 0;
    // A skinned actor. `colourOverride` is 0xAABBGGRR: a non-zero AA puts (RR, GG, BB) in place of the slot's
    // own colour. Empty vertices make the call skin the model first, into the store's model scratch.
    virtual void drawSkinnedActorModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                                       const game::ActorPose* pose, std::uint32_t textureBank,
                                       const math::GteMatrix& camera, OrderingTableSpan table,
                                       WorldPacketStore& store, WorldFrameStats& stats,
                                       std::uint32_t colourOverride,
                                       std::span<const math::PrecisePoint> vertices,
                                       std::span<const math::PrecisePoint> normals, bool semiTransparent,
                                       const GuestVertexMarks* marks) = 0;
    // The world transform of the first node whose name begins with `nodeName` ("RightHan", "Head", "Chest"),
    // reusing `nodeMatrices` from skinHmdModel of the same model and pose when given.
    virtual std::optional<math::GteMatrix> findModelNodeTransform(const game::HmdModel& model,
                                                                  const game::MissionObjectSlot& slot,
                                                                  const game::ActorPose* pose,
                                                                  std::string_view nodeName,
                                                                  const HmdPoseWorkspace* nodeMatrices) = 0;

    // Ground shadows.

    // Gathers an actor's shadow-casting mesh (body and held weapon) into the store's model scratch.
    virtual void buildActorShadowMesh(const game::HmdModel& model,
                                      std::span<const math::PrecisePoint> bodyVertices,
                                      const HeldWeaponPose* weapon, WorldPacketStore& store) = 0;
    // An actor's ground shadow into "Dynamic actor shadows". `actorKey` is the object index, or
    // kPlayerShadowKey.
    virtual void drawActorGroundShadow(const game::GameplaySession& session, const game::HmdModel& model,
                                       const math::GteMatrix& actorPlacement,
                                       std::span<const math::PrecisePoint> casterVertices,
                                       std::span<const std::array<std::uint64_t, 3>> casterTriangles,
                                       const game::GmdModel* weaponMesh,
                                       const math::PrecisePoint& actorPosition, std::uint64_t actorKey,
                                       std::uint64_t guestFrame, double alpha, const math::GteMatrix& camera,
                                       OrderingTableSpan table, WorldPacketStore& store,
                                       WorldFrameStats& stats) = 0;

    // Thermal silhouettes: the front-facing triangles inside the guard band, recorded into `list` when one is
    // given and emitted when `emit` is set.
    virtual void drawHmdOpticSilhouette(const game::HmdModel& model,
                                        std::span<const math::PrecisePoint> vertices,
                                        OpticSilhouetteKind kind, const math::GteMatrix& camera,
                                        OrderingTableSpan table, WorldPacketStore& store,
                                        WorldFrameStats& stats, OpticSilhouetteList* list, bool emit) = 0;
    virtual void drawObjectOpticSilhouette(const game::GmdModel& model, const math::GteMatrix& placement,
                                           OpticSilhouetteKind kind, const math::GteMatrix& camera,
                                           OrderingTableSpan table, WorldPacketStore& store,
                                           WorldFrameStats& stats, OpticSilhouetteList* list, bool emit) = 0;
    // A recorded list again as a trail in the kind's colour, `place` (0, 1, 2) moving it behind newer trails.
    virtual void drawOpticSilhouetteList(const OpticSilhouetteList& list, OpticSilhouetteKind kind,
                                         std::uint32_t place, OrderingTableSpan table,
                                         WorldPacketStore& store, WorldFrameStats& stats) = 0;

    // Fire, flames, shards and combat effects.

    // The particles of one CFIRE emitter from the frames of `frames`; without a volume list the store's flame
    // sprites take the flame volumes.
    virtual void drawFireEmitterFlames(const game::SpfxFrameSet& frames,
                                       std::span<const CfireParticle> particles,
                                       const game::MissionTextureResidency& residency,
                                       const CameraPose& cameraPose, const math::GteMatrix& camera,
                                       OrderingTableSpan table, WorldPacketStore& store,
                                       WorldFrameStats& stats, double intensity,
                                       std::vector<GR_VolumetricEffect>* volumeList) = 0;
    // A guest flame sprite as a flame volume while volumetric effects are on. 1 tells the caller to leave out
    // the sprite it would otherwise draw; 0 that nothing was considered, and 2 that a full volume list
    // dropped the volume, when the sprite is drawn as on 0. `variant` negative: by family.
    virtual std::uint8_t drawGuestFlameSprite(const game::LegacyGuestSpriteRecord& sprite,
                                              const math::PrecisePoint& centre,
                                              const math::PrecisePoint& extents, const CameraPose& cameraPose,
                                              std::vector<GR_VolumetricEffect>& volumeList,
                                              std::int32_t variant, const GlowTint& tint,
                                              const FlameScales& scales, const math::PrecisePoint* anchor,
                                              std::uint32_t flags) = 0;
    // The flying glass shards, blended by `alpha` between guest steps.
    virtual void drawGlassShards(double alpha, const math::GteMatrix& camera, OrderingTableSpan table,
                                 WorldPacketStore& store, WorldFrameStats& stats) = 0;
    // Muzzle flashes, impacts, tracers, SPFX animations, explosions and the flamethrower's ribbons of one
    // frame; `frameSeconds` is the presented time since the previous frame, which ages the decals.
    virtual void drawCombatEffects(const game::GameplaySession& session, std::uint64_t renderTick,
                                   double frameSeconds,
                                   std::span<const game::LegacyWeaponEvent> weaponEvents,
                                   std::span<const game::LegacyFireEvent> fireEvents,
                                   std::span<const game::ShotEvent> recentShotEvents,
                                   std::span<const game::LegacyWorldQuad> spfxRecords,
                                   std::span<const game::LegacyEffectLine> effectLines,
                                   std::span<const game::LegacyEffectShape> guestEffectItems,
                                   const game::MissionTextureResidency& residency,
                                   const game::CombatEffectTextures& combatTextures,
                                   const game::ActorAnimationCatalog& catalogue,
                                   const RenderSnapshot& snapshot, const math::GteMatrix& camera,
                                   OrderingTableSpan effectTable, OrderingTableSpan flameTable,
                                   WorldPacketStore& store, WorldFrameStats& stats) = 0;

    // Queries.

    // Up to 10 vertices of the object that the published guest frame marks red.
    virtual GuestVertexMarks collectGuestVertexMarks(const game::GameplaySession& session,
                                                     std::uint16_t objectId, const game::HmdModel& model) = 0;
    // An object's ambient colour from the retail world vertex colours under it, `fallback` when none is
    // found.
    virtual ModelColour computeObjectGroundColour(const game::GameplaySession& session,
                                                  const RenderSnapshot& snapshot, std::size_t objectIndex,
                                                  const game::MissionObjectSlot& slot, ModelColour fallback,
                                                  ObjectGroundColourCache& cache) = 0;
    // The slot's class is 99 and its model is "KEYCARD.GMD".
    virtual bool isKeycardPickup(const game::MissionObjectSlot& slot, std::string_view modelName) const = 0;
    // The SPFX frame family of a visible fire object that the native fire drawing draws, or null.
    virtual const game::SpfxFrameSet* activeFireObjectModel(const game::GameplaySession& session,
                                                            std::size_t objectIndex) const = 0;
    // The authored fire a guest fire effect belongs to.
    virtual AuthoredFireObject resolveFireSourcePoints(const game::GameplaySession& session,
                                                       const game::GuestEffectRecord& item,
                                                       std::span<const game::GuestEffectRecord> items) = 0;
    // The tint of a glow in `base` under `light`; a black light is first replaced by (128, 128, 128), which
    // is written back.
    virtual GlowTint computeGlowTint(ModelColour base, ModelColour& light) const = 0;
    virtual ScreenQuadPair unprojectScreenQuadPair(const ScreenRect& first, const ScreenRect& second,
                                                   const math::PrecisePoint& firstPoint,
                                                   const math::PrecisePoint& secondPoint,
                                                   const ScreenQuadView& view) const = 0;
    // The player's slot with its pose block, or a default slot at the snapshot's position and heading.
    virtual game::MissionObjectSlot playerPoseFromSnapshot(const RenderSnapshot& snapshot) const = 0;
    virtual std::optional<math::PrecisePoint>
    computeRightHandMuzzlePoint(const game::GameplaySession& session, const game::HmdModel& model,
                                const game::MissionObjectSlot& slot, const game::ActorPose* pose,
                                std::uint32_t weaponSlot) = 0;
    virtual std::optional<math::PrecisePoint>
    computeActorMuzzlePoint(const game::GameplaySession& session,
                            const game::ActorAnimationCatalog& catalogue, const game::MissionObjectSlot& slot,
                            std::size_t objectIndex, std::uint32_t weaponSlot) = 0;
    // `weaponSlot` counts when the shooter is the player.
    virtual std::optional<math::PrecisePoint>
    findShooterMuzzlePoint(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue,
                           const RenderSnapshot* snapshot, std::int32_t shooterId,
                           std::uint32_t weaponSlot) = 0;
    // Where a lockable target is aimed at: its head when `head` is set, else its chest.
    virtual std::optional<math::PrecisePoint>
    computeTargetAimPoint(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue,
                          std::uint64_t tick, std::span<const game::MissionObjectSlot> slots,
                          std::size_t slotIndex, bool head) = 0;
    // The translation from the nearest flame-ribbon point to the flamethrower actor's muzzle.
    virtual std::optional<math::PrecisePoint>
    collectFlamethrowerSources(const game::GameplaySession& session,
                               const game::ActorAnimationCatalog& catalogue,
                               const RenderSnapshot& snapshot) = 0;
    // The muzzle-flash kind of a weapon slot (0..25): 1 normal, 2 large, anything else none.
    virtual std::uint8_t muzzleFlashKind(std::uint32_t weaponSlot) const = 0;
};

} // namespace cx::platform
