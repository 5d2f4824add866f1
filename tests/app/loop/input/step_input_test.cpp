/*
 * Runs gameplay frames through the input pass and then the step input, and checks what a game step
 * receives. frame() returns the values of one frame, while handOver() gives a step what has
 * gathered since the last one; presses it has taken do not come back. Tests call openLatch()
 * before they feed input, as the movement axes stay at zero until the latch has opened; one
 * instead holds a movement key to keep it shut.
 */
#include "input_driver.h"

#include <gtest/gtest.h>
#include <limits>

namespace cx::test {
namespace {

constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();

TEST(StepInput, PressesBetweenTwoStepsAreKeptUntilOneStepTakesThem) {
    InputDriver d;
    d.openLatch();
    d.keys[kFireKey] = 1;
    EXPECT_TRUE(d.frame().firePressed);
    // Released before any step ran: the frame's own press flag drops at once, but the one kept for
    // the step does not.
    d.keys[kFireKey] = 0;
    EXPECT_FALSE(d.frame().firePressed);
    d.frame();

    const game::GameplayInput first = d.step.handOver(false);
    EXPECT_TRUE(first.firePressed);
    EXPECT_FALSE(first.fireHeld); // held values are the last frame's
    d.frame();
    EXPECT_FALSE(d.step.handOver(false).firePressed);
}

TEST(StepInput, TheWeaponCycleCountSaturatesAtTheSigned32BitLimits) {
    struct Case {
        const char* name;
        std::int32_t wheel;
        std::int32_t expected;
    };
    // Three frames of 2 add up to 6. At the limits a second frame would already overflow, and
    // kLeast has no positive counterpart in 32 bits, so negating it would overflow too.
    const Case cases[] = {{"up", kMost, kMost}, {"down", kLeast, kLeast}, {"small", 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDriver d;
        // The driver binds wheel up alone; without this the downward case would have no action to
        // count.
        d.bindings.codes[platform::kActionWeaponMenuPrevious] = game::kMouseInputBase + 6; // wheel down
        d.openLatch();
        for (int i = 0; i < 3; ++i) {
            d.sources.wheel = c.wheel;
            d.frame();
        }
        EXPECT_EQ(d.step.handOver(false).weaponCycleDelta, c.expected);
    }
}

TEST(StepInput, QuickWeaponThreeAsksForTheThirdHeldModelWeaponAndKeepsItUntilAStep) {
    InputDriver d;
    d.openLatch();
    d.keys[kQuickWeapon3Key] = 1;
    EXPECT_TRUE(d.frame(game::WeaponId{7}).weaponRequested);
    // The index is zero-based: key 3 asks for 2.
    EXPECT_EQ(d.askedFor, 2u);
    d.keys[kQuickWeapon3Key] = 0;
    d.frame();
    const game::GameplayInput input = d.step.handOver(false);
    EXPECT_TRUE(input.weaponRequested);
    EXPECT_EQ(input.requestedWeapon, 7);

    // Fewer held weapons than the key's number, or an answer of no weapon: nothing is asked of the game.
    for (const std::optional<game::WeaponId> answer :
         {std::optional<game::WeaponId>{}, std::optional<game::WeaponId>{0}}) {
        d.keys[kQuickWeapon3Key] = 1;
        EXPECT_FALSE(d.frame(answer).weaponRequested);
        EXPECT_FALSE(d.step.handOver(false).weaponRequested);
        // Released for a frame, so that the second answer is tried on a new press.
        d.keys[kQuickWeapon3Key] = 0;
        d.frame();
    }
}

TEST(StepInput, WithMouseTurn36UnitsTurnFullyAndABurstIsSpreadOverStepsWithAtMost36Kept) {
    InputDriver d; // 3 units a pixel
    d.context.mouseTurn = true;
    d.openLatch();

    d.sources.mouseDeltaX = 12;
    EXPECT_DOUBLE_EQ(d.frame().lateralAxis, 1.0);
    d.step.handOver(true);
    d.sources.mouseDeltaX = 0;
    EXPECT_EQ(d.frame().lateralAxis, 0.0);
    d.step.handOver(true);

    // The axis stops at 1.0, the step takes 36 of the 102 and the 66 left are cut to 36. One more
    // frame without motion therefore still turns fully, and then nothing remains.
    d.sources.mouseDeltaX = 34; // 102 units
    EXPECT_EQ(d.frame().lateralAxis, 1.0);
    d.step.handOver(true);
    EXPECT_EQ(d.step.mouseTurnTotal(), 36.0);
    d.sources.mouseDeltaX = 0;
    EXPECT_EQ(d.frame().lateralAxis, 1.0);
    d.step.handOver(true);
    EXPECT_EQ(d.step.mouseTurnTotal(), 0.0);
    EXPECT_EQ(d.frame().lateralAxis, 0.0);

    // Aiming, the mouse looks instead of turning.
    d.keys[kAimKey] = 1;
    d.sources.mouseDeltaX = 12;
    const game::GameplayInput& aiming = d.frame();
    EXPECT_EQ(aiming.lateralAxis, 0.0);
    EXPECT_EQ(d.step.mouseTurnTotal(), 0.0);
}

TEST(StepInput, ButtonsHeldThroughTheHoldOffDoNotPressAndTheAxesWaitForTheLatch) {
    InputDriver d;
    d.pass.setHoldOff(0.05);
    d.keys[kFireKey] = 1;
    d.keys[kForwardKey] = 1;
    // Thirty frames are 0.6 s, far beyond the 0.05 s hold-off and more than openLatch() allows, so
    // it is the held movement key that keeps the latch shut.
    for (int i = 0; i < 30; ++i) {
        const game::GameplayInput& f = d.frame();
        EXPECT_FALSE(f.firePressed);
        EXPECT_EQ(f.forwardAxis, 0.0); // a held movement key keeps the latch closed
    }
    EXPECT_FALSE(d.step.inputEnabled());
    d.keys[kForwardKey] = 0;
    d.openLatch();
    ASSERT_TRUE(d.step.inputEnabled());
    EXPECT_FALSE(d.step.handOver(false).firePressed);

    d.keys[kFireKey] = 0;
    d.frame();
    d.keys[kFireKey] = 1;
    d.keys[kForwardKey] = 1;
    const game::GameplayInput& f = d.frame();
    EXPECT_TRUE(f.firePressed);
    EXPECT_EQ(f.forwardAxis, 1.0);
}

TEST(StepInput, TheMouseLookOfTheFramesReachesTheStepWhileAimingOrWhenAShotWasFiredAiming) {
    struct Case {
        const char* name;
        bool fireWhileAiming;
        bool aimAtStep;
        bool lookExpected;
    };
    const Case cases[] = {{"aiming", false, true, true},
                          {"aim let go after a shot", true, false, true},
                          {"aim let go", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDriver d;
        d.openLatch();
        d.keys[kAimKey] = 1;
        d.keys[kFireKey] = c.fireWhileAiming;
        d.sources.mouseDeltaX = 10; // 30 units right
        d.sources.mouseDeltaY = 4;  // 11 units down
        d.frame();
        // The second frame adds no motion, so what the step gets was gathered in the first, and
        // whether it passes depends on the aim or the shot.
        d.sources.mouseDeltaX = 0;
        d.sources.mouseDeltaY = 0;
        d.keys[kAimKey] = c.aimAtStep;
        d.frame();
        const game::GameplayInput input = d.step.handOver(false);
        EXPECT_EQ(input.aimDeltaX, c.lookExpected ? 30.0 : 0.0);
        EXPECT_EQ(input.aimDeltaY, c.lookExpected ? 11.0 : 0.0);
        // The look went to that step only.
        d.frame();
        EXPECT_EQ(d.step.handOver(false).aimDeltaX, 0.0);
    }
}

TEST(StepInput, TheLookOffsetFollowsTheAimUntilAStepTakesItAndClearsOutsideTheAim) {
    InputDriver d;
    d.openLatch();
    d.keys[kAimKey] = 1;
    d.sources.mouseDeltaX = 10; // 30 units a frame
    platform::LookAdvance advance{
        .frameTime = InputDriver::kFrame, .firstPerson = true, .asynchronous = false};
    d.frame();
    d.step.advanceLook(advance);
    d.frame();
    d.step.advanceLook(advance);
    EXPECT_EQ(d.step.lookOffset().x, 60.0);

    // A synchronous step took the look: only the stick's turn over the time owed stays.
    advance.stepCompleted = true;
    advance.remainingStepTime = 0.01;
    // This frame's 30 units go to the step, and the centred stick adds no turn over the 0.01 s
    // still owed, so the offset falls to zero.
    d.frame();
    d.step.handOver(false);
    d.step.advanceLook(advance);
    EXPECT_EQ(d.step.lookOffset().x, 0.0);

    advance.stepCompleted = false;
    advance.firstPerson = false;
    // The mouse still moves in this frame; outside first person its 30 units don't build up.
    d.frame();
    d.step.advanceLook(advance);
    EXPECT_EQ(d.step.lookOffset(), platform::LookDelta{});
}

} // namespace
} // namespace cx::test
