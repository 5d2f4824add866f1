#include "render/models/native/native_model_drawing.h"

#include "render/models/native/combat_fire_drawing.h"
#include "render/effects/combat/combat_effect_renderer.h"
#include "render/effects/combat/combat_sprites.h"
#include "render/effects/combat/flame_ribbons.h"
#include "game/session/objects/mission_object_slot.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/fire/fire_sources.h"
#include "render/models/fire/flame_particles.h"
#include "render/models/fire/flame_volumes.h"
#include "render/models/effects/actor_effects.h"
#include "render/models/mesh/emd_model_drawing.h"
#include "render/models/mesh/glow_tint.h"
#include "render/models/mesh/object_ground_colour.h"
#include "render/models/mesh/object_model_drawing.h"
#include "render/models/mesh/object_queries.h"
#include "render/models/mesh/screen_quad_unprojection.h"
#include "render/models/skinned/attachment_points.h"
#include "render/models/skinned/hmd_skinning.h"
#include "render/models/skinned/skinned_actor_drawing.h"
#include "render/models/stand_in/stand_in_model_drawing.h"
#include "render/textures/residency/mission_texture_residency.h"

namespace cx::platform {

namespace {

using math::GteMatrix;
using math::PrecisePoint;

// Many methods share a name with the free function they call, and the platform:: prefix is what
// reaches that function, since the member hides it. Where the parameters match too, as in
// isKeycardPickup, dropping the prefix would still compile and the method would call itself
// without end. The shared workspace_ also means that one instance must not serve two threads at
// once.
class NativeModelDrawing final : public ModelDrawing {
public:
    // The mask is set here and nowhere else in the class, so a mission with other stored pages
    // needs a new drawing.
    explicit NativeModelDrawing(std::uint32_t vlfPageMask)
        : vlfPageMask_(vlfPageMask) {}

    // Hooks.

    void frameBegun(std::uint64_t guestFrame) override {
        // The emitters and the combat effects have no part in this hook: emitters advance by
        // completed steps, and combat effects are handled in drawCombatEffects.
        standIn_->frameBegun(guestFrame);
        effects_.frameBegun(guestFrame);
    }
    void stepsCompleted(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                        std::uint32_t steps) override {
        // Steps are passed on as a count, and the emitters below turn the same count into single
        // ticks. A call with zero steps ticks nothing but can still build the emitters.
        standIn_->stepsCompleted(session, snapshot, steps);
        effects_.stepsCompleted(session, snapshot, steps);
        // The renderer makes the drawing before the mission's first step without a resynchronisation: the
        // emitters are built from the session then, which is the state they start the mission from.
        if (!fireEmittersBuilt_) {
            fireEmitters_ = FireEmitterSet(session);
            // Without this flag every call would build the set afresh and throw away the progress
            // of the earlier ticks.
            fireEmittersBuilt_ = true;
        }
        // The ticks come after the build, so a first call with steps at 2 builds the set and then
        // ticks it twice. Later calls only tick, one for each step, however many steps fall into
        // one frame.
        for (std::uint32_t step = 0; step < steps; ++step) {
            fireEmitters_.tick();
        }
    }
    void roomChanged() override {
        standIn_->roomChanged();
        effects_.roomChanged();
    }
    // The session may have jumped, so state grown from the earlier steps no longer fits it: the
    // combat effects are reset and the emitters rebuilt rather than ticked forward. Setting the
    // flag keeps the next stepsCompleted from building them a second time; it then ticks on from
    // this state.
    void resynchronised(const game::GameplaySession& session) override {
        combatEffects_.reset();
        standIn_->resynchronised(session);
        effects_.resynchronised(session);
        fireEmitters_ = FireEmitterSet(session);
        fireEmittersBuilt_ = true;
    }

    // The span is a view and owns nothing. Read it before the next hook, which may change the
    // shards behind it.
    std::span<const GlassShard> glassShards() const override { return effects_.glassShards(); }
    // This is also the test activeFireObjectModel uses to decide whether an object burns, so both
    // take the same object index. The span is a view into the emitters, and resynchronised
    // replaces the whole set, so it must not be held across that call.
    std::span<const CfireParticle> activeFireEmitterParticles(std::size_t objectIndex) const override {
        return fireEmitters_.activeParticles(objectIndex);
    }

    // Model drawing.

    void drawEmdModel(const game::EmdModel& model, const game::MissionObjectSlot& slot,
                      std::uint32_t textureBank, const GteMatrix& camera, OrderingTableSpan table,
                      WorldPacketStore& store, WorldFrameStats& stats, bool unlit,
                      bool semiTransparent) override {
        // The stored page mask is the one argument the caller does not supply; the rest is passed
        // through unchanged.
        platform::drawEmdModel(model, slot, textureBank, camera, table, store, stats, unlit, semiTransparent,
                               vlfPageMask_);
    }
    void drawObjectModel(const game::GmdModel& model, const game::MissionObjectSlot& slot,
                         std::uint8_t lightKind, std::uint32_t textureBank, const CameraPose& cameraPose,
                         const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                         WorldFrameStats& stats, ModelColour colour, bool semiTransparent) override {
        platform::drawObjectModel(model, slot, lightKind, textureBank, cameraPose, camera, table, store,
                                  stats, colour, semiTransparent);
    }
    void drawObjectModelDefaultPose(const HeldWeaponPose& weapon, const game::MissionObjectSlot& actorSlot,
                                    const CameraPose& cameraPose, const GteMatrix& camera,
                                    OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                                    bool semiTransparent) override {
        // The weapon record brings its own placement, already under the actor's pose. By default
        // it has present false and a null mesh, so an actor without a drawable weapon is a normal
        // input here.
        platform::drawObjectModelDefaultPose(weapon, actorSlot, cameraPose, camera, table, store, stats,
                                             semiTransparent);
    }
    const HmdPoseWorkspace* skinHmdModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                                         const game::ActorPose* pose, std::vector<PrecisePoint>& vertices,
                                         std::vector<PrecisePoint>* normals) override {
        // The skinned points go into the caller's vectors, while workspace_ is lent as scratch.
        // The returned pointer has the type findModelNodeTransform takes as nodeMatrices, so a
        // later node lookup for the same model can be given it. Use it before another model is
        // skinned, because the workspace is shared.
        return platform::skinHmdModel(model, slot, pose, workspace_, vertices, normals);
    }
    void drawSkinnedActorModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                               const game::ActorPose* pose, std::uint32_t textureBank,
                               const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                               WorldFrameStats& stats, std::uint32_t colourOverride,
                               std::span<const PrecisePoint> vertices, std::span<const PrecisePoint> normals,
                               bool semiTransparent, const GuestVertexMarks* marks) override {
        // This expects the vertices and normals that skinHmdModel produced for the same model,
        // slot and pose, and it is lent the same workspace_. Skin and draw one actor before
        // starting on the next. The marks come from collectGuestVertexMarks and are passed by
        // pointer, as not every actor has them.
        platform::drawSkinnedActorModel(model, slot, pose, textureBank, workspace_, camera, table, store,
                                        stats, colourOverride, vertices, normals, semiTransparent, marks);
    }
    std::optional<GteMatrix> findModelNodeTransform(const game::HmdModel& model,
                                                    const game::MissionObjectSlot& slot,
                                                    const game::ActorPose* pose, std::string_view nodeName,
                                                    const HmdPoseWorkspace* nodeMatrices) override {
        // The result is optional, so a caller has to check it before placing anything at the node.
        // Both the shared scratch and the caller's own node matrices are handed over, and they are
        // separate arguments even when they refer to the same workspace.
        return platform::findModelNodeTransform(model, slot, pose, workspace_, nodeName, nodeMatrices);
    }

    // Ground shadows.

    void buildActorShadowMesh(const game::HmdModel& model, std::span<const PrecisePoint> bodyVertices,
                              const HeldWeaponPose* weapon, WorldPacketStore& store) override {
        effects_.buildActorShadowMesh(model, bodyVertices, weapon, store);
    }
    void drawActorGroundShadow(const game::GameplaySession& session, const game::HmdModel& model,
                               const GteMatrix& actorPlacement, std::span<const PrecisePoint> casterVertices,
                               std::span<const std::array<std::uint64_t, 3>> casterTriangles,
                               const game::GmdModel* weaponMesh, const PrecisePoint& actorPosition,
                               std::uint64_t actorKey, std::uint64_t guestFrame, double alpha,
                               const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                               WorldFrameStats& stats) override {
        // The shadow records live in effects_ and are told apart by actorKey. Actors use their
        // object index and the player uses kPlayerShadowKey, which is all ones,
        // 18446744073709551615, and so far above an object index that the two do not meet. Two
        // casters given one key would share a record.
        effects_.drawActorGroundShadow(session, model, actorPlacement, casterVertices, casterTriangles,
                                       weaponMesh, actorPosition, actorKey, guestFrame, alpha, camera, table,
                                       store, stats);
    }

    // Thermal silhouettes.

    void drawHmdOpticSilhouette(const game::HmdModel& model, std::span<const PrecisePoint> vertices,
                                OpticSilhouetteKind kind, const GteMatrix& camera, OrderingTableSpan table,
                                WorldPacketStore& store, WorldFrameStats& stats, OpticSilhouetteList* list,
                                bool emit) override {
        effects_.drawHmdOpticSilhouette(model, vertices, kind, camera, table, store, stats, list, emit);
    }
    void drawObjectOpticSilhouette(const game::GmdModel& model, const GteMatrix& placement,
                                   OpticSilhouetteKind kind, const GteMatrix& camera, OrderingTableSpan table,
                                   WorldPacketStore& store, WorldFrameStats& stats, OpticSilhouetteList* list,
                                   bool emit) override {
        effects_.drawObjectOpticSilhouette(model, placement, kind, camera, table, store, stats, list, emit);
    }
    // The two silhouette methods above take a list they can write to, and this one takes it as
    // const. Gathering therefore has to come before this call when a list is to be drawn in one
    // go.
    void drawOpticSilhouetteList(const OpticSilhouetteList& list, OpticSilhouetteKind kind,
                                 std::uint32_t place, OrderingTableSpan table, WorldPacketStore& store,
                                 WorldFrameStats& stats) override {
        effects_.drawOpticSilhouetteList(list, kind, place, table, store, stats);
    }

    // Fire, flames, shards and combat effects.

    void drawFireEmitterFlames(const game::SpfxFrameSet& frames, std::span<const CfireParticle> particles,
                               const game::MissionTextureResidency& residency, const CameraPose& cameraPose,
                               const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                               WorldFrameStats& stats, double intensity,
                               std::vector<GR_VolumetricEffect>* volumeList) override {
        // The fire drawing needs only the SPFX atlas out of the residency. The frame set and the
        // particles are of the types that activeFireObjectModel and activeFireEmitterParticles
        // return, and both should come from the same object index.
        platform::drawFireEmitterFlames(frames, particles, residency.spfxAtlas, cameraPose, camera, table,
                                        store, stats, intensity, volumeList);
    }
    std::uint8_t drawGuestFlameSprite(const game::LegacyGuestSpriteRecord& sprite, const PrecisePoint& centre,
                                      const PrecisePoint& extents, const CameraPose& cameraPose,
                                      std::vector<GR_VolumetricEffect>& volumeList, std::int32_t variant,
                                      const GlowTint& tint, const FlameScales& scales,
                                      const PrecisePoint* anchor, std::uint32_t flags) override {
        // No ordering table or packet store is passed here, unlike in the other flame calls. The
        // volume list is the only argument this call can write to.
        return platform::drawGuestFlameSprite(sprite, centre, extents, cameraPose, volumeList, variant, tint,
                                              scales, anchor, flags);
    }
    void drawGlassShards(double alpha, const GteMatrix& camera, OrderingTableSpan table,
                         WorldPacketStore& store, WorldFrameStats& stats) override {
        effects_.drawGlassShards(alpha, camera, table, store, stats);
    }
    void drawCombatEffects(const game::GameplaySession& session, std::uint64_t renderTick, double frameSeconds,
                           std::span<const game::LegacyWeaponEvent> weaponEvents,
                           std::span<const game::LegacyFireEvent> fireEvents,
                           std::span<const game::ShotEvent> recentShotEvents,
                           std::span<const game::LegacyWorldQuad> spfxRecords,
                           std::span<const game::LegacyEffectLine> effectLines,
                           std::span<const game::LegacyEffectShape> guestEffectItems,
                           const game::MissionTextureResidency& residency,
                           const game::CombatEffectTextures& combatTextures,
                           const game::ActorAnimationCatalog& catalogue, const RenderSnapshot& snapshot,
                           const GteMatrix& camera, OrderingTableSpan effectTable,
                           OrderingTableSpan flameTable, WorldPacketStore& store,
                           WorldFrameStats& stats) override {
        // The frame is a local that lives just for this call, so a pass must not keep a reference
        // to it. The initialisers have to follow the order in which CombatEffectFrame declares its
        // members, or the code does not compile. Setting points to this object lets a pass call
        // back, as the player's flamethrower pass does when it asks for the shooter's muzzle
        // point.
        const CombatEffectFrame frame{.session = session,
                                      .renderTick = renderTick,
                                      .frameSeconds = frameSeconds,
                                      .weaponEvents = weaponEvents,
                                      .fireEvents = fireEvents,
                                      .recentShotEvents = recentShotEvents,
                                      .spfxRecords = spfxRecords,
                                      .effectLines = effectLines,
                                      .guestEffectItems = guestEffectItems,
                                      .residency = residency,
                                      .combatTextures = combatTextures,
                                      .catalogue = catalogue,
                                      .snapshot = snapshot,
                                      .camera = camera,
                                      .effectTable = effectTable,
                                      .flameTable = flameTable,
                                      .store = store,
                                      .stats = stats,
                                      .points = *this};
        // combatEffects_ carries the slots and particles from one frame to the next, which is why
        // it is a member and not part of the frame. The fire passes go through combatPasses_ to
        // the drawing held in fire_.
        platform::drawCombatEffects(frame, combatEffects_, combatPasses_);
    }

    // Queries.

    GuestVertexMarks collectGuestVertexMarks(const game::GameplaySession& session, std::uint16_t objectId,
                                             const game::HmdModel& model) override {
        // The marks are returned by value, so the caller owns them and must keep them alive while
        // drawSkinnedActorModel reads them through its pointer.
        return platform::collectGuestVertexMarks(session, objectId, model);
    }
    ModelColour computeObjectGroundColour(const game::GameplaySession& session,
                                          const RenderSnapshot& snapshot, std::size_t objectIndex,
                                          const game::MissionObjectSlot& slot, ModelColour fallback,
                                          ObjectGroundColourCache& cache) override {
        // The cache belongs to the caller and is passed by reference; this object keeps no ground
        // colours of its own, so none of its hooks empties that cache.
        return platform::computeObjectGroundColour(session, snapshot, objectIndex, slot, fallback, cache);
    }
    bool isKeycardPickup(const game::MissionObjectSlot& slot, std::string_view modelName) const override {
        return platform::isKeycardPickup(slot, modelName);
    }
    const game::SpfxFrameSet* activeFireObjectModel(const game::GameplaySession& session,
                                                    std::size_t objectIndex) const override {
        // A fire object is drawn through its emitter's particles: until the emitters are kept here (the
        // stand-in keeps none) no object is one the fire drawing draws, rather than one the object pass
        // finds without an emitter, which ends the mission.
        if (activeFireEmitterParticles(objectIndex).empty()) {
            return nullptr;
        }
        // This line is reached only with at least one active particle. The result is still a
        // pointer, and the caller has to check it for null in either case.
        return platform::activeFireObjectModel(session, objectIndex);
    }
    AuthoredFireObject resolveFireSourcePoints(const game::GameplaySession& session,
                                               const game::GuestEffectRecord& item,
                                               std::span<const game::GuestEffectRecord> items) override {
        return platform::resolveFireSourcePoints(session, item, items);
    }
    // The light is both input and output. A light of {0, 0, 0} becomes {128, 128, 128} in the
    // caller's own variable, and the tint is then worked out from that new value. All three
    // channels must be zero for this: {0, 0, 1} is left as it is. A caller that needs the original
    // light has to copy it first.
    GlowTint computeGlowTint(ModelColour base, ModelColour& light) const override {
        // The seam's callers keep the neutral light a black one stands for.
        if (light == ModelColour{0, 0, 0}) {
            light = {128, 128, 128};
        }
        return platform::computeGlowTint(base, light);
    }
    ScreenQuadPair unprojectScreenQuadPair(const ScreenRect& first, const ScreenRect& second,
                                           const PrecisePoint& firstPoint, const PrecisePoint& secondPoint,
                                           const ScreenQuadView& view) const override {
        return platform::unprojectScreenQuadPair(first, second, firstPoint, secondPoint, view);
    }
    // Returning an object slot lets the player go through the same calls as the mission's objects,
    // since the drawing and muzzle methods take a slot. It is a separate value, so changing it
    // does not touch the snapshot.
    game::MissionObjectSlot playerPoseFromSnapshot(const RenderSnapshot& snapshot) const override {
        return platform::playerPoseFromSnapshot(snapshot);
    }
    std::optional<PrecisePoint> computeRightHandMuzzlePoint(const game::GameplaySession& session,
                                                            const game::HmdModel& model,
                                                            const game::MissionObjectSlot& slot,
                                                            const game::ActorPose* pose,
                                                            std::uint32_t weaponSlot) override {
        // The three muzzle queries differ in how much the caller has already found. This one takes
        // the model and the pose, computeActorMuzzlePoint takes the catalogue with a slot and its
        // index, and findShooterMuzzlePoint needs only a shooter id. Each can come back empty, so
        // callers need a fallback point.
        return platform::computeRightHandMuzzlePoint(session, model, slot, pose, weaponSlot);
    }
    std::optional<PrecisePoint> computeActorMuzzlePoint(const game::GameplaySession& session,
                                                        const game::ActorAnimationCatalog& catalogue,
                                                        const game::MissionObjectSlot& slot,
                                                        std::size_t objectIndex,
                                                        std::uint32_t weaponSlot) override {
        return platform::computeActorMuzzlePoint(session, catalogue, slot, objectIndex, weaponSlot);
    }
    std::optional<PrecisePoint> findShooterMuzzlePoint(const game::GameplaySession& session,
                                                       const game::ActorAnimationCatalog& catalogue,
                                                       const RenderSnapshot* snapshot, std::int32_t shooterId,
                                                       std::uint32_t weaponSlot) override {
        return platform::findShooterMuzzlePoint(session, catalogue, snapshot, shooterId, weaponSlot);
    }
    std::optional<PrecisePoint> computeTargetAimPoint(const game::GameplaySession& session,
                                                      const game::ActorAnimationCatalog& catalogue,
                                                      std::uint64_t tick,
                                                      std::span<const game::MissionObjectSlot> slots,
                                                      std::size_t slotIndex, bool head) override {
        // The aim point is worked out with the shared workspace_. Keep this call out from between
        // skinHmdModel and drawSkinnedActorModel for one actor, because the second is lent the
        // same scratch.
        return platform::computeTargetAimPoint(session, catalogue, tick, slots, slotIndex, head, workspace_);
    }
    std::optional<PrecisePoint> collectFlamethrowerSources(const game::GameplaySession& session,
                                                           const game::ActorAnimationCatalog& catalogue,
                                                           const RenderSnapshot& snapshot) override {
        // This object is passed along so that the free function can put its own questions through
        // the ModelDrawing interface.
        return platform::collectFlamethrowerSources(session, catalogue, snapshot, *this);
    }
    std::uint8_t muzzleFlashKind(std::uint32_t weaponSlot) const override {
        // No prefix is needed here because the free function has a different name from the method.
        return weaponMuzzleFlashKind(weaponSlot);
    }

private:
    // The mission's stored VLF pages: where an EMD polygon's selector finds its page when the model's own
    // pages leave it open.
    std::uint32_t vlfPageMask_;
    // The mission's skinning scratch, lent to every skinned model of every frame.
    HmdPoseWorkspace workspace_;
    // The combat effects' slots and particles, and the fire drawing their fire passes go to.
    CombatEffectState combatEffects_;
    // This has to stay declared before combatPasses_. Members are initialised in the order of
    // declaration, and combatPasses_ is built from *fire_, which would otherwise be read before
    // the pointer exists. Destruction runs the other way, so the passes go before the drawing they
    // were given. For the same reason fire_ must not be replaced later on.
    std::unique_ptr<CombatFireDrawing> fire_ = std::make_unique<FireCombatDrawing>();
    StandardCombatEffectPasses combatPasses_{*fire_};
    // The actors' shadow records and the shards in flight, and the silhouettes' drawing.
    ActorEffects effects_;
    // What answers for the drawers not built yet.
    std::unique_ptr<ModelDrawing> standIn_ = makeStandInModelDrawing();
    // The burning objects' emitters, rebuilt from the session on every resynchronisation.
    FireEmitterSet fireEmitters_;
    // False only until the first stepsCompleted or resynchronised; nothing sets it back. Up to
    // then fireEmitters_ is a default set that knows nothing of the session.
    bool fireEmittersBuilt_ = false;
};

} // namespace

// The class is local to its source file, so callers get it only through this function and see just
// the interface. The caller owns the result. No session is needed yet, as the emitters wait for
// the first hook that brings one.
std::unique_ptr<ModelDrawing> makeModelDrawing(std::uint32_t vlfPageMask) {
    return std::make_unique<NativeModelDrawing>(vlfPageMask);
}

} // namespace cx::platform
