#pragma once

// The native side of one running mission. Built once from the mission package, it registers every model the
// mission can draw, lays out the mission-object slots with their starting states, places the player, and owns
// the bridge that boots and runs the retail program. Renderers, the HUD and the loop read the mission through
// it; the guest keeps the game rules, and the session mirrors the guest.
//
// Threads: construction may run on a worker. Afterwards every member is written on the main thread only,
// between guest steps; while a step runs, the line-of-sight function object reads the world models, the room
// lists and the object slots (and nothing else) on the stepping thread.

#include "core/error.h"
#include "disc/hog_archive.h"
#include "game/bridge/campaign_carry_state.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/bridge/presentation/shot_event.h"
#include "game/mission/mission_package.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/camera/aim_camera.h"
#include "game/session/camera/follow_camera_smoothing.h"
#include "game/session/camera/gameplay_camera_pose.h"
#include "game/session/models/mission_models.h"
#include "game/session/objects/mission_object_runtime_state.h"
#include "game/session/objects/mission_object_slot.h"
#include "game/session/player/gameplay_input.h"
#include "game/session/player/player_locomotion.h"
#include "game/session/player/player_movement_resolver.h"
#include "game/session/player/weapon_switch.h"
#include "game/session/player/weapon_table.h"
#include "game/session/saves/gameplay_session_state.h"
#include "game/session/session_records.h"
#include "game/session/world/world_geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cx::game {

// The slot and model index that stands for "none".
inline constexpr std::uint16_t kNoIndex = 0xFFFF;

// The construction's progress in percent; may be empty.
using SessionProgress = std::function<void(std::uint8_t)>;

// Calls the callback with the percentage when it is set.
void reportProgress(const SessionProgress& progress, std::uint8_t percent);

// The floor found under a point: the surface height nearest the reference, its world model (kNoIndex when
// none) and its unit normal.
struct FloorHit {
    double height = 0.0;
    std::uint16_t room = kNoIndex;
    WorldPoint normal{0.0, 1.0, 0.0};

    bool operator==(const FloorHit&) const = default;
};

// The retail volume settings as percentages, in the guest's order: sound effects, music, voice-over.
struct GuestVolumeLevels {
    std::array<std::uint8_t, 3> percent{};
    bool valid = false;

    bool operator==(const GuestVolumeLevels&) const = default;
};

struct SurfaceHit {
    double height = 0.0;
    bool found = false;

    bool operator==(const SurfaceHit&) const = default;
};

class GameplaySession final : public PlayerMovementResolver {
public:
    using WorldVertexColours = cx::game::WorldVertexColours;

    // The four fixed slots of the first mission's special actors.
    static constexpr std::size_t kSpecialA0 = 0;
    static constexpr std::size_t kSpecialA1 = 1;
    static constexpr std::size_t kSpecialB0 = 2;
    static constexpr std::size_t kSpecialB1 = 3;

    // Builds the session and boots the guest; throws cx::core::Error, and nothing partial survives. The
    // package must outlive the session.
    GameplaySession(const MissionPackage& package, bool agentDifficulty,
                    const SessionProgress& progress = {});
    ~GameplaySession() override;
    GameplaySession(const GameplaySession&) = delete;
    GameplaySession& operator=(const GameplaySession&) = delete;

    // ---- read access (main thread, between guest steps; no lock, no wait) ----
    const MissionPackage& package() const noexcept { return package_; }
    std::span<const WorldModelEntry> worldModels() const noexcept { return worldModels_; }
    std::span<const std::uint16_t> roomModelList() const noexcept { return roomModelList_; }
    std::span<const std::uint16_t> activeWorldModels() const noexcept { return activeWorldModels_; }
    std::span<const std::uint16_t> lookaheadModels() const noexcept { return lookaheadModels_; }
    std::span<const std::uint16_t> activeObjects() const noexcept { return activeObjects_; }
    std::uint16_t currentRoom() const noexcept { return locomotion_.currentRoom; }
    // In model then section order once reset; empty until then.
    std::span<const WorldVertexColours> worldVertexColours() const noexcept { return worldVertexColours_; }
    // Changes whenever the list above may have changed (a reset, a frame's colours, a restore) and never
    // comes back to an earlier value, not even in another session: a reader that kept a copy under one
    // revision knows its copy is current while the revision stays.
    std::uint64_t worldVertexColoursRevision() const noexcept { return worldVertexColoursRevision_; }

    std::span<const MissionModelEntry> modelEntries() const noexcept { return modelEntries_; }
    const std::optional<EmdModel>& scrimModel() const noexcept { return scrimModel_; }
    std::uint16_t playerModelIndex() const noexcept { return playerModelIndex_; }
    // The model of a weapon id, when the level has it; nothing for ids outside the table.
    std::optional<std::uint16_t> weaponModel(WeaponId id) const noexcept {
        return id < weaponModels_.size() ? weaponModels_[id] : std::nullopt;
    }
    const std::optional<std::uint16_t>& vestModel() const noexcept { return vestModel_; }

    std::span<const MissionObjectSlot> objectSlots() const noexcept { return objectSlots_; }
    std::span<const std::optional<MissionObjectSlot>> templateSlots() const noexcept {
        return templateSlots_;
    }
    std::span<const std::uint16_t> definitionSlots() const noexcept { return definitionSlots_; }
    std::span<const std::int16_t> slotHealth() const noexcept { return slotHealth_; }
    std::span<const std::int16_t> slotSecondHealth() const noexcept { return slotSecondHealth_; }
    bool isSlotSwapped(std::size_t slot) const noexcept { return slot < swapped_.size() && swapped_[slot]; }
    bool isSlotRemoved(std::size_t slot) const noexcept { return slot < removed_.size() && removed_[slot]; }
    std::span<const MissionObjectRuntimeState> runtimeStates() const noexcept { return runtimeStates_; }
    std::span<const MissionObjectRuntimeState> initialRuntimeStates() const noexcept {
        return initialRuntimeStates_;
    }
    std::span<const ObjectGuestBinding> guestBindings() const noexcept { return guestBindings_; }
    // kNoIndex when the special actor was not made.
    std::uint16_t specialActorSlot(std::size_t which) const noexcept {
        return which < specialActors_.slots.size() ? specialActors_.slots[which] : kNoIndex;
    }

    const PlayerStart& playerStart() const noexcept { return playerStart_; }
    const PlayerLocomotion& locomotion() const noexcept { return locomotion_; }
    const PlayerShotResult& playerShotResult() const noexcept { return playerShotResult_; }
    GameplayMode mode() const noexcept { return mode_; }
    bool stopped() const noexcept { return stopped_ != 0; }
    bool faulted() const noexcept { return faulted_; }
    // The word the session itself stopped on ("none" while it has not); faultReason and faultDetail say
    // which side failed.
    std::string_view sessionFaultReason() const noexcept { return faultReason_; }
    std::uint32_t modeTicks() const noexcept { return modeTicks_; }

    std::span<const ShotEvent> shotEvents() const noexcept { return shotEvents_; }
    std::span<const FlameRibbonRecord> flameRibbonRecords() const noexcept { return flameRibbonRecords_; }
    std::span<const EffectLightRecord> effectLights() const noexcept { return effectLights_; }

    // Whether the session runs with its guest: only a test takes the bridge away.
    bool hasGuestBridge() const noexcept { return bridge_ != nullptr; }
    // The owned bridge; never null after construction (a failed boot leaves it halted).
    LegacyNativeMissionBridge& bridge() noexcept { return *bridge_; }
    const LegacyNativeMissionBridge& bridge() const noexcept { return *bridge_; }

    // ---- rooms and lists ----
    // The models that the room's floor, blocking and clearance queries consider: the resident models, the
    // room, its first list and the extras, each once. Throws kind 2 "Active world model is invalid" for an
    // index beyond the world models and kind 0 "Invalid level room index" for a room beyond the layout.
    std::vector<std::uint16_t> buildRoomModelList(std::uint16_t room,
                                                  std::span<const std::uint16_t> extras) const;
    // Active world models (grown, or rebuilt when reset) and the lookahead chain after them.
    void updateWorldModelSets(bool reset);
    // Throws kind 0 "Mission room is invalid" for a room beyond the mission's room-object lists.
    void rebuildActiveObjects();
    // Every section's colours as its model stores them.
    void resetWorldVertexColours();
    // Moves the current room to the hint, or the first listed model holding (x, z), and runs the room change.
    void updateCurrentRoom(std::uint16_t hint, double x, double z);

    // ---- geometric queries (never throw, allocate nothing) ----
    FloorHit findFloor(double x, double z, double reference) const noexcept;
    bool isBodyBlocked(double x, double y, double z) const noexcept;
    // The smallest hit fraction of from -> to, in (0.001, 1]; 1 when nothing is hit.
    double segmentClearance(const WorldPoint& from, const WorldPoint& to, bool includeObjects) const noexcept;
    // The room, when it is a world model not on the room model list, is tested too; kNoIndex for none.
    bool isSegmentClear(const WorldPoint& from, const WorldPoint& to, std::uint16_t room) const noexcept;
    SurfaceHit findNearestSurface(double x, double z, double reference, std::uint16_t room) const noexcept;
    std::uint8_t zoneAt(double x, double z) const noexcept; // 0..15
    // Whether the observer sees the target (points y down, as the session keeps them). Reads only the world
    // models, the room lists and the slots, so it may run on the stepping thread while the main thread waits.
    bool hasLineOfSight(const LegacyNativePoint& observer, const LegacyNativePoint& target,
                        bool crouched) const noexcept;
    // The function object the bridge installs in the VM for a guest frame: it takes the VM's points (y up)
    // and answers through hasLineOfSight. Holds only this session's address.
    LegacyNativeMissionBridge::LineOfSightCallback lineOfSightCallback() const;

    // ---- object queries ----
    // The model the slot shows (its replacement while swapped), or null for a removed or unknown slot.
    const MissionModelEntry* objectModel(std::size_t slot) const noexcept;
    // The slot's runtime state while it is active; null otherwise.
    const MissionObjectRuntimeState* objectRuntimeState(std::size_t slot) const noexcept;
    // Whether the last import animates the slot: in play, not removed, and its own model a skinned one.
    bool isAnimatedObject(std::size_t slot) const noexcept;
    // The weapon an animated object holds, when the level has that weapon's model.
    std::optional<WeaponId> heldWeaponOfObject(std::size_t slot) const noexcept;
    // Whether the slot shows a retail weapon or TNT crate (isRetailCrateModel of its class and the file name of
    // the model it shows, its template's replacement while swapped): the texture residency lays the crate
    // faces over the pages such a crate samples.
    bool isRetailCrateObject(std::size_t slot) const noexcept;
    // The lighting zone to draw the object in: 0 for actors and the bomb models, else objectZoneFromRooms.
    std::uint8_t objectZone(std::size_t slot) const;
    // The lighting zone of the object from the rooms its definition was authored in; where it stands now for
    // an actor, a guest-spawned object or one that has moved. Throws kind 0 "Mission object is invalid" when
    // the mission has no room list for its definition.
    std::uint8_t objectZoneFromRooms(std::size_t slot) const;
    // The rooms the slot's definition was authored in; empty for an unknown slot, a guest-spawned object or
    // one that has moved. Throws as objectZoneFromRooms.
    std::span<const std::uint16_t> objectRooms(std::size_t slot) const;
    // Whether an authored fire (an object whose own model is the SPFX frame family) may be seen: once a frame
    // was imported, the first unswapped such object with authored rooms, not removed at mission start or back
    // in play, and in a look-ahead room or bound to a guest object. Throws as objectRooms.
    bool hasVisibleFireObject() const;
    // Whether the scene needs the fire frames: a visible fire object, guest fire effects or PARK2 flame
    // ribbons, the flamethrower (weapon 15) in hand, a light-giving effect light, or an explosion or burning
    // shot event.
    bool needsDynamicFireTextures() const;

    // ---- shot events ----
    // Appends a shot (kind 0, life 1, no source) numbered by the session's shot counter, dropping the oldest
    // event once ShotEvent::kMaxListed are held. The object import then marks an actor's shot with its slot.
    void addShotEvent(const std::array<double, 3>& position, const std::array<double, 3>& direction,
                      double intensity);

    // ---- guest watch ----
    // The frame to present: the bridge's current frame by its slot rule, without waiting for a running step.
    std::shared_ptr<const LegacyPresentationFrame> presentationFrame() const noexcept;
    // The retail pad actuator bytes (small motor on/off, large motor strength) as one little-endian halfword,
    // and how often they changed; zero without a VM. Waits for a running guest step first.
    struct PadActuatorWatch {
        std::uint16_t value = 0;
        std::uint64_t changeCount = 0;

        bool operator==(const PadActuatorWatch&) const = default;
    };
    PadActuatorWatch padActuatorWatch() const;

    // ---- scanner lookups (missions 14 and 15) ----
    // The first slot of class 89 that stands for the guest object the current snapshot's scanner aims at.
    std::optional<std::uint16_t> findScannerTargetObject() const;
    // The marker beside a slot of class 89 (findMarkerObjectNear at its pose translation).
    std::optional<std::uint16_t> findScannerMarkerObject(std::size_t slot) const noexcept;

    // ---- object import ----
    // Mirrors the snapshot's object records into the slots: binds guest-spawned actors to dynamic slots,
    // copies places, health, weapons and part poses, decides what is shown, derives the actors' animation
    // inputs and emits their shots. `changed` is true when the snapshot differs from the previous one. Throws
    // kind 0 "Mission room is invalid" for a listed room beyond the mission's room-object lists.
    void importObjects(const LegacyMissionSnapshot& snapshot, bool changed);
    // Grows the dynamic slots to `count` (never past 0xFFFF slots), each a copy of the first skinned mapped
    // slot (else the first mapped slot); nothing when no definition has a slot.
    void ensureDynamicSlots(std::size_t count);
    // Makes the dynamic slot a copy of the record's template (with a fresh state when rebinding or bound to
    // another template); false when the record has no template slot of its class.
    bool bindDynamicSlot(std::uint16_t slot, const LegacyActorRecord& record, bool rebind);
    // An active state's slot pose from its heading and position.
    void rebuildSlotPose(std::size_t slot);
    std::span<const std::uint16_t> dynamicSlots() const noexcept { return dynamicSlots_; }
    // Per slot: the guest object index of the last import, -1 for none.
    std::span<const std::int32_t> guestObjectIndices() const noexcept { return guestObjectIndices_; }
    // The guest hid the slot's object in the last import (its record's hidden bit); a slot without a record
    // there, or beyond the table, is not hidden.
    bool isObjectHidden(std::size_t slot) const noexcept {
        return slot < hiddenObjects_.size() && hiddenObjects_[slot] != 0;
    }
    // The import's animated mark and held weapon of a slot, before the model checks of the queries.
    bool isSlotMarkedAnimated(std::size_t slot) const noexcept {
        return slot < animated_.size() && animated_[slot];
    }
    std::optional<WeaponId> importedHeldWeapon(std::size_t slot) const noexcept {
        if (slot >= heldWeapons_.size() || heldWeapons_[slot].valid == 0) {
            return std::nullopt;
        }
        return heldWeapons_[slot].id;
    }

    // ---- special actors of the first mission ----
    // The special slot (A0, A1 or B1) a guest-spawned record of mission 0 belongs to; nothing in other
    // missions, for authored records or when the slot was not made.
    std::optional<std::uint16_t> findSpecialActorSlot(const LegacyActorRecord& record,
                                                      std::size_t authoredCount) const;
    // Shows the spawned special actors in their slots and retires the slots no record claims; mission 0 only.
    // Runs after importObjects on the same snapshot.
    void importSpecialActors(const LegacyMissionSnapshot& snapshot, bool changed);
    void retireSpecialSlot(std::size_t slot);
    // What a special slot (kSpecialA0 ... kSpecialB1) remembers of its guest actor: the guest object index
    // (-1 never seen, -2 lost), the identity hash (0 none) and the seen flag.
    std::int32_t specialActorGuestObject(std::size_t which) const noexcept {
        return which < 4 ? specialActors_.kinds[which / 2].guestObject[which % 2] : -1;
    }
    std::uint64_t specialActorHash(std::size_t which) const noexcept {
        return which < 4 ? specialActors_.kinds[which / 2].identityHash[which % 2] : 0;
    }
    bool specialActorSeen(std::size_t which) const noexcept {
        return which < 4 && specialActors_.kinds[which / 2].seen[which % 2] != 0;
    }

    // The guest's inventory as the current frame's status reports it; empty without a bridge or status, or
    // with a health or armour value that has its top bit set.
    std::optional<CampaignCarryState> readGuestWeaponState() const;

    // ---- camera ----
    // The one camera of the frame: the guest's, or the native camera in first-person aim, before the first
    // intro frame, in the end orbit and when gameplay has no guest frame.
    GameplayCameraPose cameraPose() const;
    // The eye of cameraPose() alone, for callers that need no view: cheaper, since the guest camera's
    // projection distance is not worked out.
    WorldPoint cameraEye() const;
    // Recomputes the stored follow pose from the body's camera, pulled in against walls (objects aside):
    // after each update, each frame import and each resynchronisation.
    void updateFollowCameraPose();
    // The follow pose shown in gameplay when the guest has no frame, and its smoothing.
    const GameplayCameraPose& followCameraPose() const noexcept { return followPose_; }
    const FollowCameraSmoothing& followCameraSmoothing() const noexcept { return followSmoothing_; }

    // ---- movement ----
    // Puts the body on the floor at (x, z) when one lies within 160 of its height and nothing blocks it.
    bool tryMove(PlayerLocomotion& body, double x, double z) override;
    // While the host first-person aim is wanted the body moves natively and the guest player follows it; on
    // release the guest takes the aim heading back. Called by update before the input reaches the guest. A
    // refused guest write faults and stops the session.
    void updateFirstPersonMovement(const GameplayInput& input);
    // Once per completed guest step: the body's animation counters, the screen fade and the actors' animation
    // counters move on by one tick.
    void advanceTickCounters();
    // 240 after a restart, falling to 0 as steps complete.
    std::uint8_t screenFadeLevel() const noexcept { return screenFadeLevel_; }
    bool hostAimEngaged() const noexcept { return hostAimEngaged_; }
    // The body heading when host aim engaged.
    std::int32_t savedBodyHeading() const noexcept { return savedBodyHeading_; }
    // The heading the guest player was given back on release, while that is pending.
    const std::optional<std::int32_t>& restoredHeading() const noexcept { return restoredHeading_; }

    // ---- input ----
    // Turns one step's input into the guest's pad, switches the host first-person aim in the guest when it
    // changes and publishes the aim ray. Main thread, between guest steps. A refused aim switch faults and
    // stops the session.
    void applyInputToGuest(const GameplayInput& input);
    // 1 while the host first-person aim is in effect, else 0.
    std::uint8_t isFirstPersonAimActive() const noexcept;
    bool aimRequested() const noexcept { return aimRequested_; }
    bool targetLockOutsideAim() const noexcept { return targetLockOutsideAim_; }
    double aimStrafe() const noexcept { return aimStrafe_; }
    bool hostAimActive() const noexcept { return hostAimActive_; }
    bool throwHoldLatched() const noexcept { return throwHoldLatched_; }
    bool throwHoldEngaged() const noexcept { return throwHoldEngaged_; }

    // ---- weapon switching (player/session_weapon_switch.cpp) ----
    // Cycle input: |delta| steps (at most 26) along the next (delta > 0) or previous table, queued as steps
    // of the running switch or, while other requests wait, as cycle entries behind them.
    void cycleWeapons(std::int64_t delta);
    // Starts the next switch from the request queue.
    void processQueuedWeaponRequests();
    // For menus: whether a weapon may be chosen now.
    bool canSelectWeapon(WeaponId id) const;
    // For the pause menu: asks the guest for the weapon (or selects it directly without a bridge).
    bool requestWeapon(WeaponId id);
    // The n-th (from 0) weapon the inventory holds whose table row names a model texture, counting ids 1 to
    // 25: what Quick Weapon n+1 asks for. None when fewer are held.
    std::optional<WeaponId> ownedWeaponByIndex(std::size_t n) const noexcept;
    // Clears the queues and flags: restarts, and the loop's restore of a carried inventory into the guest.
    void clearWeaponSwitch() noexcept;
    const std::deque<WeaponSwitchRequest>& weaponRequestQueue() const noexcept { return weaponRequestQueue_; }
    const std::deque<std::int8_t>& weaponStepQueue() const noexcept { return weaponStepQueue_; }
    WeaponId switchTarget() const noexcept { return switchTarget_; }
    bool switchInProgress() const noexcept { return switchInProgress_; }
    std::int8_t activeStepDirection() const noexcept { return activeStepDirection_; }
    WeaponId expectedWeapon() const noexcept { return expectedWeapon_; }
    bool stepInFlight() const noexcept { return stepInFlight_; }
    bool switchFromCycle() const noexcept { return switchFromCycle_; }
    bool quickSwitchPending() const noexcept { return quickSwitchPending_; }
    const DirectWeaponSelection& directSelection() const noexcept { return directSelection_; }

    // ---- animation ----
    // What the player's body shows: the locomotion's animation state and action, or the intro's kneel.
    PlayerAnimationRequest playerAnimationRequest() const noexcept;

    // ---- guest update protocol ----
    // One fixed step: waits for a running step, gates the input and hands it to the guest. True when a guest
    // step is due, which the caller runs (launchAsyncGuestUpdate or runGuestUpdate) and then finishes. In
    // intro mode the session steps the guest itself and answers false.
    bool update(const GameplayInput& input);
    // Starts the due step on a worker; false when no step is due or the last one was not collected.
    bool launchAsyncGuestUpdate();
    // Runs the due step on the calling thread, without importing it.
    void runGuestUpdate();
    // Imports and completes a synchronous step; also after an update that answered false.
    void finishGuestUpdate();
    // Never blocks.
    bool isAsyncGuestUpdateReady() const;
    // Completes a finished asynchronous step (waiting when it has not finished); rethrows what it threw.
    void collectAsyncGuestUpdate();
    // Blocks until a running step has finished, on the thread that launched it only; elsewhere returns at
    // once.
    void waitForGuestUpdate() const;
    bool stepDue() const noexcept { return stepDue_; }
    bool stepPending() const noexcept { return stepPending_; }
    bool guestUpdatePending() const noexcept { return guestUpdate_.valid(); }
    std::uint32_t aimLockCountdown() const noexcept { return aimLockCountdown_; }
    bool aimBlocked() const noexcept { return aimBlocked_; }
    // Copies taken before an asynchronous step for the renderers that run while it does.
    bool headPointAvailable() const noexcept { return headPointAvailable_; }
    struct Park2MeterWord {
        std::uint8_t value = 0;
        std::uint8_t valid = 0;

        bool operator==(const Park2MeterWord&) const = default;
    };
    Park2MeterWord park2MeterWord() const noexcept { return park2MeterWord_; }

    // ---- frame import and faults ----
    // Brings the session in line with the bridge's current frame, or enters the fault state. Callers have
    // waited for a running step (or are the finishing step).
    void importPresentationFrame();
    // Makes the next import take the bridge's frame as a new one even when its guest frame counter is the
    // last imported one: after the guest was written between frames (a carried inventory), the world and the
    // objects are read again.
    void forgetLastGuestFrame() noexcept {
        lastGuestFrameCounter_ = 0;
        lastGuestFrameCounterEngaged_ = false;
    }
    // Which side failed and why, as short static words (the detail may be the bridge's stop text, valid
    // until the bridge changes). Main thread, no step in flight.
    std::string_view faultReason() const noexcept;
    std::string_view faultDetail() const noexcept;
    std::span<const GuestEffectRecord> guestEffectRecords() const noexcept { return guestEffectRecords_; }
    std::span<const LabelledPrompt> labelledPrompts() const noexcept { return labelledPrompts_; }
    const SessionHudValues& hudValues() const noexcept { return hud_; }
    const MissionStatusFlags& statusFlags() const noexcept { return statusFlags_; }
    const std::array<std::uint32_t, 2>& statusWords() const noexcept { return statusWords_; }
    std::span<const std::string> objectiveStrings() const noexcept { return objectiveStrings_; }
    std::span<const std::string> parameterStrings() const noexcept { return parameterStrings_; }
    const std::array<std::uint32_t, 6>& missionStatusWords() const noexcept { return missionStatusWords_; }
    std::span<const std::uint32_t> statusEntries() const noexcept { return statusEntries_; }
    const std::optional<std::vector<std::uint32_t>>& routeRecord() const noexcept { return routeRecord_; }
    bool frameImported() const noexcept { return frameImported_; }
    // The HUD's targets, highlight, meters and labelled prompts from the frame's snapshot and status: the
    // frame import's last step, acting only when that frame's objects were imported (otherwise all is
    // cleared).
    void importHudState(const LegacyMissionSnapshot& snapshot, const LegacyFrameStatus& frameStatus);
    // The first slot standing for the guest object, whose record in the snapshot is present.
    std::optional<std::uint16_t> slotOfGuestObject(const LegacyMissionSnapshot& snapshot,
                                                   std::int32_t guestIndex) const noexcept;
    // As slotOfGuestObject, and the slot is not removed and is among the active objects.
    std::optional<std::uint16_t> visibleSlotOfGuestObject(const LegacyMissionSnapshot& snapshot,
                                                          std::int32_t guestIndex) const noexcept;
    // The first mission's C4 crate (guest object 279 of mission index 1), when the guest index names it.
    std::optional<std::uint16_t> findC4CrateSlot(const LegacyMissionSnapshot& snapshot,
                                                 std::int32_t guestIndex) const noexcept;
    // The guest player's place (y down) and rotation of the last frame in play.
    const std::optional<std::array<std::int32_t, 3>>& guestPlayerPosition() const noexcept {
        return guestPlayerPosition_;
    }
    const std::optional<std::array<std::int16_t, 9>>& guestPlayerRotation() const noexcept {
        return guestPlayerRotation_;
    }
    const MissionMovieRequest& movieRequest() const noexcept { return movieRequest_; }
    // The pending movie; taking it clears the request.
    MissionMovieRequest takeMovieRequest() noexcept;
    bool missionCompleteLatched() const noexcept { return missionCompleteLatched_; }
    bool missionFailedLatched() const noexcept { return missionFailedLatched_; }
    const std::optional<MissionObjectSlot>& playerSlot() const noexcept { return playerSlot_; }
    std::uint64_t lastImportedSequence() const noexcept { return lastImportedSequence_; }
    bool checkpointRequested() const noexcept { return checkpointRequested_; }
    bool checkpointPresent() const noexcept { return checkpointPresent_; }

    // ---- guest audio and cinematic status ----
    // The guest shows a cinematic view (or, in intro mode, has shown no frame yet).
    bool isCinematicView() const;
    // Recomputes whether a cinematic with CD streaming audio plays that the player may cut short.
    void pollGuestAudioState();
    // Runs the retail sound update once when the cinematic's audio may be cut short, then polls again.
    void interruptGuestAudio();
    bool interruptibleAudio() const noexcept { return interruptibleAudio_ != 0; }

    // ---- guest runtime accessors (main thread; each waits for a running step first) ----
    bool isDemoPlaybackActive();
    GuestVolumeLevels readGuestVolumeLevels();
    // One audio callback slice of the guest at 120 per second; a failure halts the bridge.
    bool advanceGuestAudio();
    // Moves up to frames.size() packed stereo frames out of the machine's output ring; the number moved.
    std::size_t drainGuestAudio(std::span<std::uint32_t> frames);

    // ---- mission restart ----
    // Back to the mission start: the native state as built, the guest's mission-start checkpoint, its frame
    // imported; mode intro.
    void resynchronize();

    // ---- saves and checkpoints (saves/session_saves.cpp; main thread, each waits for a running step) ----
    // Copies the saved members into out, reusing its tables: after the first capture into a record, capturing
    // again into it allocates nothing while the tables keep their sizes.
    void captureState(GameplaySessionState& out) const;
    // Puts a state back over the bridge's current frame and imports that frame. False with nothing changed
    // when the frame is missing, not newer than the last imported one or its index lists do not fit the
    // level; false too when the import faulted. Per-slot tables of another length are brought to the
    // session's slot count (new slots removed, with default-built states).
    bool restoreState(const GameplaySessionState& state);
    // F5: the bridge's quick-save slot and the session's state together; false (the earlier quick save kept)
    // without a running bridge, when faulted or stopped, with the player's health at 0 or when the bridge
    // refuses outside a calm moment of play.
    bool quickSave();
    // F8: the quick save put back, guest first, as often as wanted. When the guest went back but the native
    // state could not follow, the session faults with "quick-load-refused" rather than run the two apart.
    bool quickLoad();
    bool quickSavePresent() const noexcept { return quickSaveStored_; }
    // The bridge's checkpoint slot and the session's state together, while the bridge runs and the session
    // is not faulted; a bridge refusal keeps the request for a later step unless the bridge has stopped.
    void captureCheckpoint();
    // The restart at the last checkpoint: the bridge's checkpoint (its pending fade finished) and then the
    // checkpoint's state, with the weapon switch cleared. False without a stored checkpoint or when the
    // bridge refuses; when the guest went back but the native state could not follow, the session faults with
    // "checkpoint-restore-refused".
    bool restoreCheckpointState();
    const GameplaySessionState& checkpointState() const noexcept { return checkpointState_; }
    const GameplaySessionState& quickSaveState() const noexcept { return quickSaveState_; }

private:
    struct Construction; // the archives' stem index and the registry's keys, alive while constructing

    // The first mission's special actors copy the slots of these authored objects; B1 carries the 9mm.
    static constexpr std::size_t kSpecialActorADefinition = 172;
    static constexpr std::size_t kSpecialActorBDefinition = 184;
    static constexpr WeaponId kSpecialB1Weapon = 2;

    void loadWorldModels();
    void buildObjectSlots(Construction& build);
    void buildSpecialActorSlots();
    void registerRequiredModels(Construction& build);
    void buildInitialStates();
    void placePlayer();
    std::uint16_t registerModel(Construction& build, std::string_view stem, const HogEntry& entry,
                                std::uint32_t objectClass);
    // A slot of the template's model, replacement and class, at no pose; nothing when its model does not
    // resolve.
    std::optional<MissionObjectSlot> makeTemplateSlot(Construction& build, std::uint32_t templateIndex);
    std::optional<std::uint16_t> registerTemplateModel(Construction& build, std::string_view modelName,
                                                       std::uint32_t objectClass);
    MissionObjectRuntimeState initialRuntimeState(std::size_t slot) const;
    // The slot pose of an authored object where the mission file places it.
    static cx::math::GteMatrix authoredPose(const MissionObject& object) noexcept;
    // The object import's steps (objects/session_object_import.cpp, objects/first_mission_actors.cpp).
    struct ObjectImportFrame {
        bool inPlay = true; // the snapshot's in-play flag
        bool changed = false;
    };
    void importObjectRecord(std::uint16_t slot, const LegacyActorRecord& record,
                            const ObjectImportFrame& frame);
    void updateActorAction(MissionObjectRuntimeState& state, const LegacyActorRecord& record, bool changed);
    // Health, place, heading, movement and pose class of a shown skinned actor from its record.
    void applySkinnedActorRecord(std::uint16_t slot, const LegacyActorRecord& record, bool changed);
    // The slot pose of a shown skinned actor: the record's rotation at the state's position.
    void placeSkinnedSlot(std::uint16_t slot, const LegacyActorRecord& record);
    // The slot's model is an HMD with parts, and the record or the slot holds a pose for every part.
    bool hasFullPartPoses(std::uint16_t slot, const LegacyActorRecord& record) const noexcept;
    const MissionModelEntry* slotModel(std::size_t slot) const noexcept;
    // Takes the slot out of play: its state retired and inactive, removed set, out of the active objects.
    void retireObjectSlot(std::size_t slot);
    bool isSpecialActorSlot(std::size_t slot) const noexcept;
    // The active objects are edited through these while an import runs: entering and leaving cost O(1), and
    // closing the edit drops the left slots in one pass, keeping the order of the rest.
    void openActiveObjectEdit();
    void closeActiveObjectEdit();
    void enterActiveObjects(std::uint16_t slot);
    void leaveActiveObjects(std::uint16_t slot);
    void changeRoom(std::uint16_t room);
    bool roomHolds(std::uint16_t model, double x, double z) const noexcept;
    // The authored object the slot still stands for: null for a guest-spawned slot, an unknown definition or
    // an object that has left its authored x and z.
    const MissionObject* unmovedAuthoredObject(std::size_t slot) const noexcept;
    std::span<const std::uint16_t> authoredRooms(std::size_t definition) const;
    // The update protocol's private steps (stepping/).
    void prepareAsyncGuestUpdate();
    void updateCinematic();
    // Faults and stops the session with a static reason word, clearing what the HUD would keep showing.
    void enterFaultState(std::string_view reason);
    void appendEffectLight(const LegacyLightSource& light);
    // The frame import's steps (stepping/session_frame_import.cpp).
    void importFrameEvents();
    const std::vector<std::uint16_t>& frameRoomModelList(const LegacyMissionSnapshot& snapshot);
    void importFrameWorld(const LegacyMissionSnapshot& snapshot);
    void importPlayerShot(const LegacyMissionSnapshot& snapshot, const LegacyMissionStatus& status);
    void importPlayer(const LegacyMissionSnapshot& snapshot, const LegacyMissionStatus& status,
                      std::optional<std::int32_t> headingSource, bool keepBodyFloor);
    void importWeapons(const LegacyMissionStatus& status);
    void importMissionStatus(const LegacyMissionStatus& status);
    // The restart's steps, in resynchronize's order (stepping/session_resynchronize.cpp).
    void resetRoomsToMissionStart();
    void resetInventoryToMissionStart();
    void clearWhatFramesAndPlayerLeft();
    void resetObjectsAsBuilt();
    void placeActiveStatesOnTheirStarts();
    void placePlayerAtAuthoredStart();
    void restartGuestAtMissionStart();
    void rebuildRoomListsAndSnapCamera();
    // cameraPose() for the frame the bridge handed out (none without a running bridge).
    GameplayCameraPose cameraPoseOf(const LegacyPresentationFrame* frame) const;
    // The body's aim camera cleared of walls (camera/session_camera.cpp).
    GameplayCameraPose aimCameraPose(const LegacyMissionSnapshot& snapshot,
                                     const LegacyMissionStatus* status) const noexcept;
    // Tests set up camera situations that only a running mission reaches otherwise.
    friend struct GameplaySessionTestAccess;

    // ---- package ----
    const MissionPackage& package_;

    // ---- world ----
    std::vector<WorldModelEntry> worldModels_;
    std::vector<std::uint16_t> roomModelList_;
    std::vector<std::uint16_t> activeWorldModels_;
    std::vector<std::uint16_t> lookaheadModels_;
    std::vector<WorldVertexColours> worldVertexColours_;
    std::uint64_t worldVertexColoursRevision_ = 0;
    // Gives the list a revision no session has used yet.
    void reviseWorldVertexColours() noexcept;
    // The frame import's last room model list and the snapshot room and extra rooms it was built from: the
    // same rooms give the same list, so a frame in an unchanged room builds nothing.
    std::int16_t importedListRoom_ = -1;
    std::vector<std::uint16_t> importedListExtras_;
    std::vector<std::uint16_t> importedRoomList_;

    // ---- models ----
    std::vector<MissionModelEntry> modelEntries_;
    std::optional<EmdModel> scrimModel_;
    std::uint16_t playerModelIndex_ = 0;
    std::array<std::optional<std::uint16_t>, kWeaponSlotCount> weaponModels_{};
    std::optional<std::uint16_t> vestModel_;

    // ---- objects ----
    std::vector<MissionObjectSlot> objectSlots_;
    std::vector<std::optional<MissionObjectSlot>> templateSlots_; // one per object template
    std::vector<std::uint16_t> definitionSlots_;                  // one per authored object, kNoIndex: none
    std::vector<std::uint16_t> activeObjects_;
    std::vector<std::int16_t> slotHealth_;
    std::vector<std::int16_t> slotSecondHealth_;
    std::vector<bool> swapped_;
    std::vector<bool> removed_;
    std::vector<bool> animated_;
    std::vector<bool> enteredSet_;   // new slots enter set
    std::vector<bool> enteredClear_; // new slots enter clear; binding a dynamic slot clears it
    std::vector<MissionObjectRuntimeState> runtimeStates_;
    std::vector<MissionObjectRuntimeState> initialRuntimeStates_;
    struct SpecialActorTracking {
        std::array<std::uint16_t, 4> slots{kNoIndex, kNoIndex, kNoIndex, kNoIndex}; // A0, A1, B0, B1
        using Kind = SpecialActorMemory;
        std::array<Kind, 2> kinds{}; // A, B
    };
    SpecialActorTracking specialActors_;
    // The object import's per-slot and per-record tables; it sizes them.
    struct HeldWeapon {
        std::uint8_t id = 0;
        std::uint8_t valid = 0;
    };
    std::vector<std::int32_t> guestObjectIndices_; // -1: none
    std::vector<std::uint8_t> hiddenObjects_;
    std::vector<HeldWeapon> heldWeapons_;
    std::vector<std::uint16_t> dynamicSlots_;
    std::vector<std::uint16_t> recordSlots_;  // per dynamic guest record, kNoIndex: none
    std::vector<std::uint64_t> recordHashes_; // per dynamic guest record, 0: none
    std::size_t lastAuthoredCount_ = 0;
    bool lastAuthoredCountValid_ = false;
    // The import's working sets, kept to spare their allocation: slots claimed by a record, definitions
    // listed in a room of the room model list.
    std::vector<std::uint8_t> claimedSlots_;
    std::vector<std::uint8_t> definitionsInView_;
    // While an import edits the active objects: each slot's position in them, -1 when absent.
    std::vector<std::int32_t> activeObjectPositions_;
    bool activeObjectEditOpen_ = false;

    // ---- guest frame tracking ----
    std::uint64_t lastGuestFrameCounter_ = 0;
    bool lastGuestFrameCounterEngaged_ = false;
    std::uint64_t lastImportedSequence_ = 0;
    std::unique_ptr<LegacyNativeMissionBridge> bridge_;
    std::vector<ObjectGuestBinding> guestBindings_;

    // ---- mission status ----
    MissionStatusFlags statusFlags_;
    std::array<std::uint32_t, 2> statusWords_{};
    std::vector<std::string> objectiveStrings_;
    std::vector<std::string> parameterStrings_;
    std::array<std::uint32_t, 6> missionStatusWords_{}; // the status's flag word and the five after it
    std::vector<std::uint32_t> statusEntries_;
    std::optional<std::vector<std::uint32_t>> routeRecord_;
    bool frameImported_ = false;
    std::optional<std::array<std::int32_t, 3>> guestPlayerPosition_; // y down
    std::optional<std::array<std::int16_t, 9>> guestPlayerRotation_;
    MissionMovieRequest movieRequest_;
    bool missionCompleteLatched_ = false;
    bool missionFailedLatched_ = false;

    // ---- update protocol ----
    bool faulted_ = false;
    bool stepDue_ = false;
    bool stepPending_ = false;
    bool weaponChangeInput_ = false;
    WeaponId weaponAtStepStart_ = kNoWeapon;
    bool asyncPrepared_ = false;
    bool headPointAvailable_ = false;
    Park2MeterWord park2MeterWord_;
    std::uint32_t launchingThreadId_ = 0;
    // Declared after the bridge: released first, it waits for a running step before the bridge goes.
    std::future<void> guestUpdate_;
    bool guestUpdateTaken_ = false;
    std::string_view faultReason_ = "none";

    // ---- player ----
    std::optional<MissionObjectSlot> playerSlot_;
    PlayerStart playerStart_;
    PlayerLocomotion locomotion_;

    // ---- per-step records ----
    PlayerShotResult playerShotResult_;
    std::vector<ShotEvent> shotEvents_;
    std::uint32_t shotSequence_ = 0; // the number of the next shot event
    std::vector<GuestEffectRecord> guestEffectRecords_;
    std::vector<FlameRibbonRecord> flameRibbonRecords_;
    std::vector<LabelledPrompt> labelledPrompts_;
    SessionHudValues hud_;
    std::vector<EffectLightRecord> effectLights_;

    // ---- weapon switching ----
    // The per-step service of applyInputToGuest: the direct request, then at most one step played into the
    // guest.
    void serviceWeaponSwitch(const GameplayInput& input);
    // cycleWeapons as a step's input gives it: with a quick switch pressed in the same step the cycle waits.
    void queueWeaponCycle(std::int64_t delta, bool quickSwitchPressed);
    // Whether the guest takes a weapon step now: its status says the player may change weapons.
    bool weaponGuestReady() const;
    // Ends the running switch: no target, no steps, nothing in flight.
    void finishWeaponSwitch() noexcept;
    // Drops the step the guest did not take and plans the way to the target again from the current weapon.
    void replanWeaponSwitch() noexcept;
    // Plays the step at the front of the step queue into the guest; false when it would not move.
    bool playWeaponStep();
    std::deque<WeaponSwitchRequest> weaponRequestQueue_;
    WeaponId switchTarget_ = kNoWeapon;
    bool switchInProgress_ = false;
    std::deque<std::int8_t> weaponStepQueue_; // +1 or -1 per step still to play
    std::int8_t activeStepDirection_ = 0;     // 0: no step being played
    WeaponId expectedWeapon_ = kNoWeapon;
    bool stepInFlight_ = false;
    std::uint8_t unconfirmedReadySteps_ = 0; // ready steps since the active step was played, unconfirmed
    WeaponId activeStepFrom_ = kNoWeapon;    // the current weapon when the active step was played
    bool switchFromCycle_ = false;
    bool quickSwitchPending_ = false;
    DirectWeaponSelection directSelection_;

    // ---- first-person aim ----
    // Comes with the first-person aim and movement.
    bool aimRequested_ = false;          // the last input's aim
    bool targetLockOutsideAim_ = false;  // target lock pressed or held while not aiming
    double aimStrafe_ = 0.0;             // the sideways step while aiming, else 0
    bool hostAimActive_ = false;         // the first-person aim the guest was last told
    bool throwHoldLatched_ = false;      // a grenade press waits for its throw
    bool throwHoldEngaged_ = false;      // the throw runs: Square stays held until it ends
    std::uint32_t aimLockCountdown_ = 0; // steps left during which first-person aim is ignored (after a roll)
    bool aimBlocked_ = false;            // aim held off until the aim input is released
    // Whether the guest's cinematic audio may be cut short, and the quiet polls that must pass before it may
    // again.
    std::uint8_t interruptibleAudio_ = 0;
    std::uint8_t audioCooldownPending_ = 0;
    std::uint8_t audioQuietPolls_ = 0;

    // First-person movement: whether host aim is engaged, the body heading saved when it engaged, and the
    // heading the guest player gets back once aim is released (pending while it holds a value).
    bool hostAimEngaged_ = false;
    std::int32_t savedBodyHeading_ = 0;
    std::optional<std::int32_t> restoredHeading_;

    // ---- screen fade ----
    std::uint8_t screenFadeLevel_ = 0; // 240 on a restart, down 15 per completed step

    // ---- camera and mode ----
    // The stored follow pose starts at the origin with the native projection distance.
    GameplayCameraPose followPose_;
    FollowCameraSmoothing followSmoothing_;
    // The host aim anchor: where the guest's camera and player stood when aim last held still, which the aim
    // camera's lean measures against. The frame import sets and engages it; until it does the lean stays off.
    GuestCameraPlacement aimAnchor_;
    bool aimAnchorEngaged_ = false;
    std::uint8_t stopped_ = 0;
    GameplayMode mode_ = GameplayMode::Gameplay;
    std::uint32_t modeTicks_ = 0;
    // Saved, restored and cleared with the tick counter; nothing reads them.
    std::uint64_t modeWord_ = 0;
    std::uint8_t modeByte_ = 0;
    std::uint32_t cameraFlags_ = 0;

    // ---- saves ----
    bool checkpointRequested_ = false; // the guest reached a retail checkpoint
    bool checkpointPresent_ = false;
    GameplaySessionState checkpointState_;
    GameplaySessionState quickSaveState_;
    bool quickSaveStored_ = false;
    // Calls visit(state member, session member) for every saved member, and for a per-slot table
    // visit(state member, session member, fill) where fill(slot) builds the entry of a slot the state lacks:
    // capture and restore walk this one list.
    template <typename State, typename Session, typename Visit>
    static void forEachSavedMember(State& state, Session& session, Visit&& visit);
    // The occasions on which the session clears what its HUD shows. Each clears what its case needs, so the
    // lists differ; clearHud (stepping/session_hud_import.cpp) holds them side by side.
    enum class HudClearing : std::uint8_t { NewFrame, HudImport, Intro, Fault, Restore, Restart };
    void clearHud(HudClearing occasion) noexcept;
};

// The process-wide time spent running guest steps ("vm") and importing them ("bridge"), in milliseconds. The
// loop's frame statistics read and reset them when no step is in flight.
struct GuestUpdateTotals {
    double vmMilliseconds = 0.0;
    double bridgeMilliseconds = 0.0;
};
GuestUpdateTotals guestUpdateTotals() noexcept;
void resetGuestUpdateTotals() noexcept;

// The first of the first slotCount slots that is a scanner marker (class 111, its model "GRGLO" turning into
// "GDF") whose pose translation lies strictly within 128 of the point on every axis and within a sphere of
// radius 128; missions 14 and 15 only.
std::optional<std::uint16_t> findMarkerObjectNear(const std::array<std::int32_t, 3>& point,
                                                  std::size_t slotCount,
                                                  const GameplaySession& session) noexcept;

} // namespace cx::game
