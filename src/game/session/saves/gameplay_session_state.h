#pragma once

// The native half of a quick save or checkpoint: one copy of every session member that play changes and that
// the frame import does not rebuild by itself. The guest half lives in one of the bridge's save-state slots;
// the two are always taken and put back together, guest first. A plain value: two states compare with ==.
//
// What stays out: whatever never changes after construction (the package, the models, the slots and their
// starting states) and whatever every import rebuilds (the status words and strings, the guest's player
// copies, the guest effects and prompts, the HUD's targets), plus the update protocol, the fault state and
// the first-person aim, which a restore clears.

#include "game/bridge/presentation/shot_event.h"
#include "game/session/camera/follow_camera_smoothing.h"
#include "game/session/camera/gameplay_camera_pose.h"
#include "game/session/objects/mission_object_runtime_state.h"
#include "game/session/objects/mission_object_slot.h"
#include "game/session/player/player_locomotion.h"
#include "game/session/player/weapon_switch.h"
#include "game/session/player/weapon_table.h"
#include "game/session/session_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace cx::game {

// The vertex colours of one section of a world model, which the frame import replaces from the guest.
struct WorldVertexColours {
    std::uint16_t model = 0;
    std::uint16_t section = 0;
    std::vector<std::uint16_t> colours; // one per section vertex

    bool operator==(const WorldVertexColours&) const = default;
};

// What the session remembers of one kind of the first mission's special actors: per actor the seen flag, the
// guest object index (-1 never seen, -2 lost) and the identity hash (0 none).
struct SpecialActorMemory {
    std::array<std::uint8_t, 2> seen{};
    std::array<std::int32_t, 2> guestObject{-1, -1};
    std::array<std::uint64_t, 2> identityHash{};

    bool operator==(const SpecialActorMemory&) const = default;
};

struct GameplaySessionState {
    // The player's body. As in the session, the record carries the current room and the inventory.
    struct Player {
        PlayerLocomotion locomotion;

        bool operator==(const Player&) const = default;
    };
    // The room-dependent model lists and the colours the guest gave the world.
    struct World {
        std::vector<std::uint16_t> roomModelList;
        std::vector<std::uint16_t> activeWorldModels;
        std::vector<std::uint16_t> lookaheadModels;
        std::vector<WorldVertexColours> vertexColours;

        bool operator==(const World&) const = default;
    };
    // The player's shot, the shot events with the number of the next one, and the mission status entries and
    // route.
    struct Shots {
        PlayerShotResult shotResult;
        std::vector<ShotEvent> events;
        std::uint32_t nextShotNumber = 1;
        std::vector<std::uint32_t> statusEntries;
        std::optional<std::vector<std::uint32_t>> routeRecord;

        bool operator==(const Shots&) const = default;
    };
    // The stored follow pose and its smoothing.
    struct FollowCamera {
        GameplayCameraPose pose;
        FollowCameraSmoothing smoothing;

        bool operator==(const FollowCamera&) const = default;
    };
    struct Mode {
        std::uint32_t cameraFlags = 0;
        std::uint8_t stopped = 0;
        GameplayMode mode = GameplayMode::Gameplay;
        std::uint32_t ticks = 0;
        std::uint64_t word = 0;
        std::uint8_t byte = 0;

        bool operator==(const Mode&) const = default;
    };
    // The direct selection and a running weapon switch, queues and all.
    struct WeaponSwitch {
        DirectWeaponSelection directSelection;
        std::deque<WeaponSwitchRequest> requestQueue;
        WeaponId target = kNoWeapon;
        bool inProgress = false;
        std::deque<std::int8_t> stepQueue;
        std::int8_t activeStepDirection = 0;
        WeaponId expectedWeapon = kNoWeapon;
        bool stepInFlight = false;
        std::uint8_t unconfirmedReadySteps = 0;
        WeaponId activeStepFrom = kNoWeapon;
        bool fromCycle = false;
        bool quickSwitchPending = false;

        bool operator==(const WeaponSwitch&) const = default;
    };
    // Per slot: what play changes of the objects.
    struct Objects {
        std::vector<std::int16_t> health;
        std::vector<bool> swapped;
        std::vector<bool> removed;
        std::vector<MissionObjectRuntimeState> runtimeStates;
        std::vector<bool> enteredClear; // the slots that entered the mission clear of the start's removed set

        bool operator==(const Objects&) const = default;
    };
    // How slots pair with guest actors: the bindings, the effect lights, the object import's memory and the
    // special actors' memory.
    struct GuestPairing {
        std::vector<ObjectGuestBinding> bindings;
        std::vector<EffectLightRecord> effectLights;
        std::size_t authoredCount = 0;
        bool authoredCountValid = false;
        std::vector<std::int32_t> guestObjectIndices; // per slot, -1: none
        std::vector<std::uint16_t> recordSlots;
        std::vector<std::uint64_t> recordHashes;
        std::array<SpecialActorMemory, 2> specialActors{};

        bool operator==(const GuestPairing&) const = default;
    };
    // The guest frame the state belongs to and what it asked of the host.
    struct Frame {
        std::optional<MissionObjectSlot> playerSlot;
        std::uint64_t guestFrameCounter = 0;
        bool guestFrameCounterEngaged = false;
        MissionMovieRequest movieRequest;
        bool missionCompleteLatched = false;

        bool operator==(const Frame&) const = default;
    };

    Player player;
    World world;
    Shots shots;
    std::uint8_t screenFadeLevel = 0;
    FollowCamera followCamera;
    Mode mode;
    WeaponSwitch weaponSwitch;
    Objects objects;
    GuestPairing guestPairing;
    Frame frame;

    bool operator==(const GameplaySessionState&) const = default;
};

} // namespace cx::game
