#pragma once

// Puts a session into situations that only a running mission reaches through its public operations: a mode
// and its tick count, a player body in a chosen pose, the host's aim request and the aim anchor, host aim with
// its pending heading, the session's own fault word, a session without its bridge. For tests and benchmarks
// only; each setter writes the one member it names and nothing derived from it.

#include "game/session/gameplay_session.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cx::game {

struct GameplaySessionTestAccess {
    static void setMode(GameplaySession& session, GameplayMode mode, std::uint32_t ticks) {
        session.mode_ = mode;
        session.modeTicks_ = ticks;
    }
    static PlayerLocomotion& locomotion(GameplaySession& session) { return session.locomotion_; }
    // The body at a point, facing heading (its aim heading too), steering by aim or not, with its camera's
    // eye and target as given; nothing else of the body changes.
    static void placeBody(GameplaySession& session, const WorldPoint& at, std::int32_t heading,
                          bool aimSteering, const WorldPoint& eye, const WorldPoint& target) {
        PlayerLocomotion& body = session.locomotion_;
        body.x = at.x;
        body.y = at.y;
        body.z = at.z;
        body.heading = heading;
        body.aimHeading = heading;
        body.aimSteering = aimSteering ? 1 : 0;
        body.cameraEyeX = eye.x;
        body.cameraEyeY = eye.y;
        body.cameraEyeZ = eye.z;
        body.cameraTargetX = target.x;
        body.cameraTargetY = target.y;
        body.cameraTargetZ = target.z;
    }
    static void setAim(GameplaySession& session, bool requested, double strafe) {
        session.aimRequested_ = requested;
        session.aimStrafe_ = strafe;
    }
    static void engageAimAnchor(GameplaySession& session, const GuestCameraPlacement& anchor) {
        session.aimAnchor_ = anchor;
        session.aimAnchorEngaged_ = true;
    }
    // What a running mission leaves behind for a restart to clear.
    static void setCheckpointFlags(GameplaySession& session, bool requested, bool present) {
        session.checkpointRequested_ = requested;
        session.checkpointPresent_ = present;
    }
    static MissionObjectSlot& objectSlot(GameplaySession& session, std::size_t slot) {
        return session.objectSlots_.at(slot);
    }
    static MissionObjectRuntimeState& runtimeState(GameplaySession& session, std::size_t slot) {
        return session.runtimeStates_.at(slot);
    }
    static ObjectGuestBinding& guestBinding(GameplaySession& session, std::size_t slot) {
        return session.guestBindings_.at(slot);
    }
    // The grenade press waiting for its throw, and the throw under way.
    static void setThrowHold(GameplaySession& session, bool latched, bool engaged) {
        session.throwHoldLatched_ = latched;
        session.throwHoldEngaged_ = engaged;
    }
    // The per-step records that only a guest frame fills otherwise.
    static std::vector<ShotEvent>& shotEvents(GameplaySession& session) { return session.shotEvents_; }
    static SessionHudValues& hud(GameplaySession& session) { return session.hud_; }
    // The model entry that a weapon's slot names, whatever the session's model list holds: nothing, or an
    // index that a disagreeing level could leave past the list's end.
    static void setWeaponModel(GameplaySession& session, WeaponId weapon, std::optional<std::uint16_t> model) {
        session.weaponModels_.at(weapon) = model;
    }
    // Whether the guest says the object of a slot holds a weapon, and which, as the object import records it;
    // false for a slot past the import's table.
    static bool setHeldWeapon(GameplaySession& session, std::size_t slot, bool valid, std::uint8_t id) {
        if (slot >= session.heldWeapons_.size()) {
            return false;
        }
        session.heldWeapons_[slot] = {id, std::uint8_t(valid ? 1 : 0)};
        return true;
    }
    // The aim anchor while it is engaged, else null.
    static const GuestCameraPlacement* aimAnchor(const GameplaySession& session) {
        return session.aimAnchorEngaged_ ? &session.aimAnchor_ : nullptr;
    }
    // Host aim engaged with the body heading it saved, and the heading to hand back to the guest player.
    static void setHostAim(GameplaySession& session, bool engaged, std::int32_t savedHeading,
                           std::optional<std::int32_t> restoredHeading) {
        session.hostAimEngaged_ = engaged;
        session.savedBodyHeading_ = savedHeading;
        session.restoredHeading_ = restoredHeading;
    }
    // The session's own fault flag and word, as a refused frame leaves them.
    static void setFault(GameplaySession& session, bool faulted, std::string_view reason) {
        session.faulted_ = faulted;
        session.faultReason_ = reason;
    }
    // What a frame import leaves in the session's lists and object sets, for the questions asked of them.
    static void setFrameImported(GameplaySession& session, bool imported) { session.frameImported_ = imported; }
    static std::vector<EffectLightRecord>& effectLights(GameplaySession& session) { return session.effectLights_; }
    static std::vector<FlameRibbonRecord>& flameRibbons(GameplaySession& session) {
        return session.flameRibbonRecords_;
    }
    static std::vector<GuestEffectRecord>& guestEffects(GameplaySession& session) {
        return session.guestEffectRecords_;
    }
    static std::vector<std::uint16_t>& activeObjects(GameplaySession& session) { return session.activeObjects_; }
    static std::vector<WorldModelEntry>& worldModels(GameplaySession& session) { return session.worldModels_; }
    static std::vector<std::uint16_t>& activeWorldModels(GameplaySession& session) {
        return session.activeWorldModels_;
    }
    static std::vector<std::uint16_t>& lookaheadModels(GameplaySession& session) {
        return session.lookaheadModels_;
    }
    static std::vector<bool>& removedSlots(GameplaySession& session) { return session.removed_; }
    static std::vector<bool>& swappedSlots(GameplaySession& session) { return session.swapped_; }
    static std::vector<std::int32_t>& guestObjectIndices(GameplaySession& session) {
        return session.guestObjectIndices_;
    }
    // The level's models as the session registered them, for a test that needs a light kind or bounds the
    // synthetic level's files do not give.
    static std::vector<MissionModelEntry>& modelEntries(GameplaySession& session) {
        return session.modelEntries_;
    }
    // Which slots the last import animates (isAnimatedObject asks this first).
    static std::vector<bool>& animatedSlots(GameplaySession& session) { return session.animated_; }
    // Destroys the bridge, as a session whose guest runtime is gone.
    static void dropBridge(GameplaySession& session) { session.bridge_.reset(); }
};

} // namespace cx::game
