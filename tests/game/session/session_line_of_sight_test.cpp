#include "game/session/gameplay_session.h"

#include "support/session/box_level.h"
#include "support/session/synthetic_models.h"

#include <gtest/gtest.h>
#include <memory>

namespace cx::game {
namespace {

using test::boxFloor;
using test::BoxLevel;
using test::boxWall;

// One room (x -1000..3000, z -3000..3000) with side-by-side lanes along x, each an observer near x = 0 and a
// target near x = 1000 (or one above the other), the target's centre 100 above the floor:
// - z = 0: a low wall at x = 500 with its top at -150, reaching below the floor to +500;
// - z = 500: the same wall with its top at -180;
// - z = 1000: a lintel at x = 500 down to -75 and a kerb at x = 900 up to -40;
// - z = 1600: a tall wall at x = 1000;
// - z = -1000 and z = -2000: a tall wall at x = 500 that leaves only the +z side open, with a thin pillar
//   (class 47, half-width 8) between the target and its +z side sample on the first lane only;
// - x = 2000 and x = 2500 at z = 0: small ceilings at y = -150, long across z and long along x respectively.
BoxLevel laneLevel() {
    test::BoxRoom room;
    room.sections = {
        {{boxFloor(-1000, 3000, -3000, 3000, 0)}},
        {{boxWall(500, -200, 500, 200, -150, 500), boxWall(500, 300, 500, 700, -180, 0),
          boxWall(500, 800, 500, 1200, -1000, -75), boxWall(900, 800, 900, 1200, -40, 0),
          boxWall(1000, 1400, 1000, 1800, -1000, 0), boxWall(500, -1400, 500, -980, -1000, 0),
          boxWall(500, -2400, 500, -1980, -1000, 0), boxFloor(1980, 2020, -70, 70, -150),
          boxFloor(2440, 2560, -20, 20, -150)}},
    };
    BoxLevel level;
    level.rooms = {room};
    level.templates.push_back({47, "PILLAR.GMD", ""});
    level.objects.push_back({.templateIndex = 1, .room = 0, .position = {1000, 0, -971}});
    level.models = {{"PILLAR.GMD", test::syntheticBoxGmd(8, 400)}};
    return level;
}

class SessionLineOfSight : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        package_ = std::make_unique<MissionPackage>(laneLevel().package());
        session_ = std::make_unique<GameplaySession>(*package_, false);
    }
    static void TearDownTestSuite() {
        session_.reset();
        package_.reset();
    }

    static const GameplaySession& session() { return *session_; }

private:
    static inline std::unique_ptr<MissionPackage> package_;
    static inline std::unique_ptr<GameplaySession> session_;
};

TEST_F(SessionLineOfSight, TargetIsSeenWhenOneSampleIsClearFromTheObserverAndTheTarget) {
    struct Case {
        const char* what;
        LegacyNativePoint observer;
        LegacyNativePoint target;
        bool crouched;
        bool visible;
    };
    const Case cases[] = {
        {"the sample 72 up clears a low wall", {0, -172, 0}, {1000, -100, 0}, false, true},
        {"a wall above that sample hides it", {0, -172, 500}, {1000, -100, 500}, false, false},
        {"a crouched target's lower sample, 36 down, passes under the lintel", {0, -64, 1000},
         {1000, -100, 1000}, true, true},
        {"standing, its lower sample 72 down meets the kerb", {0, -64, 1000}, {1000, -100, 1000}, false, false},
        {"a target on the wall's face is seen", {0, -100, 1600}, {1000, -100, 1600}, false, true},
        {"one unit behind it, not", {0, -100, 1600}, {1001, -100, 1600}, false, false},
        {"the open side sample is reachable from the centre", {0, -100, -2000}, {1000, -100, -2000}, false, true},
        {"a thin pillar cuts the side sample off the centre", {0, -100, -1000}, {1000, -100, -1000}, false,
         false},
        {"straight above, the side samples lie along x past a ceiling narrow in x", {2000, -1000, 0},
         {2000, -100, 0}, false, true},
        {"and not along z past one narrow in z", {2500, -1000, 0}, {2500, -100, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session().hasLineOfSight(c.observer, c.target, c.crouched), c.visible) << c.what;
    }
}

TEST_F(SessionLineOfSight, FunctionObjectTakesTheVmsPointsWithYUp) {
    const auto lineOfSight = session().lineOfSightCallback();
    ASSERT_TRUE(lineOfSight);
    // Over the low wall as the VM gives the points, (x, -y, z); the same numbers read y-down lie in the wall.
    const LegacyNativePoint observer{0, 172, 0};
    const LegacyNativePoint target{1000, 100, 0};
    EXPECT_TRUE(lineOfSight(observer, target, false));
    EXPECT_FALSE(session().hasLineOfSight(observer, target, false));
    // Behind the tall wall, whichever way up.
    EXPECT_FALSE(lineOfSight({0, 100, 1600}, {1001, 100, 1600}, false));
}

} // namespace
} // namespace cx::game
