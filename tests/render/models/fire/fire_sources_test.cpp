// The fire a guest fire effect belongs to, on a synthetic level with two authored fires, and a flame ribbon's
// world quads.

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/fire/fire_sources.h"
#include "render/models/mesh/screen_quad_unprojection.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/camera_pose.h"
#include "render/world/camera/view_depth.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>

namespace cx::platform {
namespace {

using Access = game::GameplaySessionTestAccess;
using math::PrecisePoint;

// The lookups read three things from this record: the family in the first byte, and in `values`
// the slot followed by the guest index of the object the effect belongs to. That second value is
// matched against the numbers the tests put in guestObjectIndices.
game::GuestEffectRecord fireItem(std::uint8_t family, std::int16_t slot, std::int16_t owner,
                                 std::array<std::int32_t, 3> at) {
    game::GuestEffectRecord item;
    item.bytes = {family, 57, 0, 0, 0, 0, 0};
    item.values = {slot, owner};
    item.position = at;
    return item;
}

// The session is built from a reference to the package, so package_ is declared before session_
// and outlives it on destruction. Tests change the session's tables through Access after SetUp has
// put them in a state where both fires can be found.
class FireSources : public ::testing::Test {
protected:
    void SetUp() override {
        description_.templates.push_back({48, "CFIREA.GMD", ""});
        const auto fire = static_cast<std::uint32_t>(description_.templates.size() - 1);
        description_.objects.push_back({.templateIndex = fire, .room = 0, .position = {3072, 0, 512}});
        description_.objects.push_back({.templateIndex = fire, .room = 0, .position = {3172, 0, 512}});
        // Counted from the end, because the synthetic mission may already hold objects of its own.
        first_ = description_.objects.size() - 2;
        package_ = std::make_unique<game::MissionPackage>(description_.package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        // Definition order and slot order may differ, so the fires are addressed by their slots
        // from here on.
        slots_ = {session_->definitionSlots()[first_], session_->definitionSlots()[first_ + 1]};
        Access::setFrameImported(*session_, true);
        Access::activeObjects(*session_) = {slots_[0], slots_[1]};
        Access::activeWorldModels(*session_) = {0};
        Access::removedSlots(*session_).assign(session_->objectSlots().size(), false);
        // With -1 everywhere no slot is tied to a guest object, so a lookup by owner finds nothing
        // until a test enters an index.
        Access::guestObjectIndices(*session_).assign(session_->objectSlots().size(), -1);
    }

    cx::test::SyntheticMission description_;
    std::size_t first_ = 0;
    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    std::array<std::uint16_t, 2> slots_{};
};

TEST_F(FireSources, AnItemNamingAnAuthoredFireIsAnsweredByItWithoutItsGroup) {
    Access::guestObjectIndices(*session_)[slots_[1]] = 9;
    // Its group holds an item of another family, which would fail a group lookup.
    const std::vector<game::GuestEffectRecord> items{fireItem(2, 3, 9, {0, 0, 0}),
                                                     fireItem(1, 3, 9, {5, 5, 5})};
    // The item lies at the origin, far from both fires, so the answer can come from the owner
    // index alone. The point found is the authored position with y moved by -112.
    const AuthoredFireObject found = resolveFireSourcePoints(*session_, items[0], items);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.objectIndex, slots_[1]);
    EXPECT_EQ(found.position, (PrecisePoint{3172, -112, 512}));
    EXPECT_EQ(found.seed, fireObjectSeed(slots_[1]));
    EXPECT_EQ(findAuthoredFireObject(*session_, 9), found);
    // The first fire's slot still holds -1, so this also proves that an unset entry is not taken
    // for a match.
    EXPECT_FALSE(findAuthoredFireObject(*session_, -1).found);
    EXPECT_FALSE(findAuthoredFireObject(*session_, 8).found);
}

TEST_F(FireSources, AGroupBelongsToTheOneFireThatContainsIt) {
    // Around the first fire's point (3072, -112, 512), out of the second's reach (its x range starts at
    // 3020).
    const std::vector<game::GuestEffectRecord> group{fireItem(2, 4, 7, {2930, -120, 500}),
                                                     fireItem(2, 4, 7, {3000, -290, 600})};
    AuthoredFireObject found = resolveFireSourcePoints(*session_, group[0], group);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.objectIndex, slots_[0]);
    // Inside both fires: neither.
    const std::vector<game::GuestEffectRecord> shared{fireItem(2, 4, 7, {3100, -120, 500})};
    EXPECT_FALSE(resolveFireSourcePoints(*session_, shared[0], shared).found);
    // A member of the group naming another object, or of another family, fails the whole group.
    std::vector<game::GuestEffectRecord> mixed = group;
    mixed.push_back(fireItem(2, 4, 8, {2930, -120, 500}));
    EXPECT_FALSE(resolveFireSourcePoints(*session_, mixed[0], mixed).found);
    // The last item is replaced, not added to, so the family is now the one difference from a
    // group that resolves.
    mixed.back() = fireItem(1, 4, 7, {2930, -120, 500});
    EXPECT_FALSE(resolveFireSourcePoints(*session_, mixed[0], mixed).found);
    // A large fire is not looked up by its group; a removed fire or one outside the active rooms holds none.
    EXPECT_FALSE(resolveFireSourcePoints(*session_, fireItem(1, 4, 7, {2930, -120, 500}), group).found);
    // The second fire stays available but cannot reach the group, so the answer is none rather
    // than the next best fire.
    Access::removedSlots(*session_)[slots_[0]] = true;
    EXPECT_FALSE(resolveFireSourcePoints(*session_, group[0], group).found);
    // The slot is restored first, so that the room is the one reason left for the next failure:
    // both fires are in room 0.
    Access::removedSlots(*session_)[slots_[0]] = false;
    Access::activeWorldModels(*session_) = {1};
    EXPECT_FALSE(resolveFireSourcePoints(*session_, group[0], group).found);
}

TEST(FireContainment, BoundsAreInclusiveAndTwoContainingFiresFail) {
    const std::array candidates{FireCandidate{3, {0, 0, 0}}};
    struct Case {
        PrecisePoint p;
        bool inside;
    };
    // The box around a fire's point is lopsided: -152 to 207 in x and z, -189 to 1 in y. The first
    // two cases sit exactly on opposite corners, the others one unit past a single bound.
    for (const Case c : {Case{{-152, -189, -152}, true}, Case{{207, 1, 207}, true}, Case{{-153, 0, 0}, false},
                         Case{{0, 2, 0}, false}, Case{{0, -190, 0}, false}, Case{{0, 0, 208}, false}}) {
        const std::array group{c.p};
        EXPECT_EQ(findContainingFire(group, candidates).found, c.inside)
            << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    // The point 5 is inside both boxes, as the second runs from -142 to 217 in x; nearness does
    // not break the tie.
    const std::array two{FireCandidate{3, {0, 0, 0}}, FireCandidate{4, {10, 0, 0}}};
    const std::array group{PrecisePoint{5, 0, 0}};
    EXPECT_FALSE(findContainingFire(group, two).found);
    // With no points, "every point is inside" would hold for any fire, so the empty group needs
    // its own refusal.
    EXPECT_FALSE(findContainingFire({}, candidates).found) << "an empty group";
}

} // namespace
} // namespace cx::platform
