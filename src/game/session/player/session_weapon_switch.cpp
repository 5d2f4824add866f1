// Weapon changes played into the guest. The guest owns the inventory, so a change is never written there:
// every request (the wheel, next and previous, a quick weapon key, the quick switch, a menu) becomes single
// steps along the weapon order, played one at a time through the guest's own weapon-cycle routine as a player
// on the retail pad would play them, and each step is confirmed by the current weapon the next frame import
// copies from the guest.

#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"

#include <algorithm>
#include <cstdlib>

namespace cx::game {
namespace {

namespace f = guest_fields;

// One cycle input moves at most once around the whole table.
constexpr std::uint64_t kMaxCycleSteps = kWeaponSlotCount;
// What the step queue takes from cycling, and the request queue from cycle entries: four times around.
constexpr std::size_t kQueueLimit = 104;
// The guest's player action word while the player may change weapons.
constexpr std::int32_t kWeaponChangeActionWord = -5;
// The retail pad holds the weapon button this many frames before a direction picks the next weapon.
constexpr int kWeaponButtonHoldCalls = 5;
// A played step is normally confirmed by the next frame. One the guest has not taken after this many frames
// in which it could have is taken as lost, so that one lost step cannot stop weapon changes for the rest of
// the mission.
constexpr std::uint8_t kUnconfirmedStepLimit = 4;

WeaponCycleDirection cycleDirection(std::int8_t direction) noexcept {
    return direction > 0 ? WeaponCycleDirection::Next : WeaponCycleDirection::Previous;
}

// One move along the order from `from`, staying there when no held weapon is found.
WeaponId walk(const PlayerInventoryState& inventory, WeaponId from, std::int8_t direction) noexcept {
    return cycleWeaponStep(inventory, from, cycleDirection(direction)).value_or(from);
}

// The steps of a signed count, each its sign.
void pushSteps(std::deque<std::int8_t>& queue, std::int32_t count) {
    const std::int8_t direction = count > 0 ? 1 : -1;
    queue.insert(queue.end(), static_cast<std::size_t>(std::abs(count)), direction);
}

bool reachableHeldWeapon(const PlayerInventoryState& inventory, WeaponId id) noexcept {
    return id < kWeaponSlotCount && inventory.slots[id].held != 0 &&
           weaponSwitchSteps(inventory, id).has_value();
}

} // namespace

bool GameplaySession::weaponGuestReady() const {
    const LegacyNativeMissionBridge* const bridge = bridge_.get();
    if (bridge == nullptr || !bridge->running || bridge->ended) {
        return false;
    }
    const std::shared_ptr<const LegacyMissionStatus> status = bridge->currentStatus();
    return status != nullptr && f::playerActionWord(*status) == kWeaponChangeActionWord &&
           f::weaponSelectionFlagA(*status) && f::weaponSelectionFlagB(*status);
}

void GameplaySession::cycleWeapons(std::int64_t delta) {
    queueWeaponCycle(delta, false);
}

void GameplaySession::queueWeaponCycle(std::int64_t delta, bool quickSwitchPressed) {
    if (delta == 0) {
        return;
    }
    const std::int8_t direction = delta > 0 ? 1 : -1;
    // Taken as unsigned, so that the most negative delta has a magnitude too.
    const std::uint64_t magnitude =
        delta > 0 ? static_cast<std::uint64_t>(delta) : 0 - static_cast<std::uint64_t>(delta);
    const auto steps = static_cast<std::size_t>(std::min(magnitude, kMaxCycleSteps));

    const PlayerInventoryState& inventory = locomotion_.inventory;
    if (!quickSwitchPressed && !quickSwitchPending_ && weaponRequestQueue_.empty()) {
        // Nothing waits ahead of this input: it extends the running switch, or starts one.
        const bool extend =
            switchInProgress_ && switchTarget_ < kWeaponSlotCount && inventory.slots[switchTarget_].held != 0;
        WeaponId at = extend ? switchTarget_ : inventory.currentWeapon;
        std::size_t pushed = 0;
        while (weaponStepQueue_.size() < kQueueLimit && pushed < steps) {
            const WeaponId next = walk(inventory, at, direction);
            if (next == at) {
                break;
            }
            at = next;
            weaponStepQueue_.push_back(direction);
            ++pushed;
        }
        if (pushed != 0) {
            switchTarget_ = at;
            switchInProgress_ = true;
            switchFromCycle_ = true;
        }
        return;
    }
    for (std::size_t i = 0; i < steps && weaponRequestQueue_.size() < kQueueLimit; ++i) {
        weaponRequestQueue_.push_back({.weapon = kNoWeapon, .isWeaponRequest = 0, .direction = direction});
    }
}

void GameplaySession::processQueuedWeaponRequests() {
    const PlayerInventoryState& inventory = locomotion_.inventory;
    while (!weaponRequestQueue_.empty() && !switchInProgress_) {
        const WeaponSwitchRequest front = weaponRequestQueue_.front();
        if (front.isWeaponRequest != 0) {
            weaponRequestQueue_.pop_front();
            if (front.weapon >= kWeaponSlotCount || inventory.slots[front.weapon].held == 0) {
                continue;
            }
            const std::optional<std::int32_t> steps = weaponSwitchSteps(inventory, front.weapon);
            if (steps && *steps != 0) {
                pushSteps(weaponStepQueue_, *steps);
                switchTarget_ = front.weapon;
                switchInProgress_ = true;
                switchFromCycle_ = false;
                return;
            }
            continue;
        }
        // A run of cycle entries plays as one switch.
        WeaponId at = inventory.currentWeapon;
        bool moved = false;
        while (!weaponRequestQueue_.empty() && weaponRequestQueue_.front().isWeaponRequest == 0) {
            const std::int8_t direction = weaponRequestQueue_.front().direction;
            weaponRequestQueue_.pop_front();
            const WeaponId next = walk(inventory, at, direction);
            if (next != at) {
                at = next;
                weaponStepQueue_.push_back(direction);
                moved = true;
            }
        }
        if (moved) {
            switchTarget_ = at;
            switchInProgress_ = true;
            switchFromCycle_ = true;
            return;
        }
    }
}

bool GameplaySession::canSelectWeapon(WeaponId id) const {
    const PlayerInventoryState& inventory = locomotion_.inventory;
    if (id >= kWeaponSlotCount || inventory.slots[id].held == 0) {
        return false;
    }
    const LegacyNativeMissionBridge* const bridge = bridge_.get();
    if (bridge == nullptr) {
        return true;
    }
    if (!bridge->running || bridge->ended || !weaponRequestQueue_.empty() || switchInProgress_) {
        return false;
    }
    if (!weaponStepQueue_.empty() || activeStepDirection_ != 0 || stepInFlight_ || quickSwitchPending_) {
        return false;
    }
    const std::shared_ptr<const LegacyMissionStatus> status = bridge->currentStatus();
    return status != nullptr && f::playerActionWord(*status) == kWeaponChangeActionWord &&
           f::weaponLock(*status) == 0 && weaponSwitchSteps(inventory, id).has_value();
}

std::optional<WeaponId> GameplaySession::ownedWeaponByIndex(std::size_t n) const noexcept {
    const PlayerInventoryState& inventory = locomotion_.inventory;
    for (WeaponId id = 1; id < kWeaponSlotCount; ++id) {
        if (inventory.slots[id].held == 0 || weaponDefinition(id).textureNames[0].empty()) {
            continue;
        }
        if (n == 0) {
            return id;
        }
        --n;
    }
    return std::nullopt;
}

bool GameplaySession::requestWeapon(WeaponId id) {
    if (!canSelectWeapon(id)) {
        return false;
    }
    PlayerInventoryState& inventory = locomotion_.inventory;
    if (id == inventory.currentWeapon) {
        return true;
    }
    if (bridge_) {
        weaponRequestQueue_.push_back({.weapon = id, .isWeaponRequest = 1, .direction = 0});
        return true;
    }
    // Nothing to ask: the session's own copy is all there is.
    inventory.currentWeapon = id;
    inventory.switchDisplayTimer = PlayerInventoryState::kDisplayTicks;
    directSelection_ = {id, true};
    return true;
}

void GameplaySession::clearWeaponSwitch() noexcept {
    weaponRequestQueue_.clear();
    switchTarget_ = kNoWeapon;
    switchInProgress_ = false;
    weaponStepQueue_.clear();
    activeStepDirection_ = 0;
    expectedWeapon_ = kNoWeapon;
    stepInFlight_ = false;
    unconfirmedReadySteps_ = 0;
    activeStepFrom_ = kNoWeapon;
    switchFromCycle_ = false;
    quickSwitchPending_ = false;
}

void GameplaySession::finishWeaponSwitch() noexcept {
    switchInProgress_ = false;
    weaponStepQueue_.clear();
    activeStepDirection_ = 0;
    stepInFlight_ = false;
    unconfirmedReadySteps_ = 0;
    switchFromCycle_ = false;
}

void GameplaySession::replanWeaponSwitch() noexcept {
    activeStepDirection_ = 0;
    stepInFlight_ = false;
    unconfirmedReadySteps_ = 0;
    weaponStepQueue_.clear();
    const std::optional<std::int32_t> steps = weaponSwitchSteps(locomotion_.inventory, switchTarget_);
    if (!steps) {
        finishWeaponSwitch();
        return;
    }
    if (*steps != 0) {
        pushSteps(weaponStepQueue_, *steps);
    }
}

bool GameplaySession::playWeaponStep() {
    const PlayerInventoryState& inventory = locomotion_.inventory;
    const std::int8_t direction = weaponStepQueue_.front();
    const WeaponId current = inventory.currentWeapon;
    const WeaponId from = current < kWeaponSlotCount ? current : kNoWeapon;
    const WeaponId expected = walk(inventory, from, direction);
    if (expected == current) {
        return false;
    }
    activeStepDirection_ = direction;
    expectedWeapon_ = expected;
    stepInFlight_ = true;
    unconfirmedReadySteps_ = 0;
    activeStepFrom_ = current;
    // A failed call has halted the bridge; the next frame import reports it.
    LegacyNativeMissionBridge& bridge = *bridge_;
    for (int press = 0; press < kWeaponButtonHoldCalls; ++press) {
        if (!bridge.stepWeaponCycle(true, 0)) {
            return true;
        }
    }
    // The guest's routine takes the direction negated.
    if (bridge.stepWeaponCycle(true, -direction)) {
        bridge.stepWeaponCycle(false, 0);
    }
    return true;
}

void GameplaySession::serviceWeaponSwitch(const GameplayInput& input) {
    PlayerInventoryState& inventory = locomotion_.inventory;

    // The weapon asked for directly.
    if (input.weaponRequested && reachableHeldWeapon(inventory, input.requestedWeapon)) {
        const WeaponId weapon = input.requestedWeapon;
        if (!input.quickSwitchPressed && !quickSwitchPending_ && !switchInProgress_ &&
            weaponRequestQueue_.empty()) {
            const std::int32_t steps = *weaponSwitchSteps(inventory, weapon);
            if (steps != 0) {
                pushSteps(weaponStepQueue_, steps);
                switchTarget_ = weapon;
                switchInProgress_ = true;
                switchFromCycle_ = false;
            }
        } else {
            // A newer request replaces the one still waiting; cycle entries keep their places.
            std::erase_if(weaponRequestQueue_,
                          [](const WeaponSwitchRequest& r) { return r.isWeaponRequest != 0; });
            weaponRequestQueue_.push_back({.weapon = weapon, .isWeaponRequest = 1, .direction = 0});
        }
    }

    if (input.quickSwitchPressed) {
        quickSwitchPending_ = true;
    }
    const bool ready = weaponGuestReady();
    if (!switchInProgress_ && !quickSwitchPending_ && ready) {
        processQueuedWeaponRequests();
    }

    if (activeStepDirection_ != 0 && stepInFlight_) {
        if (inventory.currentWeapon == expectedWeapon_) {
            weaponStepQueue_.pop_front();
            activeStepDirection_ = 0;
            stepInFlight_ = false;
            unconfirmedReadySteps_ = 0;
        } else if (switchInProgress_) {
            // The guest changed to another weapon, or has not taken the step: the queued plan no longer
            // holds.
            if (inventory.currentWeapon != activeStepFrom_) {
                replanWeaponSwitch();
            } else if (ready && ++unconfirmedReadySteps_ >= kUnconfirmedStepLimit) {
                replanWeaponSwitch();
            }
        }
    }

    if (!switchInProgress_) {
        finishWeaponSwitch();
        if (quickSwitchPending_ && ready) {
            LegacyNativeMissionBridge& bridge = *bridge_;
            if (bridge.stepWeaponCycle(true, 0) && bridge.stepWeaponCycle(false, 0)) {
                quickSwitchPending_ = false;
            }
        }
        return;
    }

    if (!ready || activeStepDirection_ != 0) {
        return;
    }
    if (!weaponStepQueue_.empty()) {
        if (playWeaponStep()) {
            return;
        }
    } else if (switchTarget_ != inventory.currentWeapon) {
        const std::optional<std::int32_t> steps = weaponSwitchSteps(inventory, switchTarget_);
        if (steps && *steps != 0) {
            pushSteps(weaponStepQueue_, *steps);
            return;
        }
    }
    finishWeaponSwitch();
}

} // namespace cx::game
