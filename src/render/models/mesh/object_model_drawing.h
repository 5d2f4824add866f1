#pragma once

// GMD/TMD meshes drawn natively: crates, doors, props, pickups, the weapon in a character's hand, and the
// lamps, fires, smoke and vapour that missions place as objects. Ordinary faces are lit, depth-cued and
// texture-remapped; a lamp's glowing faces turn toward the camera and fade with distance; a light's glow and
// a fire's, smoke's or vapour's flames may be taken over by one volume each (flame_sprite.h), which then
// stands for the faces it replaces.
//
// Every drawing call expects the frame as the world build leaves it for its passes: the camera matrix loaded
// into the GTE (loadCameraIntoGte) with its precise form registered, the screen offset and projection
// distance set, the frame's eye (gFrameEyePoint), lights, depth cue and near distance in place, and the
// store's "Object triangles" buffer reserved and locked. Main thread only; nothing is allocated.

#include "formats/gmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "math/gte_matrix.h"
#include "render/models/model_drawing.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/camera_pose.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <cstddef>
#include <cstdint>

namespace cx::platform {

// What a mesh's model entry says about the light it gives (MissionModelEntry::lightKind).
enum class ObjectLightKind : std::uint8_t {
    None = 0,
    Light = 1,
    GlowLight = 2, // GLIT, YLIT: every face a camera-facing glow
    Lamp = 3,      // HLITE and the lamp classes: semi-transparent faces glow
    Smoke = 4,
    Fire = 5,
    Vapour = 6,
};

// The kind a model entry's byte stands for: 7 is drawn as 1, anything unknown as none.
ObjectLightKind objectLightKindOf(std::uint8_t lightKind) noexcept;

// The glow of a light's faces: their centre and half extents along the camera's right, up and forward axes.
struct ObjectGlowBounds {
    math::PrecisePoint centre;
    math::PrecisePoint halfExtents;
    bool valid = false;

    bool operator==(const ObjectGlowBounds&) const = default;
};

// The flames of a fire, smoke or vapour model: centre and half extents along the world axes.
struct FlameSpriteBounds {
    math::PrecisePoint centre;
    math::PrecisePoint halfExtents;
    bool valid = false;

    bool operator==(const FlameSpriteBounds&) const = default;
};

// A glow light's vertex on the upright plane through the model's centre that faces the camera: at its true
// height, its offset from the centre along the model's wider horizontal axis laid along the camera's right.
// Rounded to whole units with its exact value recorded (makePreciseSvector). The index must be a vertex's.
math::GteShortVector billboardGlowVertex(const game::GmdModel& model, std::size_t vertex,
                                         const math::GteMatrix& placement, const CameraBasis& camera);

// The glow of a glow light (every drawn face) or a lamp (its drawn semi-transparent faces); invalid for other
// kinds or without such a face. Half extents are at least 8 and at least 0.3 of the largest.
ObjectGlowBounds collectFireGlowPoints(const game::GmdModel& model, const game::MissionObjectSlot& slot,
                                       ObjectLightKind kind, const CameraPose& cameraPose);

// The flames of a smoke, fire or vapour model's drawn faces; invalid for other kinds or without one.
FlameSpriteBounds collectFlameSpritePoints(const game::GmdModel& model, const game::MissionObjectSlot& slot,
                                           ObjectLightKind kind) noexcept;

// One mesh at the slot's placement in `colour`. `lightKind` is the model entry's byte; `textureBank` is the
// object's zone (0 bank 0 of the remap tables, anything else bank 1); `semiTransparent` draws every face
// translucent (the scanner view). Faces go to "Object triangles": those in front of the near plane as one
// packet each, linked at their last vertex's depth; those reaching across it through the near-plane path.
// Every face dropped is counted in stats.rejected. Throws only what the camera basis throws for a glow light
// ("Degenerate camera vector").
void drawObjectModel(const game::GmdModel& model, const game::MissionObjectSlot& slot, std::uint8_t lightKind,
                     std::uint32_t textureBank, const CameraPose& cameraPose, const math::GteMatrix& camera,
                     OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                     ModelColour colour, bool semiTransparent);

// A held weapon at its placement, bank 0, no light, in the colour of the actor slot's ambient terms. Nothing
// when the weapon is not present.
void drawObjectModelDefaultPose(const HeldWeaponPose& weapon, const game::MissionObjectSlot& actorSlot,
                                const CameraPose& cameraPose, const math::GteMatrix& camera,
                                OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                                bool semiTransparent);

} // namespace cx::platform
