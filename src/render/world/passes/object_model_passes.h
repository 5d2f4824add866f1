#pragma once

// The mission's objects in the world build: every active object drawn by its model's kind (meshes with the
// crate grey or the ground's colour, EMD scenery, skinned actors with the weapon in their hand and their
// ground shadow, CFIRE fires), the night-vision silhouettes recorded for the trails, and the virus scanner's
// target revealed outside the active rooms. The passes decide what is drawn, how and where; the model drawing
// emits the packets. They keep nothing between frames: what persists lives in the drawing and the caches.

#include "game/session/animation/actor_animation_catalog.h"
#include "math/gte_matrix.h"
#include "render/models/model_pose_records.h"
#include "render/models/optic_silhouette_list.h"
#include "render/world/passes/world_pass_frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cx::game {
struct HmdModel;
struct MissionObjectSlot;
} // namespace cx::game

namespace cx::platform {

// Models some missions place but never show: mission 8's shells (class 100, "MSHELL" or "WESSL") and the
// ghosts of missions 7 and 10 (class 103, "GHOST"). `modelStem` is the model entry's upper-case stem.
bool isUndrawnMissionModel(std::uint32_t missionIndex, std::uint32_t objectClass,
                           std::string_view modelStem) noexcept;

// A GRGLO marker of the scanner missions (14 and 15, class 111) that carries its spent GDF model: shown only
// in the scanner view. `slot` is the session's.
bool isHiddenScannerMarker(const game::GameplaySession& session, const game::MissionObjectSlot& slot,
                           bool scannerView) noexcept;

// Keycards (class 99, "KEYCARD") are drawn as pickup sprites, not as models.
bool isKeycardModel(std::uint32_t objectClass, std::string_view modelStem) noexcept;

// The grey of a retail weapon or TNT crate from its slot's ambient terms (the luminance of the three, brought
// to the drawing's range), or 128 when the slot carries none.
std::uint8_t crateGrey(const game::MissionObjectSlot& slot) noexcept;

// How an actor is posed this frame.
struct ActorPoseChoice {
    bool drawn = false;        // false: the actor is not drawn at all
    game::ActorPose pose;      // the selected pose; the held weapon always follows it
    bool posed = false;        // `pose` holds frames (false: the rest pose)
    bool skinWithPose = false; // the body is skinned in `pose`; false: in its rest pose or its pose block
    const game::ActorPose* skinningPose() const noexcept { return skinWithPose ? &pose : nullptr; }
    const game::ActorPose* selectedPose() const noexcept { return posed ? &pose : nullptr; }
};

// The pose of actor `objectIndex` shown by `slot` (the snapshot's) with model `model`: its animation key and
// clocks with a phase of 7 frames per object index (none when the guest's pose block stands), or the idle
// clip without a runtime state. An actor the guest animates but whose pose block does not cover its nodes is
// skinned in its rest pose; one the guest neither animates nor poses is not drawn while the guest runs.
ActorPoseChoice selectActorPose(const game::GameplaySession& session,
                                const game::ActorAnimationCatalog& catalogue, std::uint64_t animationTick,
                                std::size_t objectIndex, const game::MissionObjectSlot& slot,
                                const game::HmdModel& model) noexcept;

// The weapon in the actor's right hand: the object's held weapon (a loaded mesh of the weapon table) at the
// "RightHan" node under the selected pose, reusing the node matrices of the skinning when it used that pose.
HeldWeaponPose placeHeldWeapon(const game::GameplaySession& session, ModelDrawing& drawing,
                               std::size_t objectIndex, const game::MissionObjectSlot& slot,
                               const game::HmdModel& model, const ActorPoseChoice& pose,
                               const HmdPoseWorkspace* nodeMatrices);

// The loaded mesh model of a weapon id, or null for an id of 26 or more, a weapon the level lacks or one
// whose model is no mesh.
const game::GmdModel* weaponMesh(const game::GameplaySession& session, std::uint32_t weapon) noexcept;

// Every active object of the session into the frame's main, optic subject, shadow and effect tables, then the
// authored fires. Throws cx::core::Error InvalidArgument "Object is not a CFIRE emitter" for a fire object
// without an active emitter, and whatever the drawing throws.
void drawObjectModels(const WorldPassFrame& frame);

// The kind-0 silhouettes of the actors of the latest capture (`latest`, under `latestCamera`), recorded into
// `list` with nothing emitted, while the latest capture is in night vision.
void drawOpticSilhouettes(const WorldPassFrame& frame, const RenderSnapshot& latest,
                          const math::GteMatrix& latestCamera, OpticSilhouetteList& list);

// In the scanner view, the scanner's target (when it is not among the active objects, which drew it already)
// and the GRGLO marker beside it, translucent into the scanner table.
void drawVirusScannerTarget(const WorldPassFrame& frame);
// The same for a given target (the session's scanner lookup), whatever the view.
void drawScannerReveal(const WorldPassFrame& frame, std::optional<std::uint16_t> target);

} // namespace cx::platform
