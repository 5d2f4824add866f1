/*
 * Draws the mission's placed objects for one world frame, choosing per object whether it shows,
 * how it is posed and coloured, and which ordering table receives it. drawObjectModels walks the
 * active objects and hands skinned actors to drawActor, which picks a pose, skins, culls, places
 * the held weapon and then draws either a silhouette or the textured body. The optic and scanner
 * passes reuse the same pose, weapon and model helpers with other tables. The actor paths share
 * the skinning buffers in the packet store's scratch, so one actor must be finished before the
 * next is skinned.
 */
#include "render/world/passes/object_model_passes.h"

#include "core/error.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "render/world/culling/view_volume.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/textured_packet_builders.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <array>
#include <span>

namespace cx::platform {
namespace {

constexpr std::string_view kIdleClip = "IDLE13.HAN";
constexpr std::uint32_t kActorPhaseStep = 7; // frames per object index, so that actors sharing a clip differ
constexpr std::string_view kHandNode = "RightHan";
constexpr std::size_t kPoseBlockLimit = game::ActorPoseBlock::kMaxParts;
constexpr std::uint8_t kDefaultGrey = 128;
constexpr std::uint32_t kKeycardClass = 99;
constexpr std::uint32_t kScannerMarkerClass = 111;
constexpr std::uint32_t kScannerTargetClass = 89;

bool isScannerMission(std::uint32_t missionIndex) noexcept {
    return missionIndex == 14 || missionIndex == 15;
}

// An index past the model list gives null rather than an error, so the callers here can pass slot
// and weapon indices unchecked.
const game::MissionModelEntry* modelEntryAt(const game::GameplaySession& session,
                                            std::size_t index) noexcept {
    const auto models = session.modelEntries();
    return index < models.size() ? &models[index] : nullptr;
}

// The object's shown model, else the one its own slot names: the scanner reveals objects the session does
// not count as shown.
const game::MissionModelEntry* revealedModel(const game::GameplaySession& session,
                                             std::size_t object) noexcept {
    if (const game::MissionModelEntry* entry = session.objectModel(object)) {
        return entry;
    }
    const auto slots = session.objectSlots();
    return object < slots.size() ? modelEntryAt(session, slots[object].modelIndex) : nullptr;
}

bool isActiveObject(const game::GameplaySession& session, std::size_t object) noexcept {
    const auto active = session.activeObjects();
    return std::find(active.begin(), active.end(), object) != active.end();
}

// The world origin of a placement: the translation with its stored y turned back.
math::PrecisePoint placementOrigin(const game::MissionObjectSlot& slot) noexcept {
    return math::transformPoint(0.0, 0.0, 0.0, slot.pose);
}

// Packs the colour with red in the lowest byte and 0xFF on top: {128, 64, 32} becomes 0xFF204080.
std::uint32_t opaqueColourOverride(const ModelColour& colour) noexcept {
    return 0xFF000000u | (std::uint32_t{colour[2]} << 16) | (std::uint32_t{colour[1]} << 8) | colour[0];
}

// Light kinds (the model's effect class) whose meshes take the colour of the ground under them.
bool takesGroundColour(std::uint8_t lightKind) noexcept {
    return lightKind == 0 || lightKind == 4 || lightKind == 6;
}

// An object without an entry gets -1, which narrows to 0xFFFF in the returned id.
std::uint16_t guestObjectIdOf(const game::GameplaySession& session, std::size_t object) noexcept {
    const auto ids = session.guestObjectIndices();
    const std::int32_t id = object < ids.size() ? ids[object] : -1;
    return static_cast<std::uint16_t>(id);
}

// An object with no active particles raises InvalidArgument, so call this just for objects known
// to be burning fire emitters.
void drawFireObject(const WorldPassFrame& frame, const game::SpfxFrameSet& frames, std::size_t object) {
    const std::span<const CfireParticle> particles = frame.drawing.activeFireEmitterParticles(object);
    if (particles.empty()) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Object is not a CFIRE emitter");
    }
    frame.drawing.drawFireEmitterFlames(frames, particles, frame.residency, frame.snapshot.camera,
                                        frame.camera, frame.tables.effect, frame.store, frame.stats, 1.0,
                                        nullptr);
}

// Two placements come in: `slot` is the snapshot's and poses everything drawn, while `liveSlot` is
// the session's current one and only supplies the origin for the ground shadow.
void drawActor(const WorldPassFrame& frame, const ViewVolume& view, std::size_t object,
               const game::MissionObjectSlot& slot, const game::MissionObjectSlot& liveSlot,
               const game::HmdModel& model, std::uint32_t zone) {
    const game::GameplaySession& session = frame.session;
    const RenderSnapshot& snapshot = frame.snapshot;
    ModelDrawing& drawing = frame.drawing;
    ModelScratch& scratch = frame.store.modelScratch;

    const ActorPoseChoice pose =
        selectActorPose(session, frame.catalogue, frame.animationTick, object, slot, model);
    if (!pose.drawn) {
        return;
    }
    // Fills the shared scratch vertices and normals that the view test, the shadow, the silhouette
    // and the textured draw below all read. Nothing in between may skin another model.
    const HmdPoseWorkspace* nodes = drawing.skinHmdModel(model, slot, pose.skinningPose(),
                                                         scratch.skinnedVertices, &scratch.skinnedNormals);
    // Tests the posed vertices, which can differ from the model's resting box. An actor dropped
    // here loses its shadow and held weapon too, since both come later.
    if (isPointSetOutsideView(view, scratch.skinnedVertices)) {
        return;
    }
    const HeldWeaponPose weapon = placeHeldWeapon(session, drawing, object, slot, model, pose, nodes);

    const game::MissionObjectRuntimeState* state = session.objectRuntimeState(object);
    const bool animated = session.isAnimatedObject(object);
    // True for an actor with runtime state or a session animation. Other skinned models get no
    // shadow from this function and no silhouette, even in the optic and scanner views.
    const bool present = state != nullptr || animated;
    const bool opticSubject =
        snapshot.opticView && snapshot.opticMode == RenderSnapshot::kOpticNightVision && present;
    const bool scanner = snapshot.guestScannerView && present;

    // A night-vision subject gets no ground shadow, but an actor in the scanner view still does.
    if (present && !opticSubject) {
        // Must precede the shadow call, which takes its caster vertices and triangles from the
        // scratch of the same store.
        drawing.buildActorShadowMesh(model, scratch.skinnedVertices, weapon.present ? &weapon : nullptr,
                                     frame.store);
        drawing.drawActorGroundShadow(session, model, slot.pose, scratch.casterVertices,
                                      scratch.casterTriangles, weapon.present ? weapon.weaponModel : nullptr,
                                      placementOrigin(liveSlot), object, snapshot.guestFrame, frame.alpha,
                                      frame.camera, frame.tables.shadow, frame.store, frame.stats);
    }

    ModelColour colour = objectAmbientColour(slot);
    // Ground light is sampled just for a skinned model with no runtime state, no animation and a
    // zero scale byte; the others keep the slot's ambient colour.
    if (state == nullptr && !animated && slot.scaleByte == 0) {
        colour =
            drawing.computeObjectGroundColour(session, snapshot, object, slot, colour, frame.groundColours);
    }

    if (opticSubject || scanner) {
        const OpticSilhouetteKind kind =
            opticSubject ? OpticSilhouetteKind::Subject : OpticSilhouetteKind::Other;
        // Night-vision subjects go to their own table and scanner silhouettes into the main one.
        // When both views apply, the subject case wins here and in the kind above.
        const OrderingTableSpan table = opticSubject ? OrderingTableSpan(frame.tables.opticSubject)
                                                     : OrderingTableSpan(frame.tables.main);
        drawing.drawHmdOpticSilhouette(model, scratch.skinnedVertices, kind, frame.camera, table, frame.store,
                                       frame.stats, nullptr, true);
        if (weapon.present) {
            drawing.drawObjectOpticSilhouette(*weapon.weaponModel, weapon.placement, kind, frame.camera,
                                              table, frame.store, frame.stats, nullptr, true);
        }
        // The silhouette replaces the textured body and weapon, so neither is drawn as well.
        return;
    }
    // The draw call below receives a pointer to these marks, so they must stay alive until it
    // returns.
    const GuestVertexMarks marks =
        drawing.collectGuestVertexMarks(session, guestObjectIdOf(session, object), model);
    drawing.drawSkinnedActorModel(model, slot, pose.skinningPose(), zone, frame.camera, frame.tables.main,
                                  frame.store, frame.stats, opaqueColourOverride(colour),
                                  scratch.skinnedVertices, scratch.skinnedNormals, false, &marks);
    if (weapon.present) {
        drawing.drawObjectModelDefaultPose(weapon, slot, snapshot.camera, frame.camera, frame.tables.main,
                                           frame.store, frame.stats, false);
    }
}

} // namespace

// Both the mission and the object class must match before the name counts: GHOST is left out for
// class 103 in missions 7 and 10, but drawn in mission 8.
bool isUndrawnMissionModel(std::uint32_t missionIndex, std::uint32_t objectClass,
                           std::string_view modelStem) noexcept {
    if (missionIndex == 8 && objectClass == 100) {
        return modelStem == "MSHELL" || modelStem == "WESSL";
    }
    if ((missionIndex == 7 || missionIndex == 10) && objectClass == 103) {
        return modelStem == "GHOST";
    }
    return false;
}

bool isHiddenScannerMarker(const game::GameplaySession& session, const game::MissionObjectSlot& slot,
                           bool scannerView) noexcept {
    if (scannerView || !isScannerMission(session.package().mission.index) ||
        slot.objectClass != kScannerMarkerClass || slot.hasReplacement == 0) {
        return false;
    }
    // Either index may lie past the model list, so each entry is checked for null before its name
    // is read. Both names must match for the marker to be hidden.
    const game::MissionModelEntry* own = modelEntryAt(session, slot.modelIndex);
    const game::MissionModelEntry* replacement = modelEntryAt(session, slot.replacementModelIndex);
    return own != nullptr && own->name == "GRGLO" && replacement != nullptr && replacement->name == "GDF";
}

bool isKeycardModel(std::uint32_t objectClass, std::string_view stem) noexcept {
    return objectClass == kKeycardClass && stem == "KEYCARD";
}

std::uint8_t crateGrey(const game::MissionObjectSlot& slot) noexcept {
    if (slot.scaleByte == 0) {
        return kDefaultGrey;
    }
    // Luminance weights summing to 256, then the ambient scale of 4096 = 1.0 brought to the grey of 128.
    const std::int64_t a = slot.scale[0];
    const std::int64_t b = slot.scale[1];
    const std::int64_t c = slot.scale[2];
    // The added 128 and 16 round the two shifts. With all scales at 4096 the luminance is 4096 and
    // (4096 + 16) >> 5 gives 128; scales of 8192 give 256, which the clamp holds to 255. The
    // 64-bit products keep large guest scales from overflowing.
    const std::int64_t luminance = (54 * a + 183 * b + 19 * c + 128) >> 8;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>((luminance + 16) >> 5, 0, 255));
}

// Returns a default choice, which callers treat as not drawn, or a drawn one with or without a
// pose. Runtime state selects the clip by its key and counters; an actor without state plays the
// idle clip from the animation tick.
ActorPoseChoice selectActorPose(const game::GameplaySession& session,
                                const game::ActorAnimationCatalog& catalogue, std::uint64_t animationTick,
                                std::size_t objectIndex, const game::MissionObjectSlot& slot,
                                const game::HmdModel& model) noexcept {
    ActorPoseChoice choice;
    const std::size_t nodes = model.parts.size();
    // The slot's pose block must cover every part of the model, and the model must fit the block's
    // limit. A model without parts never counts as usable.
    const bool poseBlockUsable = nodes != 0 && nodes <= kPoseBlockLimit && slot.partPoses.partCount >= nodes;
    const bool animated = session.isAnimatedObject(objectIndex);
    // With a guest bridge, an actor that the session does not animate needs a usable pose block;
    // without one it is left out.
    if (!animated && session.hasGuestBridge() && !poseBlockUsable) {
        return choice;
    }
    choice.drawn = true;
    // Object 3 runs 21 frames ahead: at tick 100 an idle clip of 40 frames shows frame (100 + 21)
    // % 40 = 1.
    const std::uint64_t phase = kActorPhaseStep * static_cast<std::uint64_t>(objectIndex);
    if (const game::MissionObjectRuntimeState* state = session.objectRuntimeState(objectIndex)) {
        // When the slot carries pose information from the guest, the phase is 0 and the state's
        // own counters decide the frame. The stagger would move the actor off that frame.
        const bool guestPosed = slot.partPoses.withoutPartPoses != 0 || slot.partPoses.partCount != 0;
        choice.pose = catalogue.selectPoseForKey(state->animationKey(),
                                                 static_cast<std::uint32_t>(state->animationCounterA),
                                                 static_cast<std::uint32_t>(state->animationCounterB),
                                                 guestPosed ? 0u : static_cast<std::uint32_t>(phase));
        choice.posed = choice.pose.lower != nullptr;
    } else if (const game::HmdAnimation* idle = catalogue.find(kIdleClip);
               idle != nullptr && !idle->frames.empty()) {
        // A catalogue without the idle clip (never a loaded one) leaves the actor in its rest pose.
        choice.pose.lower = &idle->frames[(animationTick + phase) % idle->frames.size()];
        choice.posed = true;
    }
    // An animated object without a usable pose block keeps its selected pose but is not skinned
    // with it, so `posed` and `skinWithPose` can differ.
    choice.skinWithPose = choice.posed && !(animated && !poseBlockUsable);
    return choice;
}

const game::GmdModel* weaponMesh(const game::GameplaySession& session, std::uint32_t weapon) noexcept {
    // The range is checked before the cast, so an arbitrary number can be passed and gives null
    // when it names no weapon slot.
    if (weapon >= game::kWeaponSlotCount) {
        return nullptr;
    }
    const std::optional<std::uint16_t> model = session.weaponModel(static_cast<game::WeaponId>(weapon));
    return model ? game::meshModelOf(modelEntryAt(session, *model)) : nullptr;
}

// Gives an empty result when the object holds no weapon, the weapon has no mesh or the model's
// hand node is not found. Callers must test `present` before they dereference `weaponModel`.
HeldWeaponPose placeHeldWeapon(const game::GameplaySession& session, ModelDrawing& drawing,
                               std::size_t objectIndex, const game::MissionObjectSlot& slot,
                               const game::HmdModel& model, const ActorPoseChoice& pose,
                               const HmdPoseWorkspace* nodeMatrices) {
    const std::optional<game::WeaponId> weapon = session.heldWeaponOfObject(objectIndex);
    if (!weapon) {
        return {};
    }
    const game::GmdModel* mesh = weaponMesh(session, *weapon);
    if (mesh == nullptr) {
        return {};
    }
    // The matrices from skinning are reused only when the skin was made with the selected pose;
    // otherwise the hand is looked up from the slot and pose without them.
    const std::optional<math::GteMatrix> hand = drawing.findModelNodeTransform(
        model, slot, pose.selectedPose(), kHandNode, pose.skinWithPose ? nodeMatrices : nullptr);
    if (!hand) {
        return {};
    }
    return {.weaponModel = mesh, .placement = *hand, .present = true};
}

// Active objects pass the visibility checks from cheap to costly and are then drawn by model kind.
// A second walk over all session slots adds the burning fires, whether or not their objects are
// active.
void drawObjectModels(const WorldPassFrame& frame) {
    const game::GameplaySession& session = frame.session;
    const RenderSnapshot& snapshot = frame.snapshot;
    ModelDrawing& drawing = frame.drawing;
    const ViewVolume view = buildViewVolume(frame.camera, snapshot.camera.projectionDistance);
    const std::uint32_t mission = static_cast<std::uint32_t>(session.package().mission.index);
    const auto sessionSlots = session.objectSlots();
    const bool translucent = snapshot.guestScannerView;

    for (const std::uint16_t object : session.activeObjects()) {
        if (object >= snapshot.objects.size()) {
            continue;
        }
        const game::MissionObjectSlot& slot = snapshot.objects[object];
        // The live slot decides the marker and keycard checks, while the snapshot slot gives the
        // pose that is drawn. An object past the session's slots falls back to the snapshot for
        // both.
        const game::MissionObjectSlot& live = object < sessionSlots.size() ? sessionSlots[object] : slot;
        if (isHiddenScannerMarker(session, live, snapshot.guestScannerView)) {
            continue;
        }
        const game::MissionModelEntry* entry = session.objectModel(object);
        if (entry == nullptr || isUndrawnMissionModel(mission, slot.objectClass, entry->name) ||
            isKeycardModel(live.objectClass, entry->name)) {
            continue;
        }
        // A model without bounds cannot be tested and goes on to be drawn; a skinned one is tested
        // again in drawActor with its posed vertices.
        if (entry->hasBounds && isModelBoxOutsideView(view, entry->bounds, slot.pose)) {
            continue;
        }
        const std::uint32_t zone = session.objectZone(object);
        switch (entry->kind()) {
        case game::MissionModelKind::Gmd: {
            ModelColour colour{kDefaultGrey, kDefaultGrey, kDefaultGrey};
            if (session.isRetailCrateObject(object)) {
                const std::uint8_t grey = crateGrey(slot);
                colour = {grey, grey, grey};
            }
            // The ground colour is computed from the colour so far, so the crate grey has to be
            // set first.
            if (takesGroundColour(entry->lightKind)) {
                colour = drawing.computeObjectGroundColour(session, snapshot, object, slot, colour,
                                                           frame.groundColours);
            }
            drawing.drawObjectModel(std::get<game::GmdModel>(entry->model), slot, entry->lightKind, zone,
                                    snapshot.camera, frame.camera, frame.tables.main, frame.store,
                                    frame.stats, colour, translucent);
            break;
        }
        case game::MissionModelKind::Emd:
            drawing.drawEmdModel(std::get<game::EmdModel>(entry->model), slot, zone, frame.camera,
                                 frame.tables.main, frame.store, frame.stats, false, translucent);
            break;
        case game::MissionModelKind::Hmd:
            drawActor(frame, view, object, slot, live, std::get<game::HmdModel>(entry->model), zone);
            break;
        case game::MissionModelKind::SpfxFrames:
            // Once the guest's frames are imported, the authored fires below draw every fire that shows.
            if (!session.frameImported()) {
                drawFireObject(frame, std::get<game::SpfxFrameSet>(entry->model), object);
            }
            break;
        }
    }

    for (std::size_t object = 0; object < sessionSlots.size(); ++object) {
        // Gives null for slots without an active fire, which keeps drawFireObject from throwing on
        // them.
        if (const game::SpfxFrameSet* fire = drawing.activeFireObjectModel(session, object)) {
            drawFireObject(frame, *fire, object);
        }
    }
}

// Repeats the actor steps with the latest snapshot and camera instead of the frame's, and draws
// silhouettes alone. Body and weapon both go to the optic subject table and are handed the
// caller's list.
void drawOpticSilhouettes(const WorldPassFrame& frame, const RenderSnapshot& latest,
                          const math::GteMatrix& latestCamera, OpticSilhouetteList& list) {
    const game::GameplaySession& session = frame.session;
    ModelDrawing& drawing = frame.drawing;
    ModelScratch& scratch = frame.store.modelScratch;
    if (!latest.isOpticModeThree(true)) {
        return;
    }
    const ViewVolume view = buildViewVolume(latestCamera, latest.camera.projectionDistance);
    for (const std::uint16_t object : session.activeObjects()) {
        if (object >= latest.objects.size()) {
            continue;
        }
        // Rigid models and skinned ones with neither runtime state nor animation are passed over,
        // the same presence rule drawActor uses.
        const game::HmdModel* model = game::hmdModelOf(session.objectModel(object));
        if (model == nullptr ||
            (session.objectRuntimeState(object) == nullptr && !session.isAnimatedObject(object))) {
            continue;
        }
        const game::MissionObjectSlot& slot = latest.objects[object];
        const ActorPoseChoice pose =
            selectActorPose(session, frame.catalogue, frame.animationTick, object, slot, *model);
        if (!pose.drawn) {
            continue;
        }
        // Overwrites the scratch vertices of whichever actor was skinned last. Normals are not
        // requested, as the silhouette calls take vertices only.
        const HmdPoseWorkspace* nodes =
            drawing.skinHmdModel(*model, slot, pose.skinningPose(), scratch.skinnedVertices, nullptr);
        if (isPointSetOutsideView(view, scratch.skinnedVertices)) {
            continue;
        }
        drawing.drawHmdOpticSilhouette(*model, scratch.skinnedVertices, OpticSilhouetteKind::Subject,
                                       latestCamera, frame.tables.opticSubject, frame.store, frame.stats,
                                       &list, false);
        const HeldWeaponPose weapon = placeHeldWeapon(session, drawing, object, slot, *model, pose, nodes);
        if (weapon.present) {
            drawing.drawObjectOpticSilhouette(
                *weapon.weaponModel, weapon.placement, OpticSilhouetteKind::Subject, latestCamera,
                frame.tables.opticSubject, frame.store, frame.stats, &list, false);
        }
    }
}

void drawVirusScannerTarget(const WorldPassFrame& frame) {
    if (frame.snapshot.guestScannerView) {
        drawScannerReveal(frame, frame.session.findScannerTargetObject());
    }
}

// Shows the target and, for a class 89 target in the scanner missions, its marker, in the scanner
// table. Objects in the active list are skipped because drawObjectModels already walks them.
void drawScannerReveal(const WorldPassFrame& frame, std::optional<std::uint16_t> target) {
    const game::GameplaySession& session = frame.session;
    const RenderSnapshot& snapshot = frame.snapshot;
    const auto sessionSlots = session.objectSlots();
    const auto drawable = [&](std::size_t object) {
        return object < sessionSlots.size() && object < snapshot.objects.size() &&
               !isActiveObject(session, object);
    };
    // `withScenery` lets an EMD model through, which is allowed for the target but not for its
    // marker. Other model kinds draw nothing here.
    const auto reveal = [&](std::size_t object, bool withScenery) {
        const game::MissionModelEntry* entry = revealedModel(session, object);
        if (entry == nullptr) {
            return;
        }
        const game::MissionObjectSlot& slot = snapshot.objects[object];
        if (entry->kind() == game::MissionModelKind::Gmd) {
            frame.drawing.drawObjectModel(std::get<game::GmdModel>(entry->model), slot, entry->lightKind,
                                          session.objectZone(object), snapshot.camera, frame.camera,
                                          frame.tables.scanner, frame.store, frame.stats,
                                          objectAmbientColour(slot), true);
        } else if (withScenery && entry->kind() == game::MissionModelKind::Emd) {
            frame.drawing.drawEmdModel(std::get<game::EmdModel>(entry->model), slot,
                                       session.objectZone(object), frame.camera, frame.tables.scanner,
                                       frame.store, frame.stats, false, true);
        }
    };

    // Both slot lists are indexed with the target further down, so it must lie within each of
    // them.
    if (!target || *target >= sessionSlots.size() || *target >= snapshot.objects.size()) {
        return;
    }
    if (!isActiveObject(session, *target)) {
        reveal(*target, true);
    }
    // Stands outside the active test above, so the marker can be revealed even when the target
    // itself is active.
    if (sessionSlots[*target].objectClass == kScannerTargetClass &&
        isScannerMission(static_cast<std::uint32_t>(session.package().mission.index))) {
        const std::optional<std::uint16_t> marker = session.findScannerMarkerObject(*target);
        if (marker && drawable(*marker)) {
            reveal(*marker, false);
        }
    }
}

} // namespace cx::platform
