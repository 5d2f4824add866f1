#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/bridge/overlay_cheat_settings.h"
#include "game/bridge/presentation/legacy_mission_status.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

// The bridge's side of the Agent difficulty (switching it mid-mission, its timers, the bomb meter of mission
// index 4) and the cheats that it re-applies to guest memory after every guest frame.
namespace cx::game {

namespace {

constexpr std::uint64_t kCheatRoutineBudget = 5'000'000;
// The retail routine that gives the player every weapon (no arguments).
constexpr std::uint32_t kAllWeaponsRoutine = 0x80047c0c;

// Mission index 4 (Park 2): in Agent mode the player's shots fill a meter; a full meter runs the retail
// routine that sets off the bomb, with these arguments.
constexpr std::int32_t kBombMeterMission = 4;
constexpr std::uint8_t kBombMeterFull = 100;
constexpr std::uint32_t kBombRoutine = 0x80091b9c;
constexpr std::array<std::uint32_t, 3> kBombRoutineArguments{0, 107, 0};
// What one shot adds, by weapon event kind and slot: a fired shot (kind 0) by the weapon's slot (slots past
// the table add nothing); a thrown grenade (kind 1, slots 19 and 20) fills the meter at once.
constexpr std::uint8_t kShotKind = 0;
constexpr std::uint8_t kThrowKind = 1;
constexpr std::array<std::uint8_t, 19> kShotIncrement{0, 2, 2, 0, 40, 2, 50,  50, 2, 10,
                                                      2, 2, 2, 2, 0,  0, 100, 2,  0};

std::uint8_t bombMeterIncrement(const LegacyWeaponEvent& event) noexcept {
    if (event.kind == kThrowKind) {
        return event.weaponSlot == 19 || event.weaponSlot == 20 ? kBombMeterFull : 0;
    }
    if (event.kind == kShotKind && event.weaponSlot < kShotIncrement.size()) {
        return kShotIncrement[event.weaponSlot];
    }
    return 0;
}

// The overlay cheats' floors: infinite health keeps at least this much, infinite armour tops up to this.
constexpr std::int16_t kHealthFloor = 150;
constexpr std::int16_t kArmourFloor = 600;

bool isAlive(const LegacyMissionStatus& status) noexcept {
    return status.health >= 1 && !status.statusFlagA && !status.missionFailed;
}

bool writeRamHalf(psx::R3000Cpu& cpu, std::uint64_t address, std::uint16_t value) noexcept {
    // Addresses come from guest pointers: only guest RAM is written, never a device register.
    return address <= 0xFFFFFFFFu && isGuestRamRange(static_cast<std::uint32_t>(address), 2) &&
           cpu.writeHalf(static_cast<std::uint32_t>(address), value);
}

// The status inventory with every slot of the all-weapons inventory held and each amount and maximum at least
// its own.
LegacyInventoryRecord withAllWeapons(const LegacyInventoryRecord& held,
                                     const LegacyInventoryRecord& all) noexcept {
    LegacyInventoryRecord inventory = held;
    inventory.weaponMask |= all.weaponMask;
    for (std::size_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
        inventory.ammo[i] = std::max(inventory.ammo[i], all.ammo[i]);
        inventory.maximum[i] = std::max(inventory.maximum[i], all.maximum[i]);
    }
    return inventory;
}

} // namespace

bool LegacyNativeMissionBridge::setAgentDifficulty(bool on) noexcept {
    if (!running || ended || stopped || !vm) {
        return false;
    }
    const bool previousMode = agentMode;
    const bool previousVmMode = vm->agentMode;
    // Switching the VM's flag off also forgets the Agent actors and the counted hits.
    const auto setVmMode = [this](bool mode) {
        vm->agentMode = mode;
        if (!mode) {
            resetAgentActorRuleState();
            vm->agentHitTickSeen = false;
            vm->agentHitCount = 0;
        }
    };
    std::optional<LegacyVmCheckpoint> rollbackPoint;
    // The guest as it was before the switch, with the flags; a step that fails part way leaves nothing of it.
    // park2Meter needs no putting back: it changes only once the switch has succeeded.
    const auto rollBack = [&] {
        bool restored = true;
        if (rollbackPoint) {
            try {
                restored = vm->restoreCheckpoint(*rollbackPoint);
            } catch (...) {
                restored = false;
            }
        }
        setVmMode(previousVmMode);
        agentMode = previousMode;
        if (!restored) {
            try {
                faultDetail.store("stage=agent-difficulty stop=rollback");
            } catch (...) {
                // The halt says enough without the text.
            }
            halt();
        }
        return false;
    };
    try {
        rollbackPoint = vm->captureCheckpoint();
        setVmMode(on);
        agentMode = on;
        if (!vm->applyAgentMissionNpcOverrides(missionIndex, on, LegacyNativeMissionBridgeProfile{}) ||
            !applyAgentMissionTimer()) {
            return rollBack();
        }
    } catch (...) {
        // An exception from a guest call (or a failed allocation) leaves the switch half made: the same
        // rollback as a refused step.
        return rollBack();
    }
    if (!on || on != previousMode) {
        park2Meter = 0;
    }
    return true;
}

bool LegacyNativeMissionBridge::applyAgentMissionTimer() {
    if (!agentMode) {
        return true;
    }
    if (!vm) {
        return false;
    }
    return vm->applyAgentMissionTimer(missionIndex, LegacyNativeMissionBridgeProfile{});
}

bool LegacyNativeMissionBridge::updateAgentPark2BombMeter() {
    if (!agentMode || missionIndex != kBombMeterMission) {
        return true;
    }
    const bool fresh = vm && readLegacyMissionStatus(*vm, LegacyNativeMissionBridgeProfile{}, statusScratch);
    // Without a fresh status, the one of the frame this step started from.
    const FramePointer frame = fresh ? nullptr : currentFrame();
    const LegacyMissionStatus* status = fresh ? &statusScratch : nullptr;
    if (!fresh && frame && frame->status) {
        status = &frame->status->status;
    }
    if (status == nullptr) {
        return true;
    }
    if (status->health <= 0 || status->statusFlagA || status->missionFailed) {
        park2Meter = 0;
        return true;
    }
    if (park2Meter >= kBombMeterFull || !vm) {
        return true;
    }
    std::uint32_t meter = park2Meter;
    for (const LegacyWeaponEvent& event : vm->weaponEvents) {
        if (event.shooterIndex == status->playerIndex) {
            meter = std::min<std::uint32_t>(kBombMeterFull, meter + bombMeterIncrement(event));
        }
    }
    if (meter == park2Meter) {
        return true;
    }
    park2Meter = static_cast<std::uint8_t>(meter);
    if (park2Meter < kBombMeterFull) {
        return true;
    }
    return vm->callGuest(kBombRoutine, kBombRoutineArguments, kCheatRoutineBudget, true).returnedToHost();
}

bool LegacyNativeMissionBridge::activateAllWeaponsCheat() noexcept {
    if (!running || ended || stopped || !vm) {
        return false;
    }
    try {
        if (!vm->callGuest(kAllWeaponsRoutine, {}, kCheatRoutineBudget, true).returnedToHost() ||
            !refreshPresentation()) {
            halt();
            return false;
        }
        const FramePointer frame = currentFrame();
        if (!frame || !frame->status) {
            halt();
            return false;
        }
        allWeaponsInventory.inventory = frame->status->status.inventory;
        allWeaponsInventory.engaged = true;
        return true;
    } catch (...) {
        haltOnException("all-weapons");
    }
    return false;
}

bool LegacyNativeMissionBridge::applyRetailCheats(const LegacyMissionStatus& status) noexcept {
    if (!vm) {
        return false;
    }
    if (allWeaponsInventory.engaged &&
        !vm->writeGuestInventory(withAllWeapons(status.inventory, allWeaponsInventory.inventory),
                                 LegacyNativeMissionBridgeProfile{})) {
        return false;
    }
    const FramePointer frame = currentFrame();
    if (weakEnemies && frame && frame->snapshot) {
        // Every living enemy that targets the player is left with one point of health. The guest's actor table
        // is read at the first such enemy only, so that a mission without one reads nothing.
        const LegacyMissionSnapshotProfile snapshotProfile;
        std::optional<std::pair<std::uint32_t, std::int32_t>> table; // base and count
        for (const LegacyActorRecord& actor : frame->snapshot->snapshot.actors) {
            if (actor.index == status.playerIndex || actor.instancePointer28 == 0 || actor.health <= 1 ||
                actor.targetActor != status.playerIndex) {
                continue;
            }
            if (!table) {
                std::uint32_t base = 0;
                std::uint32_t countWord = 0;
                if (!vm->cpu.readWord(snapshotProfile.actorTablePointerAddress, base) ||
                    !vm->cpu.readWord(snapshotProfile.actorCountAddress, countWord)) {
                    return false;
                }
                const auto count = static_cast<std::int32_t>(countWord);
                if (base == 0 || count < 0 || static_cast<std::uint32_t>(count) > snapshotProfile.actorLimit) {
                    return false;
                }
                table.emplace(base, count);
            }
            if (actor.index < 0 || actor.index >= table->second) {
                return false;
            }
            const std::uint64_t object = std::uint64_t{table->first} + std::uint64_t{kLegacyObjectRecordSize} *
                                                                          static_cast<std::uint32_t>(actor.index);
            if (!writeRamHalf(vm->cpu, object + kLegacyObjectHealthOffset, 1)) {
                return false;
            }
        }
    }
    return applyOverlayCheats(status);
}

bool LegacyNativeMissionBridge::applyOverlayCheats(const LegacyMissionStatus& status) noexcept {
    const bool infiniteHealth = overlayCheatSettings.infiniteHealth.load(std::memory_order_relaxed);
    const bool infiniteArmour = overlayCheatSettings.infiniteArmour.load(std::memory_order_relaxed);
    const bool infiniteAmmo = overlayCheatSettings.infiniteAmmo.load(std::memory_order_relaxed);
    const bool infiniteTimer = overlayCheatSettings.infiniteTimer.load(std::memory_order_relaxed);
    if (!vm) {
        return false;
    }
    const LegacyNativeMissionBridgeProfile profile;
    const bool alive = isAlive(status);

    if ((infiniteHealth || infiniteArmour) && alive) {
        healthHighWater = std::max({healthHighWater, status.health, kHealthFloor});
        const std::int16_t health = infiniteHealth ? healthHighWater : status.health;
        const std::int16_t armour =
            infiniteArmour && status.armour < kArmourFloor ? kArmourFloor : status.armour;
        if (health != status.health || armour != status.armour) {
            const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(vm->cpu, profile);
            if (!player || !writeGuestPlayerLife(vm->cpu, *player, armour, health)) {
                return false;
            }
        }
    }

    if (infiniteAmmo && alive) {
        if (!infiniteAmmoBaseline.engaged) {
            infiniteAmmoBaseline.inventory = status.inventory;
            infiniteAmmoBaseline.engaged = true;
        }
        LegacyInventoryRecord& baseline = infiniteAmmoBaseline.inventory;
        LegacyInventoryRecord inventory = status.inventory;
        bool putBack = false;
        for (std::size_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
            if ((status.inventory.weaponMask & (std::uint32_t{1} << i)) == 0) {
                continue;
            }
            baseline.ammo[i] = std::max(baseline.ammo[i], inventory.ammo[i]);
            baseline.maximum[i] = std::max(baseline.maximum[i], inventory.maximum[i]);
            if (inventory.ammo[i] < baseline.ammo[i] || inventory.maximum[i] < baseline.maximum[i]) {
                inventory.ammo[i] = baseline.ammo[i];
                inventory.maximum[i] = baseline.maximum[i];
                putBack = true;
            }
        }
        if (putBack && !vm->writeGuestInventory(inventory, profile)) {
            return false;
        }
    }

    if (infiniteTimer) {
        // Only the countdown's low halfword: the cheat neither reads nor writes the rest of the word.
        // Compared unsigned: a countdown above 32767 is no smaller than one below it.
        std::uint16_t value = 0;
        if (!vm->cpu.readHalf(profile.missionTimer, value)) {
            return true;
        }
        if (value == 0) {
            timerHighWater = 0; // the timer ran out or was reset: a new countdown starts from its own value
            return true;
        }
        timerHighWater = std::max(timerHighWater, value);
        if (value < timerHighWater) {
            return vm->cpu.writeHalf(profile.missionTimer, timerHighWater);
        }
    }
    return true;
}

} // namespace cx::game
