/*
 * Checks how a runtime state is turned into an animation key, and what a state holds once it is
 * copied, moved or freshly made. The key tests start from one living actor, change a few fields
 * and read the key back: first part by part against a table of state rules, then at byte level up
 * to the whole 64-bit value. The last test covers the state as a plain value. No session or
 * mission is needed, and each test builds its own states, so their order does not matter.
 */
#include "game/session/objects/mission_object_runtime_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace cx::game {
namespace {

using State = MissionObjectRuntimeState;

// A living actor in slot 6 (variant 2) with nothing set.
State livingActor() {
    State s;
    s.active = 1;
    // The low two bits of 6 (binary 110) are 10, which gives the variant 2 that the table test
    // expects on each row.
    s.slotIndex = 6;
    // Health has to be above zero for the scripted rows: the dead row sets it to 0 and gets action
    // 14 from its pose class instead of the scripted action 7.
    s.health = 100;
    s.maximumHealth = 100;
    return s;
}

// Rows that set several fields pin down which rule wins. Pose class 1 with movement type 2 still
// gives movement 1, for example, while pose class 7 with movement type 1 keeps that movement and
// takes its action from the last-shot counter. A new rule needs a row of its own and, where it
// overlaps an older one, a row that sets both.
TEST(ActorAnimationKey, EachRuleOfTheActorsStateGivesItsMovementAndAction) {
    const struct {
        const char* what;
        // Edits the living actor in place; a field the row does not name keeps the value
        // livingActor gave it.
        std::function<void(State&)> set;
        std::uint32_t movement;
        std::uint8_t action;
    } kCases[] = {
        // Scripted and special poses, while the actor lives.
        {"scripted pose", [](State& s) { s.scriptedPose = 1; }, 14, 7},
        {"scripted, acting with code 10",
         [](State& s) { s.scriptedPose = 1, s.actionActive = 1, s.actionCode = 10; }, 0, 8},
        {"scripted, acting with code 12",
         [](State& s) { s.scriptedPose = 1, s.actionActive = 1, s.actionCode = 12; }, 0, 9},
        {"scripted, code 10 but not acting", [](State& s) { s.scriptedPose = 1, s.actionCode = 10; }, 14, 7},
        {"scripted but dead: the dying rule",
         [](State& s) { s.scriptedPose = 1, s.health = 0, s.poseClass = 11, s.subKind = 1; }, 0, 14},
        {"second special flag", [](State& s) { s.secondSpecial = 1, s.movementType = 2; }, 2, 2},
        {"moving in the variant gait", [](State& s) { s.movingVariant = 1, s.distanceMoved = 0.5; }, 7, 1},
        {"the variant gait without a move", [](State& s) { s.movingVariant = 1; }, 0, 0},
        {"a moving special actor of the first kind",
         [](State& s) { s.specialActorKind = 1, s.started = 1, s.distanceMoved = 3; }, 2, 2},
        {"a special actor standing still",
         [](State& s) { s.specialActorKind = 1, s.started = 1, s.still = 1, s.distanceMoved = 3; }, 0, 0},
        {"a special actor not started", [](State& s) { s.specialActorKind = 1, s.distanceMoved = 3; }, 0, 0},
        {"standing variant", [](State& s) { s.standingVariant = 1, s.poseClass = 3; }, 8, 6},
        {"standing variant, alert after a shot",
         [](State& s) { s.standingVariant = 1, s.poseClass = 7, s.counters[State::kLastShotCounter] = 2; }, 8, 4},
        {"standing variant, alert", [](State& s) { s.standingVariant = 1, s.poseClass = 7; }, 8, 3},
        // Movement types under pose class 0.
        {"movement type 1", [](State& s) { s.movementType = 1; }, 1, 0},
        {"movement type 2", [](State& s) { s.movementType = 2; }, 2, 0},
        {"movement type 3", [](State& s) { s.movementType = 3; }, 1, 0},
        {"movement type 4", [](State& s) { s.movementType = 4; }, 3, 0},
        {"movement type 5", [](State& s) { s.movementType = 5; }, 4, 0},
        {"movement type 6", [](State& s) { s.movementType = 6; }, 5, 0},
        {"movement type 7", [](State& s) { s.movementType = 7; }, 6, 0},
        {"movement type 8", [](State& s) { s.movementType = 8; }, 0, 0},
        // Pose classes.
        {"pose class 1 walks whatever the movement", [](State& s) { s.poseClass = 1, s.movementType = 2; }, 1, 1},
        {"pose class 2 armed", [](State& s) { s.poseClass = 2, s.weaponId = 9, s.movementType = 2; }, 2, 3},
        {"pose class 2 unarmed", [](State& s) { s.poseClass = 2; }, 0, 0},
        {"pose class 5 armed", [](State& s) { s.poseClass = 5, s.weaponId = 1; }, 0, 3},
        {"pose class 7 with fire state 5", [](State& s) { s.poseClass = 7, s.fireState = 5; }, 2, 2},
        {"pose class 7 after a shot",
         [](State& s) { s.poseClass = 7, s.movementType = 1, s.counters[State::kLastShotCounter] = 1; }, 1, 4},
        {"pose class 7", [](State& s) { s.poseClass = 7; }, 0, 3},
        {"pose class 8", [](State& s) { s.poseClass = 8; }, 0, 5},
        {"pose class 9, odd shots", [](State& s) { s.poseClass = 9, s.shotsFired = 3; }, 0, 11},
        {"pose class 9, even shots", [](State& s) { s.poseClass = 9, s.shotsFired = 4; }, 0, 10},
        {"pose class 10", [](State& s) { s.poseClass = 10; }, 0, 12},
        {"pose class 11, sub-kind 0", [](State& s) { s.poseClass = 11; }, 0, 13},
        {"pose class 11, sub-kind 1", [](State& s) { s.poseClass = 11, s.subKind = 1; }, 0, 14},
        {"pose class 11, sub-kind 2", [](State& s) { s.poseClass = 11, s.subKind = 2; }, 0, 15},
        {"pose class 11, sub-kind 3", [](State& s) { s.poseClass = 11, s.subKind = 3; }, 0, 0},
        {"pose class 12, sub-kind 0", [](State& s) { s.poseClass = 12, s.health = 0; }, 0, 16},
        {"pose class 12, sub-kind 1", [](State& s) { s.poseClass = 12, s.subKind = 1; }, 0, 17},
        {"pose class 12, sub-kind 2", [](State& s) { s.poseClass = 12, s.subKind = 2; }, 0, 18},
        {"pose class 12, sub-kind 3", [](State& s) { s.poseClass = 12, s.subKind = 3; }, 0, 0},
        {"pose class 3 in a stance", [](State& s) { s.poseClass = 3, s.stance = 1, s.movementType = 2; }, 2, 3},
        {"pose class 3", [](State& s) { s.poseClass = 3; }, 2, 2},
        {"pose class 4", [](State& s) { s.poseClass = 4, s.movementType = 4; }, 2, 2},
        {"pose class 6 in a stance", [](State& s) { s.poseClass = 6, s.stance = 2; }, 0, 3},
        {"pose class 13", [](State& s) { s.poseClass = 13, s.weaponId = 2; }, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, so that no field set by one row leaks into the next.
        State state = livingActor();
        c.set(state);
        const ActorAnimationKey key = state.animationKey();
        EXPECT_EQ(key.movementType(), c.movement);
        EXPECT_EQ(key.action(), c.action);
        EXPECT_EQ(key.variant(), 2);
        // The weapon id reaches the key whichever rule chose the action: the pose class 13 row
        // gets action 0 and still carries weapon 2.
        EXPECT_EQ(key.weapon(), state.weaponId);
    }
}

// The three lists together hold each id from 0 to 25 exactly once, so moving a weapon to another
// class means moving it between lists here.
TEST(ActorAnimationKey, WeaponClassAndVariantFillTheirBytes) {
    const struct {
        std::uint8_t weaponClass;
        std::vector<WeaponId> weapons;
    } kClasses[] = {
        {0, {0, 3, 23, 24, 25}},
        {2, {6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 22}},
        {1, {1, 2, 4, 5, 14, 18, 19, 20, 21}},
    };
    for (const auto& c : kClasses) {
        for (const WeaponId weapon : c.weapons) {
            State state = livingActor();
            state.weaponId = weapon;
            EXPECT_EQ(state.animationKey().weaponClass(), c.weaponClass) << int(weapon);
        }
    }
    // 26 is the first id after the listed ones and 255 the largest a byte can hold; both fall back
    // to class 0.
    EXPECT_EQ(actorWeaponClass(26), 0);
    EXPECT_EQ(actorWeaponClass(255), 0);

    // The variant is the slot's low two bits, also for a slot whose signed index reads negative.
    for (const auto& [slot, variant] : {std::pair<std::int16_t, std::uint8_t>{4, 0}, {5, 1}, {-1, 3}}) {
        // Slot -1 has all its bits set, so its low two bits give 3. A signed remainder by 4 would
        // give -1 instead.
        State state = livingActor();
        state.slotIndex = slot;
        EXPECT_EQ(state.animationKey().variant(), variant) << slot;
    }

    // The whole word: movement above, then weapon id, variant, weapon class and action from the top down.
    State walking = livingActor();
    walking.slotIndex = 7;
    walking.weaponId = 9;
    walking.poseClass = 7;
    walking.movementType = 2;
    // Read from the top: movement 2 fills the upper 32 bits, then come weapon 09, variant 03 (7 &
    // 3), weapon class 02 and action 03, the one pose class 7 has without a shot.
    EXPECT_EQ(walking.animationKey().value, 0x0000000209030203ull);
    // Here make gets its parts directly. Variant 7 is cut to 3 and weapon 25 shows as 0x19, while
    // the class stays the 2 passed in, although the table above puts weapon 25 in class 0: make
    // does not work the class out from the weapon.
    EXPECT_EQ(ActorAnimationKey::make(0x12345678, 0x9A, 2, 7, 25).value, 0x123456781903029Aull);
}

TEST(MissionObjectRuntimeState, MovingTakesThePatrolPointsAlongAndCopiesTheRest) {
    State state = livingActor();
    state.patrolPoints = {{1, 2, 3}, {4, 5, 6}};
    // 77 and 9 differ from what a fresh state holds in factorB and stand out in the words, so a
    // move that reset these fields would be noticed below.
    state.rendererWordsC[8] = 77;
    state.factorB = 9;
    // The moved-to state is compared with this copy, because the source has lost its patrol points
    // by then.
    const State copy = state;
    EXPECT_EQ(copy, state);

    State moved = std::move(state);
    EXPECT_EQ(moved, copy);
    EXPECT_TRUE(state.patrolPoints.empty()); // NOLINT(bugprone-use-after-move): the move's contract
    // Only the patrol points leave the source; the plain fields are copied and stay readable in it
    // after the move.
    EXPECT_EQ(state.rendererWordsC[8], 77u);
    EXPECT_EQ(state.factorB, 9u);

    // A default state: factors 1, the seed, no special slot.
    const State fresh;
    EXPECT_EQ((std::array{fresh.factorA, fresh.factorB, fresh.trailingFactors[0], fresh.trailingFactors[1]}),
              (std::array<std::uint32_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(fresh.randomSeed, 0x6D2B79F5u);
    EXPECT_EQ(fresh.specialSlotNumber, 255);
}

} // namespace
} // namespace cx::game
