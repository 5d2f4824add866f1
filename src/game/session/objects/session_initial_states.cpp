// The starting state of every mission-object slot and of the player, from the authored mission objects.

#include "game/session/gameplay_session.h"
#include "math/heading.h"

#include <algorithm>

namespace cx::game {
namespace {

constexpr std::int16_t kDefaultActorHealth = 100;
constexpr std::uint32_t kToughFlag = 0x4000; // bit 14 of an object's flag word
constexpr std::uint16_t kToughWord = 100;
constexpr std::uint16_t kBossToughWord = 250;
// Half the side of the square in which an actor without a path may roam, centred on its start.
constexpr double kLoneRoamRange = 1600.0;
constexpr double kPatrolMargin = 900.0;
// The first mission's scripted actors, by authored object.
constexpr std::size_t kScriptedPatrolDefinition = 173;
constexpr std::size_t kBossDefinition = 174;
// The guest keys of the special actors' slots: A0, A1, B0, B1.
constexpr std::array<std::uint16_t, 4> kSpecialGuestKeys = {0xFF00, 0xFF01, 0xFF10, 0xFF11};

// An object's heading about y, from its rotation's third column.
std::int32_t headingOf(const std::array<std::int16_t, 9>& rotation) noexcept {
    return math::headingFromRotation(rotation[2], rotation[8]);
}

// The authored y has the opposite sign to world y. Converting to double before negating avoids
// overflow on the smallest 32-bit value.
WorldPoint worldPoint(std::int32_t x, std::int32_t storedY, std::int32_t z) noexcept {
    return {static_cast<double>(x), -static_cast<double>(storedY), static_cast<double>(z)};
}

// An authored health pair: the first value (or the fallback) bounds the second (or the first).
struct HealthPair {
    std::int16_t maximum;
    std::int16_t start;
};
// A value of 0 or less counts as not authored. With fallback 100, the pair (0, 0) gives 100 and
// 100, while (50, 80) gives 50 and 50 because the start is held to the maximum.
HealthPair healthPair(const MissionObject& object, std::int16_t fallback) noexcept {
    const std::int16_t a = object.maximumCount > 0 ? object.maximumCount : fallback;
    const std::int16_t b = object.startCount > 0 ? object.startCount : a;
    return {a, std::min(a, b)};
}

} // namespace

// Builds the state from the slot's authored object without changing the session. General values
// come first, then the first mission's exceptions overwrite some of them, so those must stay last.
// A definition index outside the package makes at() throw.
MissionObjectRuntimeState GameplaySession::initialRuntimeState(std::size_t slot) const {
    const MissionObjectSlot& s = objectSlots_[slot];
    const MissionObject& object = package_.objects.objects.at(s.definitionIndex);
    const bool firstMission = package_.mission.index == 0;
    MissionObjectRuntimeState state;
    state.active = 1;
    state.slotIndex = static_cast<std::int16_t>(slot);
    state.definitionIndex = static_cast<std::int16_t>(s.definitionIndex);
    state.side = s.objectClass == 1 ? 2 : s.objectClass == 53 ? 1 : 0;
    const auto weapon = static_cast<std::uint8_t>(object.attribute0 & 0xFF);
    // A weapon byte outside the table becomes kNoWeapon before it is used to look up the clip size
    // below.
    state.weaponId = weapon < kWeaponSlotCount ? weapon : kNoWeapon;
    state.position = worldPoint(object.position.x, object.position.y, object.position.z);
    state.secondPosition = state.position;
    state.lookAtX = state.position.x;
    state.lookAtZ = state.position.z;
    state.heading = headingOf(object.rotation);
    const HealthPair health = healthPair(object, kDefaultActorHealth);
    state.health = health.start;
    state.maximumHealth = static_cast<std::uint16_t>(health.maximum);
    // The boss test comes first, so definition 174 gets 250 even if its tough flag is set. Objects
    // that match neither test keep zeros.
    if (firstMission && s.definitionIndex == kBossDefinition) {
        state.toughnessWords = {kBossToughWord, kBossToughWord};
    } else if ((object.attribute0 & kToughFlag) != 0) {
        state.toughnessWords = {kToughWord, kToughWord};
    }
    state.definitionWordB = object.patrolPathOffset;
    for (const MissionPatrolPoint& p : object.patrolPath) {
        state.patrolPoints.push_back(worldPoint(p.x, p.y, p.z));
    }
    // A single patrol point is no path: such an actor is treated as standing still and gets the
    // square around its start.
    if (state.patrolPoints.size() < 2) {
        state.boundsMinX = state.position.x - kLoneRoamRange;
        state.boundsMaxX = state.position.x + kLoneRoamRange;
        state.boundsMinZ = state.position.z - kLoneRoamRange;
        state.boundsMaxZ = state.position.z + kLoneRoamRange;
    } else {
        // The box starts from the actor's own position, so that is covered even when it lies off
        // the path. With x at 0 and points at 1000 and 3000, the x range becomes -900 to 3900 once
        // the margin is added.
        state.boundsMinX = state.boundsMaxX = state.position.x;
        state.boundsMinZ = state.boundsMaxZ = state.position.z;
        for (const WorldPoint& p : state.patrolPoints) {
            state.boundsMinX = std::min(state.boundsMinX, p.x);
            state.boundsMaxX = std::max(state.boundsMaxX, p.x);
            state.boundsMinZ = std::min(state.boundsMinZ, p.z);
            state.boundsMaxZ = std::max(state.boundsMaxZ, p.z);
        }
        state.boundsMinX -= kPatrolMargin;
        state.boundsMaxX += kPatrolMargin;
        state.boundsMinZ -= kPatrolMargin;
        state.boundsMaxZ += kPatrolMargin;
        state.poseClass = 1;
        state.patrolling = 1;
        state.patrolParameters = {static_cast<std::uint8_t>(object.patrolLoops ? 1 : 0),
                                  object.patrolLoopStart};
    }
    const std::uint16_t clip = weaponDefinition(state.weaponId).roundsPerClip;
    state.loadedRounds = static_cast<std::int16_t>(clip);
    // Four clips in reserve: a clip of 30 gives 120.
    state.reserveRounds = static_cast<std::int16_t>(std::min(4 * clip, 0xFFFF));
    state.roundsPerClip = static_cast<std::int16_t>(clip);
    // Slot 0 keeps the default seed. The multiplier is odd, so different slots get different
    // seeds, and the same slot starts with the same seed each time.
    state.randomSeed = (static_cast<std::uint32_t>(slot) * 0x9E3779B9u) ^ 0x6D2B79F5u;

    if (!firstMission) {
        return state;
    }
    // This actor keeps its patrol points and the bounds made from them, but starts standing
    // instead of walking its path.
    if (s.definitionIndex == kScriptedPatrolDefinition) {
        state.bindingByte = 1;
        state.poseClass = 0;
        state.patrolling = 0;
    }
    const auto& special = specialActors_.slots;
    // The table is indexed by role, so the position at which this slot is found tells which
    // special actor it is. Slots not in the table pass through unchanged.
    for (std::size_t which = 0; which < special.size(); ++which) {
        if (special[which] != slot) {
            continue;
        }
        const bool kindA = which == kSpecialA0 || which == kSpecialA1;
        state.specialActorKind = kindA ? 1 : 0;
        state.specialSlotNumber = (which == kSpecialA0 || which == kSpecialB0) ? 0 : 1;
        state.specialActor = 1;
        // Replaces the authored health set above; the toughness words chosen there stay.
        state.health = kDefaultActorHealth;
        state.maximumHealth = kDefaultActorHealth;
        if (which == kSpecialB1) {
            state.weaponId = kSpecialB1Weapon;
        }
    }
    if (object.attribute1 == 1 && object.attribute2 == 57) {
        state.secondSpecial = 1;
    }
    return state;
}

// Sizes the per-slot tables to the slot count and fills them, so that one slot number indexes them
// all. The object slots, model entries and special-actor table must be ready before this runs.
void GameplaySession::buildInitialStates() {
    const std::size_t count = objectSlots_.size();
    slotHealth_.assign(count, 0);
    slotSecondHealth_.assign(count, 0);
    swapped_.assign(count, false);
    removed_.assign(count, false);
    animated_.assign(count, false);
    enteredSet_.assign(count, false);
    enteredClear_.assign(count, false);
    runtimeStates_.assign(count, {});
    initialRuntimeStates_.assign(count, {});
    guestBindings_.assign(count, {});
    for (std::size_t i = 0; i < count; ++i) {
        const MissionObjectSlot& slot = objectSlots_[i];
        const MissionObject& object = package_.objects.objects.at(slot.definitionIndex);
        if (slot.hitPointsKind != 0) {
            // Objects with hit points but no authored count start with 1, not with an actor's 100.
            slotHealth_[i] = slotSecondHealth_[i] = healthPair(object, 1).start;
        }
        if (modelEntries_[slot.modelIndex].kind() != MissionModelKind::Hmd) {
            continue;
        }
        runtimeStates_[i] = initialRuntimeState(i);
        initialRuntimeStates_[i] = runtimeStates_[i];
        // For an HMD slot this replaces the value set above, so the slot's health agrees with its
        // runtime state, including the special actors' fixed 100.
        slotHealth_[i] = slotSecondHealth_[i] = runtimeStates_[i].health;
        ObjectGuestBinding& binding = guestBindings_[i];
        binding.guestKey = slot.definitionIndex;
        const auto& special = specialActors_.slots;
        for (std::size_t which = 0; which < special.size(); ++which) {
            // A special actor's slot trades its definition index for a reserved key, for example
            // 0xFF10 for B0.
            if (special[which] == i) {
                binding.guestKey = kSpecialGuestKeys[which];
            }
        }
        binding.bound = 1;
        binding.actor = runtimeStates_[i].side == 2 && object.attribute1 == 1 ? 1 : 0;
    }
}

void GameplaySession::placePlayer() {
    const MissionObjects& objects = package_.objects;
    // An index outside the object list leaves playerStart_ as it was.
    if (objects.playerObject >= objects.objects.size()) {
        return;
    }
    const MissionObject& player = objects.objects[objects.playerObject];
    const WorldPoint at = worldPoint(player.position.x, player.position.y, player.position.z);
    playerStart_ = {at.x, at.y, at.z, headingOf(player.rotation), 1};
}

} // namespace cx::game
