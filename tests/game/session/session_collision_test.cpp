#include "game/session/gameplay_session.h"

#include "support/expect_error.h"
#include "support/session/box_level.h"
#include "support/session/synthetic_models.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::game {
namespace {

using test::boxFloor;
using test::BoxLevel;
using test::BoxPolygon;
using test::boxWall;

// Three rooms, floors at y = 0 unless said otherwise:
// - room 0, zone 0: x 0..2000, z -1000..1000. A stub wall at x = 1000 (z -900..-500, 400 high), a raised floor
//   at y = -100 over x 100..500, z 100..500 in a later section, and a slope whose normal's vertical share is
//   0.46 rising along x from (1200, z 200..600).
// - room 1, zone 3: x 2000..4000, z -1000..1000, with a platform (class 11, a 200-high slab of half-width 256)
//   at (3000, 0) and a blocking box (class 47, half-width 128, 256 high) at (2600, -600).
// - room 2, zone 1: x 1500..3000, z 800..3000, its floor at y = -100 and a wall at z = 2000. It overlaps room 0
//   at x 1500..2000, z 800..1000, outside room 1.
// Room 0 sees room 1; room 1 sees rooms 0 and 2; room 2 sees room 1. The mission starts in room 0, so room 2
// is not on the room model list.
BoxLevel threeRooms() {
    BoxLevel level;
    test::BoxRoom room0;
    room0.zone = 0;
    room0.sections = {
        {{boxFloor(0, 2000, -1000, 1000, 0)}},
        {{boxWall(1000, -900, 1000, -500, -400, 0),
          BoxPolygon{{{1200, 0, 200}, {1200, 0, 600}, {1660, -887, 200}}}}},
        {{boxFloor(100, 500, 100, 500, -100)}},
    };
    room0.firstList = {1};
    room0.secondList = {1};
    test::BoxRoom room1;
    room1.zone = 3;
    room1.sections = {{{boxFloor(2000, 4000, -1000, 1000, 0)}}};
    room1.firstList = {0, 2};
    room1.secondList = {2};
    test::BoxRoom room2;
    room2.zone = 1;
    room2.sections = {{{boxFloor(1500, 3000, 800, 3000, -100), boxWall(1500, 2000, 3000, 2000, -500, 0)}}};
    room2.firstList = {1};
    level.rooms = {room0, room1, room2};
    level.templates.push_back({11, "LIFT.EMD", ""});
    level.templates.push_back({47, "CRATE.GMD", ""});
    level.objects.push_back({.templateIndex = 1, .room = 1, .position = {3000, 0, 0}});
    level.objects.push_back({.templateIndex = 2, .room = 1, .position = {2600, 0, -600}});
    return level;
}

class SessionCollision : public ::testing::Test {
protected:
    void SetUp() override {
        package_ = std::make_unique<MissionPackage>(threeRooms().package());
        session_ = std::make_unique<GameplaySession>(*package_, false);
        ASSERT_EQ(session_->currentRoom(), 0);
    }
    void TearDown() override {
        session_.reset();
        package_.reset();
    }

    GameplaySession& session() { return *session_; }

private:
    std::unique_ptr<MissionPackage> package_;
    std::unique_ptr<GameplaySession> session_;
};

TEST_F(SessionCollision, FloorIsTheSurfaceNearestTheReference) {
    struct Case {
        double x, z, reference;
        FloorHit expected;
    };
    constexpr WorldPoint up{0.0, 1.0, 0.0};
    const Case cases[] = {
        // Room 0's floor, on the edge it shares with room 1 (listed first, room 0 wins the tie).
        {1000, 0, 30, {0.0, 0, up}},
        {2000, 1000, 0, {0.0, 0, up}},
        {0, -1000, -5, {0.0, 0, up}},
        // The raised floor of a later section is as near as the floor for reference -50: the first stays.
        {250, 300, -50, {0.0, 0, up}},
        {250, 300, -51, {-100.0, 0, up}},
        // The steep slope is no floor, even where its plane lies nearest the reference.
        {1300, 300, -190, {0.0, 0, up}},
        // Room 1's floor; the platform's top at -200 ties with it at -100 and loses, and wins when nearer. The
        // platform's floor belongs to the current room, whatever room holds it.
        {3000, 0, -100, {0.0, 1, up}},
        {3000, 0, -101, {-200.0, 0, up}},
        {3256, 256, -150, {-200.0, 0, up}},
        {3257, 0, -150, {0.0, 1, up}},
        // Room 2 is not listed; outside every listed room there is no floor.
        {2500, 2500, -100, {0.0, kNoIndex, up}},
        {-1, 0, 0, {0.0, kNoIndex, up}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session().findFloor(c.x, c.z, c.reference), c.expected) << c.x << ", " << c.z << " @" << c.reference;
    }
}

TEST_F(SessionCollision, BodiesAreBlockedByWallsAndBlockingObjectsWithinReach) {
    struct Case {
        double x, y, z;
        bool blocked;
    };
    const Case cases[] = {
        // The stub wall at x = 1000: 57 units away blocks, 58 does not, on either side and past its end.
        {943, 0, -700, true},
        {942, 0, -700, false},
        {1057, 0, -700, true},
        {1000, 0, -443, true},
        {1000, 0, -442, false},
        // Standing on something whose height puts the feet exactly at the wall's top, and one unit above it.
        {943, -400, -700, true},
        {943, -401, -700, false},
        // A head 390 above the feet reaches the wall's foot from below, one more unit does not.
        {943, 390, -700, true},
        {943, 391, -700, false},
        // The 0.46 slope is no wall.
        {1230, 0, 400, false},
        // Open floor.
        {500, 0, 0, false},
        // The blocking box at (2600, -600): its half-width 128 plus the body's 58, and its height 256 plus 390.
        {2786, 0, -600, true},
        {2787, 0, -600, false},
        {2600, 0, -414, true},
        {2600, -646, -600, true},
        {2600, -647, -600, false},
        {2600, 646, -600, true},
        {2600, 647, -600, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session().isBodyBlocked(c.x, c.y, c.z), c.blocked) << c.x << ", " << c.y << ", " << c.z;
    }
}

TEST_F(SessionCollision, ClearanceIsTheFirstHitAlongTheSegment) {
    struct Case {
        WorldPoint from, to;
        bool objects;
        double clearance;
    };
    const Case cases[] = {
        // Through the stub wall half way, and a graze that starts within 0.001 of the segment on it.
        {{900, -200, -650}, {1100, -200, -650}, false, 0.5},
        {{999.95, -200, -650}, {1099.95, -200, -650}, false, 1.0},
        // Ending exactly on the wall is a hit at 1, which is no hit at all.
        {{900, -200, -650}, {1000, -200, -650}, false, 1.0},
        // Over the wall's top.
        {{900, -401, -650}, {1100, -401, -650}, false, 1.0},
        // Through the blocking box's near face (x 2472) only when objects count.
        {{2400, -100, -600}, {2500, -100, -600}, true, 0.72},
        {{2400, -100, -600}, {2500, -100, -600}, false, 1.0},
        // Room 2's wall is not listed.
        {{2000, -200, 1500}, {2000, -200, 2500}, true, 1.0},
        // Down through the raised floor and the floor under it: the nearer counts.
        {{250, -200, 300}, {250, 100, 300}, false, 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(session().segmentClearance(c.from, c.to, c.objects), c.clearance, 1e-9)
            << c.from.x << "," << c.from.y << "," << c.from.z << " -> " << c.to.x << "," << c.to.y << "," << c.to.z;
    }
}

TEST_F(SessionCollision, SegmentsAreClearUnlessTheyHitTheListOrAnUnlistedRoom) {
    struct Case {
        WorldPoint from, to;
        std::uint16_t room;
        bool clear;
    };
    const Case cases[] = {
        // Room 2's wall counts only when room 2 is named; a listed room adds nothing, nor does an unknown one.
        {{2000, -200, 1500}, {2000, -200, 2500}, kNoIndex, true},
        {{2000, -200, 1500}, {2000, -200, 2500}, 2, false},
        {{2000, -200, 1500}, {2000, -200, 2500}, 1, true},
        {{2000, -200, 1500}, {2000, -200, 2500}, 3, true},
        // The stub wall near the far end: a hit at 0.996 or later leaves the segment clear, at 0.994 not.
        {{800, -200, -650}, {1000.8, -200, -650}, kNoIndex, true},
        {{800, -200, -650}, {1001.2, -200, -650}, 0, false},
        // Objects never count.
        {{2400, -100, -600}, {2500, -100, -600}, kNoIndex, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session().isSegmentClear(c.from, c.to, c.room), c.clear)
            << c.from.x << "," << c.from.z << " -> " << c.to.x << "," << c.to.z << " room " << c.room;
    }
}

TEST_F(SessionCollision, NearestSurfaceSearchesANamedUnlistedRoomToo) {
    struct Case {
        double x, z, reference;
        std::uint16_t room;
        SurfaceHit expected;
    };
    const Case cases[] = {
        {2500, 2500, 0, kNoIndex, {0.0, false}},
        {2500, 2500, 0, 2, {-100.0, true}},
        // Room 0's floor and room 2's at equal distance: the floor found first stays; a nearer one replaces it.
        {1800, 900, -50, 2, {0.0, true}},
        {1800, 900, -90, 2, {-100.0, true}},
        // A listed room adds nothing.
        {2500, 2500, 0, 1, {0.0, false}},
        {500, 0, -300, kNoIndex, {0.0, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session().findNearestSurface(c.x, c.z, c.reference, c.room), c.expected)
            << c.x << ", " << c.z << " room " << c.room;
    }
}

TEST_F(SessionCollision, ZoneIsTheCurrentRoomsUnlessTheNeighboursAgree) {
    struct Case {
        double x, z;
        std::uint8_t zone;
    };
    // From room 0 (zone 0), room 1's zone 3 takes no part.
    EXPECT_EQ(session().zoneAt(1000, 0), 0);
    EXPECT_EQ(session().zoneAt(3000, 0), 0);

    session().updateCurrentRoom(1, 2000, 0); // the shared edge lies in room 1
    ASSERT_EQ(session().currentRoom(), 1);
    const Case cases[] = {
        {2000, 0, 3},     // the current room's edge
        {1800, 0, 0},     // room 0 alone
        {2500, 2500, 1},  // room 2 alone
        {1800, 900, 3},   // rooms 0 and 2 disagree
        {-500, -500, 3},  // no room
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session().zoneAt(c.x, c.z), c.zone) << c.x << ", " << c.z;
    }
}

TEST_F(SessionCollision, LookaheadListsEveryRoomOnceAndStops) {
    const std::vector<std::uint16_t> rooms{0, 1, 2};
    const std::vector<std::uint16_t> roomList(session().roomModelList().begin(), session().roomModelList().end());
    EXPECT_EQ(roomList, (std::vector<std::uint16_t>{0, 1}));
    const std::vector<std::uint16_t> lookahead(session().lookaheadModels().begin(),
                                               session().lookaheadModels().end());
    EXPECT_EQ(lookahead, rooms);
}

TEST(SessionCollisionLevel, AResidentModelBeyondTheWorldModelsIsRefused) {
    MissionPackage package = threeRooms().package();
    package.layout.residentModels = {3};
    EXPECT_TRUE(test::throwsError([&] { GameplaySession session(package, false); },
                                  core::ErrorKind::InvalidData, "Active world model is invalid"));
}

} // namespace
} // namespace cx::game
