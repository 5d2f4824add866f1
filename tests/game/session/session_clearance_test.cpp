#include "game/session/gameplay_session.h"
#include "game/session/world/session_clearance.h"
#include "support/session/box_level.h"
#include "support/session/synthetic_models.h"

#include <gtest/gtest.h>
#include <vector>

namespace cx::game {
namespace {

using test::boxFloor;
using test::boxWall;

// One room with walls across x at 300, 600 and 900 (each covering a different band of z), a ceiling patch and
// two blocking boxes, so that segments fanned across it stop at different places or nowhere.
test::BoxLevel fanLevel() {
    test::BoxRoom room;
    room.sections = {
        {{boxFloor(-200, 1400, -800, 800, 0)}},
        {{boxWall(300, -800, 300, -300, -400, 0), boxWall(600, -100, 600, 200, -400, 0)}},
        {{boxWall(900, 300, 900, 800, -400, 0), boxFloor(200, 500, -100, 100, -300)}},
    };
    test::BoxLevel level;
    level.rooms = {room};
    level.templates.push_back({47, "POST.GMD", ""});
    level.objects.push_back({.templateIndex = 1, .room = 0, .position = {450, 0, 400}});
    level.objects.push_back({.templateIndex = 1, .room = 0, .position = {1100, 0, -500}});
    level.models = {{"POST.GMD", test::syntheticBoxGmd(40, 200)}};
    return level;
}

// Any number of segments asked in one walk (taken eight at a time) get what each gets alone, with and without
// the objects: the walk's per-segment bookkeeping loses and mixes up nothing.
TEST(SessionClearance, SegmentsAskedTogetherGetWhatEachGetsAlone) {
    const MissionPackage package = fanLevel().package();
    const GameplaySession session(package, false);
    std::vector<ClearanceSegment> segments;
    for (int i = 0; i < 21; ++i) {
        const double z = -760 + 76.0 * i;
        segments.push_back({{0, -100.0 - 10 * (i % 4), 0}, {1300, -100.0 - 60 * (i % 5), z}});
    }
    segments.push_back({{400, -500, 0}, {400, -50, 0}}); // down through the ceiling patch
    for (const bool objects : {false, true}) {
        std::vector<double> together(segments.size(), -1.0);
        segmentClearances(session, segments, objects, together);
        int hits = 0;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            EXPECT_EQ(together[k], session.segmentClearance(segments[k].from, segments[k].to, objects))
                << "segment " << k << (objects ? " with objects" : "");
            hits += together[k] < 1.0 ? 1 : 0;
        }
        // The fan meets the walls, the patch and, with objects, the boxes; some segments pass between.
        EXPECT_GE(hits, objects ? 10 : 8);
        EXPECT_LT(hits, static_cast<int>(segments.size()));
    }
}

} // namespace
} // namespace cx::game
