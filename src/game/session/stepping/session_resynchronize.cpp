// The restart from the mission start: the native state goes back to what construction built, the first
// mission's scripted actors back to their opening marks, the guest back to its mission-start checkpoint, and
// the guest's first frame is imported. Construction ends here, and the loop restarts a mission through it.

#include "game/session/gameplay_session.h"
#include "game/session/objects/actor_animation_key.h"
#include "game/session/objects/first_mission_marks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace cx::game {
namespace {

constexpr std::uint32_t kResyncFirstMission = 0;
// The first mission's prop whose slot goes back to its authored place on a restart.
constexpr std::size_t kRestoredPropDefinition = 57;
constexpr std::uint8_t kRestartFadeLevel = 240;
constexpr std::uint32_t kFirstShotNumber = 1;
// The second of the two renderer words after the scripted-pose flag of a class-1 special actor at its start.
constexpr std::uint32_t kSpecialStartWord = 46;

// The renderers' 64-bit words hold points as doubles.
template <std::size_t N>
void storePoint(std::array<std::uint64_t, N>& words, std::size_t first, double x, double y, double z) noexcept {
    static_assert(N >= 3);
    words[first] = std::bit_cast<std::uint64_t>(x);
    words[first + 1] = std::bit_cast<std::uint64_t>(y);
    words[first + 2] = std::bit_cast<std::uint64_t>(z);
}
template <std::size_t N>
void storePoint(std::array<std::uint64_t, N>& words, std::size_t first, const FirstMissionMark& p) noexcept {
    storePoint(words, first, p.x, p.y, p.z);
}

// The heading (4096 per turn, 0..4095) that looks from `from` towards `to`.
std::int32_t headingTowards(const FirstMissionMark& from, const FirstMissionMark& to) noexcept {
    const double turn = std::atan2(to.x - from.x, to.z - from.z) * 4096.0 / (2.0 * std::numbers::pi);
    return wrapHeading(std::lround(turn));
}

// Puts a special actor of special slot number 0 or 1 back on its scripted start.
void placeSpecialActorStart(const GameplaySession& session, MissionObjectRuntimeState& state) {
    const FirstMissionMarks& start = kFirstMissionMarks[state.specialSlotNumber];
    if (state.specialActorKind != 0) {
        state.position = {start.a.x, start.a.y, start.a.z};
        state.poseClass = 0;
    } else if (state.specialActor != 0 && state.side == 2) {
        state.position = {start.b.x, start.b.y, start.b.z};
        state.heading = headingTowards(start.b, start.c);
        storePoint(state.rendererWordsA, 0, start.c);
        storePoint(state.rendererWordsA, 3, start.e);
        state.secondSpecial = 1;
        state.notScriptedPose = 0;
        state.scriptedPose = 0;
        state.specialByteB = 0;
        state.still = 0;
        state.rendererWordsB = {0, kSpecialStartWord};
        storePoint(state.rendererWordsC, 0, start.c);
        storePoint(state.rendererWordsC, 3, start.d);
        state.movementType = 0;
        state.animationCounterB = 0;
    }
    if (state.specialActorKind == 0) {
        return;
    }
    // A class-53 actor stands on the floor under its mark, started, neither still nor moving yet.
    if (const FloorHit floor = session.findFloor(state.position.x, state.position.z, state.position.y);
        floor.room < session.worldModels().size()) {
        state.position.y = floor.height;
    }
    const WorldPoint& p = state.position;
    storePoint(state.rendererWordsA, 0, p.x, p.y, p.z);
    storePoint(state.rendererWordsA, 3, p.x, p.y, p.z);
    state.specialWord = 0;
    state.still = 0;
    state.movingVariant = 0;
    state.started = 1;
    state.specialByteB = 0;
}

} // namespace

void GameplaySession::resynchronize() {
    waitForGuestUpdate();
    resetRoomsToMissionStart();
    resetInventoryToMissionStart();
    clearWhatFramesAndPlayerLeft();
    resetObjectsAsBuilt();
    placeActiveStatesOnTheirStarts();
    placePlayerAtAuthoredStart();
    restartGuestAtMissionStart();
    rebuildRoomListsAndSnapCamera();
}

// 1. The rooms of the mission start.
void GameplaySession::resetRoomsToMissionStart() {
    changeRoom(package_.layout.initialRoom);
    resetWorldVertexColours();
}

// 2. The inventory as a mission starts it: the starting loadout, full health and armour, full armour and
// combined gauges, every other meter, gauge, timer and counter 0.
void GameplaySession::resetInventoryToMissionStart() {
    locomotion_.inventory = PlayerInventoryState{};
}

// 3. What the frames and the player left behind.
void GameplaySession::clearWhatFramesAndPlayerLeft() {
    clearHud(HudClearing::Restart);
    playerShotResult_ = {};
    shotEvents_.clear();
    shotSequence_ = kFirstShotNumber;
    guestEffectRecords_.clear();
    flameRibbonRecords_.clear();
    for (ObjectGuestBinding& binding : guestBindings_) {
        binding.matched = 0;
        binding.value = 0;
    }
    effectLights_.clear();
    cameraFlags_ = 0;
    stopped_ = 0;
    mode_ = GameplayMode::Intro;
    modeTicks_ = 0;
    modeWord_ = 0;
    modeByte_ = 0;
    screenFadeLevel_ = kRestartFadeLevel;
    specialActors_.kinds = {};
    lastAuthoredCount_ = 0;
    lastAuthoredCountValid_ = false;
    guestObjectIndices_.assign(objectSlots_.size(), -1);
    heldWeapons_.assign(objectSlots_.size(), HeldWeapon{});
    recordSlots_.clear();
    recordHashes_.clear();
    lastGuestFrameCounter_ = 0;
    lastGuestFrameCounterEngaged_ = false;
    statusFlags_ = {};
    statusWords_ = {};
    objectiveStrings_.clear();
    parameterStrings_.clear();
    missionStatusWords_ = {};
    statusEntries_.clear();
    routeRecord_.reset();
    frameImported_ = false;
    guestPlayerPosition_.reset();
    guestPlayerRotation_.reset();
    movieRequest_ = {};
    missionCompleteLatched_ = false;
    missionFailedLatched_ = false;
    playerSlot_.reset();
    faulted_ = false;
    faultReason_ = "none";
    checkpointRequested_ = false;
    clearWeaponSwitch();
    directSelection_ = {};
    aimRequested_ = false;
    targetLockOutsideAim_ = false;
    aimStrafe_ = 0.0;
    hostAimActive_ = false;
    throwHoldLatched_ = false;
    throwHoldEngaged_ = false;
    aimLockCountdown_ = 0;
    aimBlocked_ = false;
    interruptibleAudio_ = 0;
    audioCooldownPending_ = 0;
    audioQuietPolls_ = 0;
    hostAimEngaged_ = false;
    savedBodyHeading_ = 0;
    restoredHeading_.reset();
    aimAnchor_ = {};
    aimAnchorEngaged_ = false;
}

// 4. The objects as built.
void GameplaySession::resetObjectsAsBuilt() {
    std::fill(enteredClear_.begin(), enteredClear_.end(), false);
    slotHealth_ = slotSecondHealth_;
    std::fill(swapped_.begin(), swapped_.end(), false);
    for (MissionObjectSlot& slot : objectSlots_) {
        slot.swapped = 0;
    }
    removed_ = enteredSet_;
    const std::vector<MissionObject>& authored = package_.objects.objects;
    if (package_.mission.index == kResyncFirstMission && authored.size() > kRestoredPropDefinition) {
        const std::uint16_t prop = definitionSlots_[kRestoredPropDefinition];
        if (prop < objectSlots_.size()) {
            objectSlots_[prop].pose = authoredPose(authored[kRestoredPropDefinition]);
        }
    }
    runtimeStates_ = initialRuntimeStates_;
    for (std::size_t s = 0; s < runtimeStates_.size(); ++s) {
        if (runtimeStates_[s].specialActorKind != 0) {
            runtimeStates_[s].active = 1;
            removed_[s] = false;
        }
    }
}

// 5. Every active state back on its start; the first mission's special actors on their scripted marks.
void GameplaySession::placeActiveStatesOnTheirStarts() {
    for (std::size_t s = 0; s < runtimeStates_.size(); ++s) {
        MissionObjectRuntimeState& state = runtimeStates_[s];
        if (removed_[s] && state.specialActorKind == 0) {
            state.active = 0;
        }
        if (state.active == 0) {
            continue;
        }
        if (state.specialSlotNumber < kFirstMissionMarks.size()) {
            placeSpecialActorStart(*this, state);
        }
        slotHealth_[s] = state.health;
        rebuildSlotPose(s);
    }
}

// 6. The player at the authored start.
void GameplaySession::placePlayerAtAuthoredStart() {
    PlayerLocomotion& body = locomotion_;
    body.x = playerStart_.x;
    body.y = playerStart_.y;
    body.z = playerStart_.z;
    body.grounded = playerStart_.valid;
    if (const FloorHit floor = findFloor(body.x, body.z, body.y); floor.room < worldModels_.size()) {
        body.y = floor.height;
        body.grounded = 1;
    }
    body.movementMode = PlayerLocomotion::Idle;
    body.actionState = PlayerLocomotion::NoAction;
    body.crouched = 0;
    body.weaponChangeRequest = PlayerLocomotion::NoChange;
    body.movementCycleCounter = 0;
    body.actionTickCounter = 0;
    body.subTickCounter = 0;
    body.actionTimer = 0;
    body.rollSide = 0;
    body.forwardInput = 0.0;
    body.strafeInput = 0.0;
    body.turnRate = 0.0;
    body.aimSteering = 0;
    body.aimHeading = 0;
    body.aimPitch = 0.0;
    // The body's camera starts afresh at the new place rather than gliding there.
    body.cameraLastAim = 0;
    body.cameraInitialised = 0;
    body.rollVariant = actorWeaponClass(body.inventory.currentWeapon);
    body.heading = playerStart_.heading;
    body.updateCamera();
}

// 7. The guest back at its mission start, and its frame.
void GameplaySession::restartGuestAtMissionStart() {
    if (bridge_) {
        bridge_->restartFromMissionStart();
        importPresentationFrame();
    }
}

// 8. The lists for the room the frame left the player in, and the camera snapped to the body. A room the
// mission has no object list for stops the session as the frame import does.
void GameplaySession::rebuildRoomListsAndSnapCamera() {
    try {
        updateWorldModelSets(true);
        rebuildActiveObjects();
    } catch (const core::Error&) {
        enterFaultState("active-world-models");
    }
    followSmoothing_.valid = 0;
    updateFollowCameraPose();
    checkpointPresent_ = false;
}

} // namespace cx::game
