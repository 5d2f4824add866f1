/*
 * Checks how successive lists of shots are folded into `latest`, the kind-zero shots of the last
 * list, and `recent`, the history kept between publishes. A shot number identifies an event, so a
 * repeated one replaces its older entry. publishToRender cuts the history back to the last list
 * and marks it to be dropped by the next absorb.
 */
#include "game/bridge/presentation/recent_shot_events.h"

#include <gtest/gtest.h>
#include <vector>

namespace cx::game {
namespace {

ShotEvent shot(std::uint32_t shotNumber, std::uint8_t kind = ShotEvent::kShot, double intensity = 1.0) {
    return ShotEvent{
        .kind = kind, .intensity = intensity, .life = 1, .secondWord = 1, .shotNumber = shotNumber};
}

std::vector<std::uint32_t> numbers(const std::vector<ShotEvent>& events) {
    std::vector<std::uint32_t> result;
    for (const ShotEvent& event : events) {
        result.push_back(event.shotNumber);
    }
    return result;
}

TEST(RecentShotEvents, KeepsKindZeroOncePerShotNumber) {
    RecentShotEvents shots;
    const std::vector<ShotEvent> first{shot(1, 1), shot(2), shot(3, 4), shot(4)};
    shots.absorb(first);
    EXPECT_EQ(numbers(shots.latest), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(shots.latest[0], first[1]); // copied whole

    // The session's list still holds shot 2, now changed, and a new shot 5: 2 is overwritten in place.
    shots.absorb(std::vector<ShotEvent>{shot(2, 0, 0.25), shot(5)});
    // Shot 4 is missing from the second list but stays in `recent`; only `latest` forgets it.
    EXPECT_EQ(numbers(shots.recent), (std::vector<std::uint32_t>{2, 4, 5}));
    EXPECT_EQ(shots.recent[0].intensity, 0.25);
    EXPECT_EQ(numbers(shots.latest), (std::vector<std::uint32_t>{2, 5}));
}

TEST(RecentShotEvents, KeepsTheNewest48) {
    RecentShotEvents shots;
    std::vector<ShotEvent> list;
    // Numbers 100 to 147 fill the history exactly, so the single shot 148 must push out 100 and
    // nothing else.
    for (std::uint32_t n = 100; n < 148; ++n) {
        list.push_back(shot(n));
    }
    shots.absorb(list);
    ASSERT_EQ(shots.recent.size(), 48u);
    shots.absorb(std::vector<ShotEvent>{shot(148)});
    ASSERT_EQ(shots.recent.size(), 48u);
    EXPECT_EQ(shots.recent.front().shotNumber, 101u);
    EXPECT_EQ(shots.recent.back().shotNumber, 148u);
}

TEST(RecentShotEvents, PublishingShowsTheLastListThenStartsAfresh) {
    RecentShotEvents shots;
    shots.absorb(std::vector<ShotEvent>{shot(1), shot(2)});
    shots.absorb(std::vector<ShotEvent>{shot(3)});
    shots.publishToRender();
    EXPECT_EQ(numbers(shots.recent), (std::vector<std::uint32_t>{3}));
    // The flag defers the clearing: shot 3 stays readable after the publish and goes when shot 4
    // is absorbed.
    EXPECT_TRUE(shots.resetPending);
    shots.absorb(std::vector<ShotEvent>{shot(4)});
    EXPECT_EQ(numbers(shots.recent), (std::vector<std::uint32_t>{4}));
    EXPECT_FALSE(shots.resetPending);
}

} // namespace
} // namespace cx::game
