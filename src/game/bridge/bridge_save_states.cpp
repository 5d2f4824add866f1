/*
 * Captures and restores the whole mission state, and carries weapons, ammunition, health and
 * armour between missions. A save pairs a guest checkpoint with the published frame and the
 * bridge's own fields. Restoring puts the guest back first, then those fields, then publishes a
 * fresh frame, and only after that marks the bridge as running. The inventory writers validate the
 * carried values, merge them with the current frame's inventory and make their guest writes under
 * a rollback. A campaign carry also replaces the mission start, so a later restart returns to the
 * carried state.
 */
#include "game/bridge/bridge_write_rollback.h"
#include "game/bridge/guest_game_states.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/frame/legacy_guest_frame_records.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Quick saves and automatic checkpoints, the restart from the mission start, and the campaign's carried
// inventory, health and armour.
namespace cx::game {

namespace {

// Only weapon slots 0..21 travel between missions; 22..25 are the mission's own.
constexpr std::size_t kCarriedSlots = 22;
// The lowest 22 bits set, 0x3FFFFF; a mission weapon in slot 22 has bit 0x400000 and falls
// outside.
constexpr std::uint32_t kCarriedSlotMask = (1u << kCarriedSlots) - 1;
constexpr std::uint32_t kLastWeaponSlot = kLegacyWeaponSlotCount - 1;

// The range test comes first, so an arbitrary slot number never reaches the shift. With mask 0x5,
// slot 2 is held and slot 1 is not.
bool holdsSlot(std::uint32_t mask, std::uint32_t slot) {
    return slot <= kLastWeaponSlot && ((mask >> slot) & 1u) != 0;
}

} // namespace

// Requires a vm; both callers check for one first. Aim and line-of-sight values from before the
// jump would not match the restored world.
void LegacyNativeMissionBridge::resetHostAimState() noexcept {
    vm->hostAimRay = {};
    vm->flameLosOverridePresent = false;
    vm->flameLosOverride = false;
    vm->setLineOfSightCallback({});
}

bool LegacyNativeMissionBridge::captureSaveState(std::optional<LegacyBridgeSaveState>& slot) noexcept {
    const FramePointer frame = publishedFrame.load();
    // The published frame has to show exactly the present guest state: equal counters, no reused
    // snapshot, no unreported outcome and no movie under way. A refusal here only returns false
    // and leaves the bridge running.
    if (!running || stopped || ended || !vm || !frame || !frame->snapshot || !frame->status ||
        frame->guestFrameCounter != guestFrameCounter || reuseCount != 0 || frame->status->status.statusFlagA ||
        pendingOutcome != 0 || movieArmed) {
        return false;
    }
    std::uint32_t state = 0;
    if (!vm->cpu.readWord(LegacyGuestFrameProfile{}.gameState, state)) {
        halt();
        return false;
    }
    if (!guest_game_state::isPlay(state)) {
        return false;
    }
    try {
        // The save is completed in a local before the slot is touched, so an exception during the
        // capture leaves the earlier save in place.
        LegacyBridgeSaveState save(vm->captureCheckpoint());
        save.frame = frame;
        // Capture and restore go through the same field list with the arguments swapped, which
        // keeps the two from covering different fields.
        forEachSaveStateField(save, *this, [](auto& to, const auto& from) { to = from; });
        slot.reset();
        slot.emplace(std::move(save));
        return true;
    } catch (...) {
        haltOnException("capture-save-state");
        return false;
    }
}

bool LegacyNativeMissionBridge::restoreSaveState(const LegacyBridgeSaveState& state, bool runFadeCallback) noexcept {
    if (!vm) {
        halt();
        return false;
    }
    try {
        // The meter is cleared on each restore, before the guest's memory is replaced.
        park2Meter = 0;
        if (!vm->restoreCheckpoint(state.checkpoint)) {
            halt();
            return false;
        }
        // A fade that the save caught half-way finishes first; when its callback fails the guest goes back to
        // the saved state as it was.
        if (runFadeCallback && !vm->runGuestFadeCallback() && !vm->restoreCheckpoint(state.checkpoint)) {
            halt();
            return false;
        }
        resetHostAimState();
        forEachSaveStateField(*this, state, [](auto& to, const auto& from) { to = from; });
        // Has to be zero before the refresh, otherwise failures from before the restore would
        // count against reusing the saved frame.
        reuseCount = 0;
        if (!applyPendingAudioVolumes()) {
            halt();
            return false;
        }
        // The saved frame stands as the previous one (a snapshot that cannot be read reuses it); the fresh
        // frame takes the next sequence, above everything published before the restore. The saved frame is
        // not published again on its way: a reader on another thread would see the sequence fall.
        if (!refreshPresentationOver(&state.frame)) {
            halt();
            return false;
        }
        // Set only after the fresh frame is out. This also brings back a bridge that had halted
        // earlier.
        running = true;
        stopped = false;
        faultKind = LegacyFaultKind::None;
        return true;
    } catch (...) {
        haltOnException("restore-save-state");
        return false;
    }
}

// Goes back to the stored start and needs both a vm and a start checkpoint, else it halts. The
// frame sequence is not reset, so the restarted mission's frames still rank above the old ones.
void LegacyNativeMissionBridge::restartFromMissionStart() noexcept {
    if (!vm || !missionStartCheckpoint) {
        halt();
        return;
    }
    try {
        park2Meter = 0;
        if (!vm->restoreCheckpoint(*missionStartCheckpoint)) {
            halt();
            return;
        }
        resetHostAimState();
        // The automatic checkpoint belongs to the run being abandoned.
        autoCheckpoint.reset();
        padButtons = 0;
        // 0x80 is the middle of a byte axis, so the sticks start centred; zeros would mean full
        // deflection.
        padAxes = {0x80, 0x80, 0x80, 0x80};
        extraButtons = 0;
        allWeaponsInventory = {};
        weakEnemies = false;
        guestFrameCounter = 0;
        reuseCount = 0;
        retailCheckpointWord.reset();
        retailCheckpointReached = false;
        // Outcome bits are cleared before the refresh, which would otherwise put the old run's
        // failure or completion into the first new frame.
        pendingOutcome = 0;
        reportedOutcome = 0;
        movieCounter = 0;
        pendingMovie.reset();
        movieArmed = false;
        if (!applyPendingAudioVolumes()) {
            halt();
            return;
        }
        if (!refreshPresentationOver(&missionStartFrame)) {
            halt();
            return;
        }
        running = true;
        stopped = false;
        faultKind = LegacyFaultKind::None;
        const FramePointer frame = publishedFrame.load();
        // Here the rule's answer is taken as it is and can also withdraw control, unlike during
        // updates.
        playerControlReady = playerControlRule(frame && frame->snapshot ? &frame->snapshot->snapshot : nullptr);
        // Cleared last, so a restart that fails on the way does not reopen an ended mission.
        ended = false;
    } catch (...) {
        haltOnException("restart");
    }
}

LegacyNativeMissionBridge::FramePointer
LegacyNativeMissionBridge::campaignCarryFrame(const CampaignCarryState& carry) const noexcept {
    // A mask above 0x3FFFFF contains a mission slot and is refused. The current slot has to be
    // held, so an empty mask is refused as well.
    if (!running || ended || stopped || !vm || carry.weaponMask > kCarriedSlotMask ||
        carry.currentWeaponSlot > kLastWeaponSlot || carry.health < 0 || carry.armour < 0 ||
        !holdsSlot(carry.weaponMask, carry.currentWeaponSlot)) {
        return nullptr;
    }
    FramePointer frame = currentFrame();
    return frame && frame->status ? frame : nullptr;
}

// Adds to the mission's inventory: a carried weapon brings its ammunition and maximum, and slots
// that are not carried keep what the mission gave.
bool LegacyNativeMissionBridge::applyCampaignCarry(const CampaignCarryState& carry) noexcept {
    const FramePointer frame = campaignCarryFrame(carry);
    if (!frame) {
        return false;
    }
    LegacyInventoryRecord inventory = frame->status->status.inventory;
    for (std::size_t slot = 0; slot < kCarriedSlots; ++slot) {
        if (holdsSlot(carry.weaponMask, static_cast<std::uint32_t>(slot))) {
            inventory.weaponMask |= 1u << slot;
            inventory.ammo[slot] = static_cast<std::uint16_t>(carry.ammo[slot]);
            inventory.maximum[slot] = static_cast<std::uint16_t>(carry.maximum[slot]);
        }
    }
    inventory.currentWeaponSlot = carry.currentWeaponSlot;

    return writeUnderRollback(*this, "campaign-carry", [&] {
        const LegacyNativeMissionBridgeProfile profile;
        if (!vm->selectGuestWeapon(inventory, profile)) {
            return false;
        }
        const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(vm->cpu, profile);
        if (!player || !writeGuestPlayerLife(vm->cpu, *player, carry.armour, carry.health) ||
            !refreshPresentation()) {
            return false;
        }
        // The carried state is where this mission starts: a restart comes back to it.
        LegacyVmCheckpoint start = vm->captureCheckpoint();
        missionStartCheckpoint = std::move(start);
        missionStartFrame = publishedFrame.load();
        return true;
    });
}

// Replaces the carried slots where applyCampaignCarry adds to them. It leaves health, armour and
// the mission start alone.
bool LegacyNativeMissionBridge::restoreInventory(const CampaignCarryState& carry) noexcept {
    const FramePointer frame = campaignCarryFrame(carry);
    if (!frame) {
        return false;
    }
    const LegacyInventoryRecord& held = frame->status->status.inventory;
    LegacyInventoryRecord inventory = held;
    // Slots 0 to 21 come from the carry, the rest from the guest: held 0x400003 with carry 0x4
    // gives 0x400004.
    inventory.weaponMask = (carry.weaponMask & kCarriedSlotMask) | (held.weaponMask & ~kCarriedSlotMask);
    for (std::size_t slot = 0; slot < kCarriedSlots; ++slot) {
        inventory.ammo[slot] = static_cast<std::uint16_t>(carry.ammo[slot]);
        inventory.maximum[slot] = static_cast<std::uint16_t>(carry.maximum[slot]);
    }
    // A mission weapon in the hand stays there.
    const bool keepHeld = held.currentWeaponSlot >= kCarriedSlots && holdsSlot(inventory.weaponMask,
                                                                                held.currentWeaponSlot);
    inventory.currentWeaponSlot = keepHeld ? held.currentWeaponSlot : carry.currentWeaponSlot;

    return writeUnderRollback(*this, "restore-inventory", [&] {
        return vm->selectGuestWeapon(inventory, LegacyNativeMissionBridgeProfile{}) && refreshPresentation();
    });
}

} // namespace cx::game
