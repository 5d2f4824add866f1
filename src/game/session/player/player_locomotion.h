#pragma once

// The native player body, its locomotion tables and the loaders that fill them from the player's animations.

#include "disc/hog_archive.h"
#include "game/session/player/gameplay_input.h"
#include "game/session/player/player_inventory.h"
#include "game/session/player/player_movement_resolver.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cx::game {

// One sample per clip frame: signed 8-bit displacements, x in byte 0 and z in byte 2.
using RootMotionTrack = std::vector<std::array<std::int8_t, 4>>;

// The root-motion tracks of the player's locomotion clips, by the movement they drive.
struct PlayerRootMotionTracks {
    RootMotionTrack walk;
    RootMotionTrack run;
    RootMotionTrack roll;
    RootMotionTrack rollVariant2;
    RootMotionTrack crouchedRoll;
    RootMotionTrack crouchedRollVariant1;
    RootMotionTrack crouchedRollVariant2;
    RootMotionTrack crouchedWalk;
    RootMotionTrack sidestepLeft;
    RootMotionTrack sidestepRight;

    bool operator==(const PlayerRootMotionTracks&) const = default;
};

// The follow camera's parameters: distance behind the player, eye height, target distance ahead and target
// height.
struct FollowCameraParameters {
    double distance = 672.0;
    double eyeHeight = 300.0;
    double targetDistance = 0.0;
    double targetHeight = 185.0;

    bool operator==(const FollowCameraParameters&) const = default;
};

// The aim camera's parameters: eye height, eye offset ahead of the body and the target's range.
struct AimCameraParameters {
    double eyeHeight = 50.0;
    double eyeForwardOffset = 34.0;
    double targetRange = 1600.0;

    bool operator==(const AimCameraParameters&) const = default;
};

// The native player body: a small state machine the session steps only while the host's first-person aim is in
// force. Every move is proposed to a PlayerMovementResolver; the body never moves by itself. Headings count 4096
// per turn and stay in 0..4095; y grows downwards (smaller is higher).
class PlayerLocomotion {
public:
    enum MovementMode : std::uint8_t { Idle = 0, Walk = 1, Run = 2, Sidestep = 3, CrouchedWalk = 4 };
    enum ActionState : std::uint8_t {
        NoAction = 0,
        Fire = 1,
        Roll = 2,
        Reload = 3,
        WeaponChange = 4,
        CrouchingDown = 5,
        StandingUp = 6,
        QuickTurn = 7,
        Interact = 8,
    };
    enum WeaponChangeRequest : std::uint8_t { NoChange = 0, NextWeapon = 1, PreviousWeapon = 2, ExplicitWeapon = 3 };

    // What animationState reports: the movement or action the body shows.
    enum AnimationState : std::uint8_t {
        Standing = 0,
        Walking = 1,
        Running = 2,
        SidestepLeftAnimation = 3,
        SidestepRightAnimation = 4,
        TurningLeft = 5,
        TurningRight = 6,
        CrouchedWalking = 7,
        Crouched = 8,
        Rolling = 9,
        CrouchedRolling = 10,
        CrouchingDownAnimation = 11,
        StandingUpAnimation = 12,
        QuickTurning = 13,
        Interacting = 14,
    };

    // Everything at rest at the origin, facing +z, the durations and camera parameters set, the camera snapped
    // once.
    PlayerLocomotion(const FollowCameraParameters& follow = {}, const AimCameraParameters& aim = {});

    // One tick (a guest step, 1/20 s): weapon change request, action state, turning, look, movement through
    // the resolver, aim pitch, camera.
    void step(const GameplayInput& input, PlayerMovementResolver& resolver);
    // Moves by (dx, dz) * speed, or when that is refused along x alone and then z alone (only for a move that
    // has both); true when one attempt was accepted.
    bool moveWithSliding(double dx, double dz, double speed, PlayerMovementResolver& resolver);
    // Counts the running action down and starts the first action the input asks for when none is busy.
    void updateActionState(const GameplayInput& input);
    // The root-motion track the roll moves by, by stance and roll variant.
    const RootMotionTrack& rollTable() const noexcept;
    int animationState() const noexcept; // an AnimationState
    // The heading to draw the body with: a sideways roll faces across its path.
    std::int32_t displayHeading() const noexcept;
    // Follows the body with the carried camera: the aim view while steering by aim, else the follow view,
    // snapped or smoothed.
    void updateCamera() noexcept;

    double x = 0.0;
    double y = 0.0; // the floor height
    double z = 0.0;
    std::int32_t heading = 0;
    std::uint8_t grounded = 0;
    std::uint8_t movementMode = Idle;
    std::uint8_t actionState = NoAction;
    std::uint8_t crouched = 0;
    std::uint8_t aimSteering = 0; // the previous step steered by aim
    std::uint8_t weaponChangeRequest = NoChange;
    PlayerRootMotionTracks rootMotion;
    std::uint64_t movementCycleCounter = 0;
    std::uint64_t actionTickCounter = 0;
    std::uint32_t subTickCounter = 0;
    std::uint32_t actionTimer = 0;
    std::uint8_t rollSide = 0; // 0 forward, 1 towards negative strafe, 2 towards positive strafe
    double forwardInput = 0.0;
    double strafeInput = 0.0;
    double turnRate = 0.0;
    std::int32_t aimHeading = 0;
    double aimPitch = 0.0; // -1000..1000
    std::uint16_t requestedWeaponCode = 0;
    std::uint8_t rollVariant = 0;
    std::int32_t fireDuration = 6;
    std::int32_t reloadDuration = 27;
    std::int32_t weaponChangeDuration = 28;
    std::int32_t crouchingDownDuration = 10;
    std::int32_t standingUpDuration = 11;
    std::int32_t quickTurnDuration = 14;
    std::int32_t interactDuration = 46;
    FollowCameraParameters followCamera;
    AimCameraParameters aimCamera;
    // The camera the body carries: snapped or smoothed by updateCamera.
    double cameraEyeX = 0.0;
    double cameraEyeY = 0.0;
    double cameraEyeZ = 0.0;
    double cameraTargetX = 0.0;
    double cameraTargetY = 0.0;
    double cameraTargetZ = 0.0;
    std::int32_t cameraProjectionDistance = 320;
    std::int32_t cameraAnimationState = 0;
    std::uint8_t cameraLastAim = 0;
    std::uint8_t cameraInitialised = 0;

    // The session's room and the player's inventory follow the record; saves copy all three.
    std::uint16_t currentRoom = 0; // world model index
    PlayerInventoryState inventory;

    // Saves compare whole records.
    bool operator==(const PlayerLocomotion&) const = default;
};

// A heading in 4096 units per turn, brought into 0..4095.
constexpr std::int32_t wrapHeading(std::int64_t heading) noexcept {
    return static_cast<std::int32_t>(((heading % 4096) + 4096) % 4096);
}

// The root-motion track of one locomotion clip of the archive, decoded for a model of partCount parts; empty
// when the clip has none. Throws what HogArchive::find and the animation reader throw.
RootMotionTrack loadRootMotionTrack(const HogArchive& archive, std::string_view clipName,
                                    std::uint64_t partCount);

// The same for a clip that must move the body: a clip without a track throws InvalidData "Player locomotion
// animation has no root-motion track: " followed by the clip's name.
RootMotionTrack loadRequiredRootMotionTrack(const HogArchive& archive, std::string_view clipName,
                                            std::uint64_t partCount);

// Every locomotion track of the player's animation archive: walk and run must have one, the others may be
// empty.
PlayerRootMotionTracks loadPlayerRootMotionTracks(const HogArchive& archive, std::uint64_t partCount);

} // namespace cx::game
