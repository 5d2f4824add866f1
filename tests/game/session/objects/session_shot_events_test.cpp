#include "game/session/gameplay_session.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>

namespace cx::game {
namespace {

TEST(SessionShotEvents, TheListKeepsTheNewest160AndTheNumberingGoesOn) {
    const MissionPackage package = test::SyntheticMission().package();
    GameplaySession session(package, false);
    ASSERT_TRUE(session.shotEvents().empty());

    for (int i = 0; i <= static_cast<int>(ShotEvent::kMaxListed); ++i) {
        session.addShotEvent({1.0 * i, -2.0, 3.0}, {0.0, 0.0, 1.0}, 0.5 * i);
    }
    const auto events = session.shotEvents();
    ASSERT_EQ(events.size(), ShotEvent::kMaxListed);
    // Numbers start at 1 (the restart that ends construction sets it). The 161st event dropped the first
    // (number 1); the rest keep their order and numbers.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].shotNumber, i + 2);
        EXPECT_EQ(events[i].position[0], static_cast<double>(i + 1));
    }
    ShotEvent expected;
    expected.kind = ShotEvent::kShot;
    expected.position = {160.0, -2.0, 3.0};
    expected.direction = {0.0, 0.0, 1.0};
    expected.intensity = 80.0;
    expected.life = 1;
    expected.secondWord = 1;
    expected.shotNumber = 161;
    EXPECT_EQ(events.back(), expected); // no source kind or slot: the caller marks an actor's shot

    session.addShotEvent({}, {}, 1.0);
    EXPECT_EQ(session.shotEvents().size(), ShotEvent::kMaxListed);
    EXPECT_EQ(session.shotEvents().front().shotNumber, 3u);
    EXPECT_EQ(session.shotEvents().back().shotNumber, 162u);
}

} // namespace
} // namespace cx::game
