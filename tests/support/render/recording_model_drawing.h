#pragma once

// A ModelDrawing that draws nothing and remembers every call, with its main arguments, in order; its queries
// answer what the test set in `answers`, and any operation can be made to fail. World pass tests use it to
// see which models, shadows, silhouettes and effects a pass asked for, with which tables and flags, and how
// the pass uses what the drawing answers. Header only: link cx_render_models and the session library.

#include "core/error.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/objects/mission_object_slot.h"
#include "math/gte_matrix.h"
#include "render/models/model_drawing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::test {

enum class ModelDrawingOperation : std::uint8_t {
    FrameBegun,
    StepsCompleted,
    RoomChanged,
    Resynchronised,
    DrawEmdModel,
    DrawObjectModel,
    DrawObjectModelDefaultPose,
    SkinHmdModel,
    DrawSkinnedActorModel,
    FindModelNodeTransform,
    BuildActorShadowMesh,
    DrawActorGroundShadow,
    DrawHmdOpticSilhouette,
    DrawObjectOpticSilhouette,
    DrawOpticSilhouetteList,
    DrawFireEmitterFlames,
    DrawGuestFlameSprite,
    DrawGlassShards,
    DrawCombatEffects,
    CollectGuestVertexMarks,
    ComputeObjectGroundColour,
    IsKeycardPickup,
    ActiveFireObjectModel,
    ResolveFireSourcePoints,
    ComputeGlowTint,
    UnprojectScreenQuadPair,
    PlayerPoseFromSnapshot,
    ComputeRightHandMuzzlePoint,
    ComputeActorMuzzlePoint,
    FindShooterMuzzlePoint,
    ComputeTargetAimPoint,
    CollectFlamethrowerSources,
    MuzzleFlashKind,
};

// One call. Which argument each field holds is said per operation in RecordingModelDrawing; fields an
// operation has no use for keep their defaults.
struct ModelDrawingCall {
    ModelDrawingOperation operation{};
    const void* subject = nullptr; // the model, mesh, weapon, list, sprite record or frame set drawn or asked
    const PacketTag* table = nullptr; // the first entry of the ordering table linked into
    std::uint64_t number = 0;         // guest frame, steps, object index, id or key, weapon slot, tick
    std::uint32_t value = 0;          // light or silhouette kind, colour, place, count
    std::uint32_t bank = 0;           // the texture bank a model is drawn with
    bool flag = false;                // semi-transparent, emit, unlit, head
    std::string text;                 // a node or model name
    // The second ordering table (combat effects), else null.
    const PacketTag* secondTable = nullptr;
    // The whole-body (or lower-body) frame of the pose a model is skinned, drawn or asked about in; null for
    // the rest pose.
    const void* poseFrame = nullptr;

    bool operator==(const ModelDrawingCall&) const = default;
};

// What the queries answer; defaults answer none.
struct ModelDrawingAnswers {
    std::vector<platform::GlassShard> glassShards;
    std::optional<std::size_t> fireEmitterObject; // the one object with an active emitter
    std::array<platform::CfireParticle, 2> fireParticles{};
    std::vector<math::PrecisePoint> skinnedVertices; // what skinHmdModel writes
    const platform::HmdPoseWorkspace* skinnedNodeMatrices = nullptr;
    std::optional<math::GteMatrix> nodeTransform;
    platform::GuestVertexMarks vertexMarks;
    std::optional<platform::ModelColour> groundColour; // none: the fallback
    bool keycard = false;
    const game::SpfxFrameSet* fireObjectModel = nullptr;
    std::optional<std::size_t> fireObjectIndex; // the one object fireObjectModel answers for; none: every one
    platform::AuthoredFireObject fireSource;
    platform::GlowTint glowTint;
    platform::ScreenQuadPair quadPair;
    game::MissionObjectSlot playerSlot;
    std::optional<math::PrecisePoint> muzzlePoint; // every muzzle query
    std::optional<math::PrecisePoint> aimPoint;
    std::optional<math::PrecisePoint> flamethrowerTranslation;
    std::uint8_t guestFlameResult = 0;
    std::uint8_t muzzleFlashKind = 0;
    // The operation that throws cx::core::Error InvalidData "recorded failure" (after it is recorded).
    std::optional<ModelDrawingOperation> failOn;
};

class RecordingModelDrawing : public platform::ModelDrawing {
public:
    ModelDrawingAnswers answers;

    const std::vector<ModelDrawingCall>& calls() const noexcept { return calls_; }
    void clearCalls() noexcept { calls_.clear(); }
    // The operations called, in order.
    std::vector<ModelDrawingOperation> operations() const {
        std::vector<ModelDrawingOperation> result;
        for (const ModelDrawingCall& call : calls_) {
            result.push_back(call.operation);
        }
        return result;
    }

    // number: the guest frame.
    void frameBegun(std::uint64_t guestFrame) override {
        record({.operation = Op::FrameBegun, .number = guestFrame});
    }
    // subject: the session; value: the steps.
    void stepsCompleted(const game::GameplaySession& session, const platform::RenderSnapshot&,
                        std::uint32_t steps) override {
        record({.operation = Op::StepsCompleted, .subject = &session, .value = steps});
    }
    void roomChanged() override { record({.operation = Op::RoomChanged}); }
    // subject: the session.
    void resynchronised(const game::GameplaySession& session) override {
        record({.operation = Op::Resynchronised, .subject = &session});
    }

    std::span<const platform::GlassShard> glassShards() const override { return answers.glassShards; }
    std::span<const platform::CfireParticle>
    activeFireEmitterParticles(std::size_t objectIndex) const override {
        if (answers.fireEmitterObject != objectIndex) {
            return {};
        }
        return answers.fireParticles;
    }

    // subject: the model; table; bank; flag: semi-transparent; text: "unlit" when unlit.
    void drawEmdModel(const game::EmdModel& model, const game::MissionObjectSlot&, std::uint32_t textureBank,
                      const math::GteMatrix&, platform::OrderingTableSpan table, platform::WorldPacketStore&,
                      platform::WorldFrameStats&, bool unlit, bool semiTransparent) override {
        record({.operation = Op::DrawEmdModel,
                .subject = &model,
                .table = table.data(),
                .bank = textureBank,
                .flag = semiTransparent,
                .text = unlit ? "unlit" : ""});
    }
    // subject: the model; table; number: the light kind; value: the colour as 0xBBGGRR; bank; flag:
    // semi-transparent.
    void drawObjectModel(const game::GmdModel& model, const game::MissionObjectSlot&, std::uint8_t lightKind,
                         std::uint32_t textureBank, const platform::CameraPose&, const math::GteMatrix&,
                         platform::OrderingTableSpan table, platform::WorldPacketStore&,
                         platform::WorldFrameStats&, platform::ModelColour colour,
                         bool semiTransparent) override {
        record({.operation = Op::DrawObjectModel,
                .subject = &model,
                .table = table.data(),
                .number = lightKind,
                .value = packColour(colour),
                .bank = textureBank,
                .flag = semiTransparent});
    }
    // subject: the weapon's model; table; flag: semi-transparent.
    void drawObjectModelDefaultPose(const platform::HeldWeaponPose& weapon, const game::MissionObjectSlot&,
                                    const platform::CameraPose&, const math::GteMatrix&,
                                    platform::OrderingTableSpan table, platform::WorldPacketStore&,
                                    platform::WorldFrameStats&, bool semiTransparent) override {
        record({.operation = Op::DrawObjectModelDefaultPose,
                .subject = weapon.weaponModel,
                .table = table.data(),
                .flag = semiTransparent});
    }
    // subject: the model; flag: normals asked for. Writes answers.skinnedVertices (and as many zero normals).
    const platform::HmdPoseWorkspace* skinHmdModel(const game::HmdModel& model,
                                                   const game::MissionObjectSlot&,
                                                   const game::ActorPose* pose,
                                                   std::vector<math::PrecisePoint>& vertices,
                                                   std::vector<math::PrecisePoint>* normals) override {
        record({.operation = Op::SkinHmdModel,
                .subject = &model,
                .flag = normals != nullptr,
                .poseFrame = framePointer(pose)});
        vertices = answers.skinnedVertices;
        if (normals != nullptr) {
            normals->assign(vertices.size(), {});
        }
        return answers.skinnedNodeMatrices;
    }
    // subject: the model; table; value: the colour override; number: the vertex count; bank; flag:
    // semi-transparent.
    void drawSkinnedActorModel(const game::HmdModel& model, const game::MissionObjectSlot&,
                               const game::ActorPose* pose, std::uint32_t textureBank, const math::GteMatrix&,
                               platform::OrderingTableSpan table, platform::WorldPacketStore&,
                               platform::WorldFrameStats&, std::uint32_t colourOverride,
                               std::span<const math::PrecisePoint> vertices,
                               std::span<const math::PrecisePoint>, bool semiTransparent,
                               const platform::GuestVertexMarks*) override {
        record({.operation = Op::DrawSkinnedActorModel,
                .subject = &model,
                .table = table.data(),
                .number = vertices.size(),
                .value = colourOverride,
                .bank = textureBank,
                .flag = semiTransparent,
                .poseFrame = framePointer(pose)});
    }
    // subject: the model; text: the node name; flag: node matrices handed back.
    std::optional<math::GteMatrix>
    findModelNodeTransform(const game::HmdModel& model, const game::MissionObjectSlot&,
                           const game::ActorPose* pose, std::string_view nodeName,
                           const platform::HmdPoseWorkspace* nodeMatrices) override {
        record({.operation = Op::FindModelNodeTransform,
                .subject = &model,
                .flag = nodeMatrices != nullptr,
                .text = std::string(nodeName),
                .poseFrame = framePointer(pose)});
        return answers.nodeTransform;
    }
    // subject: the body model; number: the body vertex count; flag: a present weapon.
    void buildActorShadowMesh(const game::HmdModel& model, std::span<const math::PrecisePoint> bodyVertices,
                              const platform::HeldWeaponPose* weapon, platform::WorldPacketStore&) override {
        record({.operation = Op::BuildActorShadowMesh,
                .subject = &model,
                .number = bodyVertices.size(),
                .flag = weapon != nullptr && weapon->present});
    }
    // subject: the body model; table; number: the actor key; value: the triangle count; flag: a weapon mesh.
    void drawActorGroundShadow(const game::GameplaySession&, const game::HmdModel& model,
                               const math::GteMatrix&, std::span<const math::PrecisePoint>,
                               std::span<const std::array<std::uint64_t, 3>> casterTriangles,
                               const game::GmdModel* weaponMesh, const math::PrecisePoint&,
                               std::uint64_t actorKey, std::uint64_t, double, const math::GteMatrix&,
                               platform::OrderingTableSpan table, platform::WorldPacketStore&,
                               platform::WorldFrameStats&) override {
        record({.operation = Op::DrawActorGroundShadow,
                .subject = &model,
                .table = table.data(),
                .number = actorKey,
                .value = static_cast<std::uint32_t>(casterTriangles.size()),
                .flag = weaponMesh != nullptr});
    }
    // subject: the model; table; value: the kind; number: 1 with a list; flag: emit.
    void drawHmdOpticSilhouette(const game::HmdModel& model, std::span<const math::PrecisePoint>,
                                platform::OpticSilhouetteKind kind, const math::GteMatrix&,
                                platform::OrderingTableSpan table, platform::WorldPacketStore&,
                                platform::WorldFrameStats&, platform::OpticSilhouetteList* list,
                                bool emit) override {
        record({.operation = Op::DrawHmdOpticSilhouette,
                .subject = &model,
                .table = table.data(),
                .number = list != nullptr,
                .value = static_cast<std::uint32_t>(kind),
                .flag = emit});
    }
    // As drawHmdOpticSilhouette.
    void drawObjectOpticSilhouette(const game::GmdModel& model, const math::GteMatrix&,
                                   platform::OpticSilhouetteKind kind, const math::GteMatrix&,
                                   platform::OrderingTableSpan table, platform::WorldPacketStore&,
                                   platform::WorldFrameStats&, platform::OpticSilhouetteList* list,
                                   bool emit) override {
        record({.operation = Op::DrawObjectOpticSilhouette,
                .subject = &model,
                .table = table.data(),
                .number = list != nullptr,
                .value = static_cast<std::uint32_t>(kind),
                .flag = emit});
    }
    // subject: the list; table; value: the kind; number: the place.
    void drawOpticSilhouetteList(const platform::OpticSilhouetteList& list,
                                 platform::OpticSilhouetteKind kind, std::uint32_t place,
                                 platform::OrderingTableSpan table, platform::WorldPacketStore&,
                                 platform::WorldFrameStats&) override {
        record({.operation = Op::DrawOpticSilhouetteList,
                .subject = &list,
                .table = table.data(),
                .number = place,
                .value = static_cast<std::uint32_t>(kind)});
    }
    // subject: the frame set; table; value: the particle count; flag: a volume list given.
    void drawFireEmitterFlames(const game::SpfxFrameSet& frames,
                               std::span<const platform::CfireParticle> particles,
                               const game::MissionTextureResidency&, const platform::CameraPose&,
                               const math::GteMatrix&, platform::OrderingTableSpan table,
                               platform::WorldPacketStore&, platform::WorldFrameStats&, double,
                               std::vector<GR_VolumetricEffect>* volumeList) override {
        record({.operation = Op::DrawFireEmitterFlames,
                .subject = &frames,
                .table = table.data(),
                .value = static_cast<std::uint32_t>(particles.size()),
                .flag = volumeList != nullptr});
    }
    // subject: the sprite record; number: the variant as given; value: the flags; flag: an anchor.
    std::uint8_t drawGuestFlameSprite(const game::LegacyGuestSpriteRecord& sprite, const math::PrecisePoint&,
                                      const math::PrecisePoint&, const platform::CameraPose&,
                                      std::vector<GR_VolumetricEffect>&, std::int32_t variant,
                                      const platform::GlowTint&, const platform::FlameScales&,
                                      const math::PrecisePoint* anchor, std::uint32_t flags) override {
        record({.operation = Op::DrawGuestFlameSprite,
                .subject = &sprite,
                .number = static_cast<std::uint64_t>(static_cast<std::int64_t>(variant)),
                .value = flags,
                .flag = anchor != nullptr});
        return answers.guestFlameResult;
    }
    // table.
    void drawGlassShards(double, const math::GteMatrix&, platform::OrderingTableSpan table,
                         platform::WorldPacketStore&, platform::WorldFrameStats&) override {
        record({.operation = Op::DrawGlassShards, .table = table.data()});
    }
    // subject: the snapshot; table and secondTable: the effect and flame tables; number: the render tick;
    // value: the SPFX record count; text: the other lists' lengths, "weapons W fires F shots S lines L items I".
    void drawCombatEffects(const game::GameplaySession&, std::uint64_t renderTick, double,
                           std::span<const game::LegacyWeaponEvent> weaponEvents,
                           std::span<const game::LegacyFireEvent> fireEvents,
                           std::span<const game::ShotEvent> recentShots,
                           std::span<const game::LegacyWorldQuad> spfxRecords,
                           std::span<const game::LegacyEffectLine> lines,
                           std::span<const game::LegacyEffectShape> items,
                           const game::MissionTextureResidency&, const game::CombatEffectTextures&,
                           const game::ActorAnimationCatalog&, const platform::RenderSnapshot& snapshot,
                           const math::GteMatrix&, platform::OrderingTableSpan effectTable,
                           platform::OrderingTableSpan flameTable, platform::WorldPacketStore&,
                           platform::WorldFrameStats&) override {
        record({.operation = Op::DrawCombatEffects,
                .subject = &snapshot,
                .table = effectTable.data(),
                .number = renderTick,
                .value = static_cast<std::uint32_t>(spfxRecords.size()),
                .text = "weapons " + std::to_string(weaponEvents.size()) + " fires " +
                        std::to_string(fireEvents.size()) + " shots " + std::to_string(recentShots.size()) +
                        " lines " + std::to_string(lines.size()) + " items " + std::to_string(items.size()),
                .secondTable = flameTable.data()});
    }

    // subject: the model; number: the object id.
    platform::GuestVertexMarks collectGuestVertexMarks(const game::GameplaySession&, std::uint16_t objectId,
                                                       const game::HmdModel& model) override {
        record({.operation = Op::CollectGuestVertexMarks, .subject = &model, .number = objectId});
        return answers.vertexMarks;
    }
    // number: the object index; value: the fallback as 0xBBGGRR.
    platform::ModelColour computeObjectGroundColour(const game::GameplaySession&,
                                                    const platform::RenderSnapshot&, std::size_t objectIndex,
                                                    const game::MissionObjectSlot&,
                                                    platform::ModelColour fallback,
                                                    platform::ObjectGroundColourCache&) override {
        record({.operation = Op::ComputeObjectGroundColour,
                .number = objectIndex,
                .value = packColour(fallback)});
        return answers.groundColour.value_or(fallback);
    }
    // value: the slot's class; text: the model name.
    bool isKeycardPickup(const game::MissionObjectSlot& slot, std::string_view modelName) const override {
        record({.operation = Op::IsKeycardPickup, .value = slot.objectClass, .text = std::string(modelName)});
        return answers.keycard;
    }
    // number: the object index.
    const game::SpfxFrameSet* activeFireObjectModel(const game::GameplaySession&,
                                                    std::size_t objectIndex) const override {
        record({.operation = Op::ActiveFireObjectModel, .number = objectIndex});
        if (answers.fireObjectIndex && *answers.fireObjectIndex != objectIndex) {
            return nullptr;
        }
        return answers.fireObjectModel;
    }
    // subject: the item; value: the item count.
    platform::AuthoredFireObject
    resolveFireSourcePoints(const game::GameplaySession&, const game::GuestEffectRecord& item,
                            std::span<const game::GuestEffectRecord> items) override {
        record({.operation = Op::ResolveFireSourcePoints,
                .subject = &item,
                .value = static_cast<std::uint32_t>(items.size())});
        return answers.fireSource;
    }
    // value: the base colour as 0xBBGGRR; number: the light colour as 0xBBGGRR.
    platform::GlowTint computeGlowTint(platform::ModelColour base,
                                       platform::ModelColour& light) const override {
        record({.operation = Op::ComputeGlowTint, .number = packColour(light), .value = packColour(base)});
        return answers.glowTint;
    }
    platform::ScreenQuadPair unprojectScreenQuadPair(const platform::ScreenRect&, const platform::ScreenRect&,
                                                     const math::PrecisePoint&, const math::PrecisePoint&,
                                                     const platform::ScreenQuadView&) const override {
        record({.operation = Op::UnprojectScreenQuadPair});
        return answers.quadPair;
    }
    // subject: the snapshot.
    game::MissionObjectSlot playerPoseFromSnapshot(const platform::RenderSnapshot& snapshot) const override {
        record({.operation = Op::PlayerPoseFromSnapshot, .subject = &snapshot});
        return answers.playerSlot;
    }
    // subject: the model; number: the weapon slot.
    std::optional<math::PrecisePoint> computeRightHandMuzzlePoint(const game::GameplaySession&,
                                                                  const game::HmdModel& model,
                                                                  const game::MissionObjectSlot&,
                                                                  const game::ActorPose*,
                                                                  std::uint32_t weaponSlot) override {
        record({.operation = Op::ComputeRightHandMuzzlePoint, .subject = &model, .number = weaponSlot});
        return answers.muzzlePoint;
    }
    // number: the object index; value: the weapon slot.
    std::optional<math::PrecisePoint> computeActorMuzzlePoint(const game::GameplaySession&,
                                                              const game::ActorAnimationCatalog&,
                                                              const game::MissionObjectSlot&,
                                                              std::size_t objectIndex,
                                                              std::uint32_t weaponSlot) override {
        record({.operation = Op::ComputeActorMuzzlePoint, .number = objectIndex, .value = weaponSlot});
        return answers.muzzlePoint;
    }
    // subject: the snapshot or null; number: the shooter id; value: the weapon slot.
    std::optional<math::PrecisePoint> findShooterMuzzlePoint(const game::GameplaySession&,
                                                             const game::ActorAnimationCatalog&,
                                                             const platform::RenderSnapshot* snapshot,
                                                             std::int32_t shooterId,
                                                             std::uint32_t weaponSlot) override {
        record({.operation = Op::FindShooterMuzzlePoint,
                .subject = snapshot,
                .number = static_cast<std::uint64_t>(static_cast<std::int64_t>(shooterId)),
                .value = weaponSlot});
        return answers.muzzlePoint;
    }
    // number: the slot index; value: the slot count; flag: head.
    std::optional<math::PrecisePoint> computeTargetAimPoint(const game::GameplaySession&,
                                                            const game::ActorAnimationCatalog&, std::uint64_t,
                                                            std::span<const game::MissionObjectSlot> slots,
                                                            std::size_t slotIndex, bool head) override {
        record({.operation = Op::ComputeTargetAimPoint,
                .number = slotIndex,
                .value = static_cast<std::uint32_t>(slots.size()),
                .flag = head});
        return answers.aimPoint;
    }
    // subject: the snapshot.
    std::optional<math::PrecisePoint>
    collectFlamethrowerSources(const game::GameplaySession&, const game::ActorAnimationCatalog&,
                               const platform::RenderSnapshot& snapshot) override {
        record({.operation = Op::CollectFlamethrowerSources, .subject = &snapshot});
        return answers.flamethrowerTranslation;
    }
    // number: the weapon slot.
    std::uint8_t muzzleFlashKind(std::uint32_t weaponSlot) const override {
        record({.operation = Op::MuzzleFlashKind, .number = weaponSlot});
        return answers.muzzleFlashKind;
    }

private:
    using Op = ModelDrawingOperation;

    static const void* framePointer(const game::ActorPose* pose) noexcept {
        return pose != nullptr ? pose->lower : nullptr;
    }

    static std::uint32_t packColour(const platform::ModelColour& c) noexcept {
        return c[0] | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16);
    }

    void record(ModelDrawingCall call) const {
        const ModelDrawingOperation operation = call.operation;
        calls_.push_back(std::move(call));
        if (answers.failOn == operation) {
            throw core::Error(core::ErrorKind::InvalidData, "recorded failure");
        }
    }

    mutable std::vector<ModelDrawingCall> calls_;
};

} // namespace cx::test
