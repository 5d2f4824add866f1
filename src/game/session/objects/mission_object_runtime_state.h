#pragma once

// The native state of a mission object that the guest animates: an actor's place, health, weapon, patrol
// area and the animation inputs derived from the guest. Fields the renderers alone read are kept by position
// (they start at 0 and survive copies); the factors start at 1. Copies copy every field; a move takes the
// patrol list along and copies the rest.

#include "game/session/objects/actor_animation_key.h"
#include "game/session/world/world_geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::game {

struct MissionObjectRuntimeState {
    std::uint8_t active = 0;
    std::int16_t slotIndex = 0;
    std::int16_t definitionIndex = 0;
    std::uint8_t side = 0;      // 1 or 2
    std::uint8_t poseClass = 0; // 0 standing, 3 moving, 7 alert, 11 dying, 12 dead; construction sets others
    std::uint8_t weaponId = 0;  // below 26
    WorldPoint position;        // world units, y growing downwards
    WorldPoint secondPosition;
    // The actor's roaming area.
    double boundsMinX = 0.0;
    double boundsMaxX = 0.0;
    double boundsMinZ = 0.0;
    double boundsMaxZ = 0.0;
    double lookAtX = 0.0;
    double lookAtZ = 0.0;
    std::int32_t heading = 0; // 4096 per turn
    std::int16_t health = 0;  // never below 0
    std::uint16_t maximumHealth = 0;
    std::array<std::uint16_t, 2> toughnessWords{}; // read by the renderers
    std::uint32_t definitionWordB = 0;
    std::vector<WorldPoint> patrolPoints;
    std::uint8_t patrolling = 0;
    std::array<std::uint64_t, 2> patrolWords{};
    std::uint32_t factorA = 1;
    std::uint64_t factorWord = 0;
    std::uint32_t factorB = 1;
    std::array<std::uint8_t, 2> patrolParameters{}; // the authored path's loop flag and loop start
    std::uint8_t bindingByte = 0;                   // cleared when a guest actor is bound
    std::uint8_t specialActorKind = 0;
    std::uint8_t started = 0;
    std::uint32_t specialWord = 0;
    std::uint8_t specialByteA = 0;
    std::uint8_t specialActor = 0;
    std::uint8_t specialSlotNumber = 255; // 255: none
    std::uint8_t specialByteB = 0;
    std::uint8_t still = 0;
    std::uint8_t movingVariant = 0;
    std::array<std::uint64_t, 6> rendererWordsA{};
    std::uint8_t standingVariant = 0;
    std::uint8_t secondSpecial = 0;
    std::uint8_t notScriptedPose = 0;
    std::uint8_t scriptedPose = 0;
    std::array<std::uint32_t, 2> rendererWordsB{};
    std::array<std::uint64_t, 9> rendererWordsC{};
    std::uint8_t stanceByteBefore = 0;
    std::uint8_t stance = 0;
    std::int16_t loadedRounds = 0;
    std::int16_t reserveRounds = 0;
    std::int16_t roundsPerClip = 0;
    std::uint8_t subKind = 0;
    std::uint8_t movementType = 0; // 0 standing, 1 moving in the variant gait, 2 moving
    std::uint8_t fireState = 0;    // 0 idle, 1 alert, 2 firing
    // The sub-counter of the pose class, the look timer and the last shot counter, by index; the rest are the
    // renderers'.
    static constexpr std::size_t kPoseSubCounter = 0;
    static constexpr std::size_t kLookTimer = 2;
    static constexpr std::size_t kLastShotCounter = 5;
    std::array<std::uint32_t, 10> counters{};
    std::uint16_t trailingHalfword = 0;
    std::uint32_t trailingWord = 0;
    std::array<std::uint32_t, 2> trailingFactors{1, 1};
    double distanceMoved = 0.0; // in the last import
    std::int32_t shotsFired = 0;
    std::uint32_t randomSeed = 0x6D2B79F5;
    std::uint8_t actionActive = 0;
    std::uint8_t actionCode = 0;
    std::uint8_t actionStep = 0;
    std::uint8_t hasHeightOverride = 0;
    double heightOverride = 0.0;
    std::uint64_t animationCounterA = 0;
    std::uint64_t animationCounterB = 0;

    // The clip the actor shows now, from its pose class, movement, weapon and the flags the import derives;
    // the variant is the low two bits of the slot index.
    ActorAnimationKey animationKey() const noexcept;
    // Stops animating: pose class, movement, fire state, distance, last shot counter, the variant, second
    // special and scripted-pose flags, the action triple and both animation counters clear, and the state
    // becomes inactive. Health, place and weapon stay.
    void retire() noexcept;

    bool operator==(const MissionObjectRuntimeState&) const = default;
};

} // namespace cx::game
