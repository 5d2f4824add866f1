// The floor colour under a prop, on a booted synthetic level whose rooms the test replaces by one EMD floor,
// and the object questions of the world build (keycards and authored fires) on the same level.

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "mesh_fixture.h"
#include "render/models/mesh/object_ground_colour.h"
#include "render/models/mesh/object_queries.h"
#include "support/expect_error.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>
#include <memory>

namespace cx::platform::test {
namespace {

using Access = game::GameplaySessionTestAccess;

constexpr ModelColour kFallback{11, 22, 33};
constexpr std::uint16_t kFloorRed = 31;
constexpr std::uint16_t kFloorBlue = 31 << 10;

// A floor quad at height 0 (y down) spanning x and z from -1000 to 1000, red in its stored colours.
game::EmdSection floorSection() {
    game::EmdSection floor;
    floor.vertices = {emdVertex(-1000, 0, -1000, kFloorRed), emdVertex(1000, 0, -1000, kFloorRed),
                      emdVertex(-1000, 0, 1000, kFloorRed), emdVertex(1000, 0, 1000, kFloorRed)};
    floor.polygons = {emdPolygon({0, 1, 2, 3}, true)};
    return floor;
}

class ObjectGroundColour : public ::testing::Test {
protected:
    void SetUp() override {
        package_ = std::make_unique<game::MissionPackage>(cx::test::SyntheticMission(1, 3).package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        game::WorldModelEntry room;
        room.model.pageMask = 1;
        room.model.sections = {floorSection()};
        Access::worldModels(*session_) = {room};
        Access::activeWorldModels(*session_) = {0};
        cache_.beginFrame(0, Access::activeWorldModels(*session_), 4);
    }

    // Retail colours for the floor, all of one colour.
    void retailColours(std::uint16_t colour) {
        auto table = std::make_shared<WorldVertexColourTable>();
        table->push_back({0, 0, std::vector<std::uint16_t>(4, colour)});
        snapshot_.worldVertexColours = table;
    }

    ModelColour colourAt(std::size_t object, std::int32_t height, std::int32_t x = 0) {
        return computeObjectGroundColour(*session_, snapshot_, object, placedSlot(x, height, 0), kFallback,
                                         cache_);
    }

    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    RenderSnapshot snapshot_;
    ObjectGroundColourCache cache_;
};

TEST_F(ObjectGroundColour, AnObjectWithin768UnitsOfTheFloorTakesItsColourAndOneFartherKeepsItsOwn) {
    struct Case {
        std::int32_t height; // up, as the world says it
        ModelColour colour;
    };
    for (const Case& c : {Case{0, {248, 0, 0}}, Case{500, {248, 0, 0}}, Case{-500, {248, 0, 0}},
                          Case{768, {248, 0, 0}}, Case{800, kFallback}, Case{-800, kFallback}}) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(colourAt(0, c.height), c.colour);
    }
    EXPECT_EQ(colourAt(1, 0, 5000), kFallback) << "beside the floor";
    // Retail colours stand in for the stored ones.
    retailColours(kFloorBlue);
    EXPECT_EQ(colourAt(2, 100), (ModelColour{0, 0, 248}));
}

TEST_F(ObjectGroundColour, AStandingObjectResamplesItsTriangleAndAMovedOneSearchesAgain) {
    EXPECT_EQ(colourAt(0, 100), (ModelColour{248, 0, 0}));
    const GroundColourCacheEntry entry = cache_.entries()[0];
    EXPECT_EQ(entry.valid, 1);
    EXPECT_EQ(entry.found, 1);
    EXPECT_EQ(entry.vertexSlots, (std::array<std::uint64_t, 3>{0, 1, 2}));

    // The room's light changed: the cached triangle is sampled again, with the new colours.
    retailColours(kFloorBlue);
    EXPECT_EQ(colourAt(0, 100), (ModelColour{0, 0, 248}));

    // The floor moved away: a standing object whose cached triangle no longer lies under it searches again;
    // here it finds nothing and keeps that answer while it stands.
    for (game::EmdVertex& v : Access::worldModels(*session_)[0].model.sections[0].vertices) {
        v.x = static_cast<std::int16_t>(v.x + 5000);
    }
    EXPECT_EQ(colourAt(0, 100), kFallback);
    EXPECT_EQ(cache_.entries()[0].found, 0);
    Access::worldModels(*session_)[0].model.sections[0] = floorSection();
    EXPECT_EQ(colourAt(0, 100), kFallback) << "a standing object that found nothing keeps its fallback";
    // Moved: searched again.
    EXPECT_EQ(colourAt(0, 101), (ModelColour{0, 0, 248}));

    // A cached polygon index beyond the current tables searches again rather than reading past them.
    cache_.entries()[0].polygon = 7;
    EXPECT_EQ(colourAt(0, 101), (ModelColour{0, 0, 248}));
    EXPECT_EQ(cache_.entries()[0].polygon, 0u);

    // An object beyond the cache is answered without one.
    EXPECT_EQ(colourAt(9, 100), (ModelColour{0, 0, 248}));
}

TEST_F(ObjectGroundColour, RetailColoursOfTheWrongLengthStopTheFrame) {
    auto table = std::make_shared<WorldVertexColourTable>();
    table->push_back({0, 0, std::vector<std::uint16_t>(3, kFloorBlue)});
    snapshot_.worldVertexColours = table;
    EXPECT_TRUE(cx::test::throwsError([&] { colourAt(0, 100); }, core::ErrorKind::InvalidData,
                                      "Retail world vertex-color layout does not match EMD"));
}

TEST_F(ObjectGroundColour, ATriangleSampleHoldsItsSlotsAndIndicesToThePolygonAndTheColours) {
    const game::EmdSection floor = floorSection();
    const game::EmdPolygon& quad = floor.polygons[0];
    const math::PrecisePoint above{500, -50, 500};
    EXPECT_FALSE(sampleGroundTriangleColour(above, floor, quad, {}, {0, 1, 2}).valid) << "outside (0, 1, 2)";
    const GroundTriangleSample second = sampleGroundTriangleColour(above, floor, quad, {}, {1, 3, 2});
    ASSERT_TRUE(second.valid);
    EXPECT_DOUBLE_EQ(second.distance, 50.0);
    EXPECT_EQ(second.colour, (ModelColour{248, 0, 0}));
    game::EmdPolygon triangle = quad;
    triangle.isQuad = false;
    EXPECT_FALSE(sampleGroundTriangleColour(above, floor, triangle, {}, {1, 3, 2}).valid)
        << "no fourth corner";
    const std::array<std::uint16_t, 2> short_{kFloorBlue, kFloorBlue};
    EXPECT_FALSE(sampleGroundTriangleColour(above, floor, quad, short_, {1, 3, 2}).valid);
    game::EmdPolygon wild = quad;
    wild.vertexIndices[3] = 40;
    EXPECT_FALSE(sampleGroundTriangleColour(above, floor, wild, {}, {1, 3, 2}).valid);
}

TEST(KeycardPickup, OnlyClass99WithExactlyTheKeycardModel) {
    game::MissionObjectSlot pickup;
    pickup.objectClass = 99;
    game::MissionObjectSlot other;
    other.objectClass = 98;
    EXPECT_TRUE(isKeycardPickup(pickup, "KEYCARD.GMD"));
    EXPECT_FALSE(isKeycardPickup(other, "KEYCARD.GMD"));
    EXPECT_FALSE(isKeycardPickup(pickup, "KEYCARD.GMDX"));
    EXPECT_FALSE(isKeycardPickup(pickup, "KEYCARD"));
    EXPECT_FALSE(isKeycardPickup(pickup, "keycard.gmd"));
}

} // namespace
} // namespace cx::platform::test
