/*
 * Feeds scripted pad readings to a menu navigator and checks which menu step each one yields. A
 * stick push gives a single step, and another needs the stick to come back near 128 on both axes
 * first. Each sequence runs on its own navigator, whose state carries from reading to reading, so
 * the order of the rows matters.
 */
#include "platform/input/analog_menu_navigator.h"

#include <gtest/gtest.h>

namespace cx::platform {
namespace {

struct Step {
    MenuPadView pad;
    MenuSteps steps;
};

// A mismatch does not stop the loop, so one wrong row can make later rows of the same sequence
// fail too; look at the lowest reported index first.
void runSteps(const char* name, std::initializer_list<Step> steps) {
    AnalogMenuNavigator navigator;
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(navigator.update(step.pad), step.steps) << name << " step " << index;
        ++index;
    }
}

constexpr MenuSteps kNone{};
constexpr MenuSteps kPrevious{true, false};
constexpr MenuSteps kNext{false, true};

// The id stays 7 unless given, so successive readings count as the same pad. The helper takes the
// id last, while the view stores it before x and y.
MenuPadView pad(std::uint8_t x, std::uint8_t y, std::int32_t id = 7) {
    return {true, id, x, y};
}

TEST(AnalogMenuNavigator, Sequences) {
    // With y at 168 (40 away) but x at 169 (41 away) the push is still held. The next reading
    // releases it but gives no step itself.
    runSteps("down from rest steps once until both axes come back within 40", {{pad(128, 128), kNone},
                                                                               {pad(128, 255), kNext},
                                                                               {pad(128, 255), kNone},
                                                                               {pad(128, 169), kNone},
                                                                               {pad(169, 168), kNone},
                                                                               {pad(128, 168), kNone},
                                                                               {pad(128, 255), kNext}});
    runSteps("up and left step previous, right steps next", {{pad(128, 128), kNone},
                                                             {pad(128, 0), kPrevious},
                                                             {pad(128, 128), kNone},
                                                             {pad(0, 128), kPrevious},
                                                             {pad(128, 128), kNone},
                                                             {pad(255, 128), kNext}});
    // Distances are from 128: 184 is 56 away, 185 is 57, 169 is 41 and 88 is 40 on the opposite
    // side.
    runSteps("thresholds: 56 does not step, 57 does; 41 holds, 40 releases", {{pad(128, 128), kNone},
                                                                              {pad(128, 184), kNone},
                                                                              {pad(128, 185), kNext},
                                                                              {pad(128, 169), kNone},
                                                                              {pad(128, 88), kNone},
                                                                              {pad(128, 72), kNone},
                                                                              {pad(128, 71), kPrevious}});
    // x alone would give previous here, so next shows that y decided.
    runSteps("y wins a tie (-127 against +127)", {{pad(128, 128), kNone}, {pad(1, 255), kNext}});
    runSteps(
        "a stick pushed when the pad is first seen does not step",
        {{pad(128, 255), kNone}, {pad(128, 255), kNone}, {pad(128, 128), kNone}, {pad(128, 255), kNext}});
    runSteps("another pad instance re-arms without a step", {{pad(128, 128, 1), kNone},
                                                             {pad(128, 255, 2), kNone},
                                                             {pad(128, 128, 2), kNone},
                                                             {pad(128, 0, 2), kPrevious}});
    // The pad returns with the same id 7, so only the disconnected reading can explain why the
    // pushed stick gives no step.
    runSteps("a disconnected pad forgets everything", {{pad(128, 128), kNone},
                                                       {{false, 7, 128, 255}, kNone},
                                                       {pad(128, 255), kNone},
                                                       {pad(128, 128), kNone},
                                                       {pad(128, 255), kNext}});
}

TEST(AnalogMenuNavigator, DisconnectClearsState) {
    AnalogMenuNavigator navigator;
    navigator.update(pad(128, 255));
    navigator.update({false, 7, 128, 255});
    EXPECT_EQ(navigator.padInstance, -1);
    EXPECT_EQ(navigator.heldDirection, 0);
    EXPECT_FALSE(navigator.armed);
}

} // namespace
} // namespace cx::platform
