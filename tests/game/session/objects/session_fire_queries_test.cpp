/*
 * Checks when a session reports a visible authored fire and when it needs the fire animation
 * frames. Both tests build one session from a synthetic mission, write its internal state through
 * the test access, and ask the queries again for each row of a table. The first level has an
 * authored fire, so both queries must agree; the second has none, so that other sources of fire
 * are seen alone. The rows share a session, which means that whatever a row changes has to be put
 * back before the next one.
 */
#include "game/session/gameplay_session.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;

// The default synthetic level with an authored fire (class 48, CFIREA, which the session registers as the SPFX
// frame family) standing in room 0; its definition index.
std::size_t addFire(test::SyntheticMission& mission) {
    mission.templates.push_back({48, "CFIREA.GMD", ""});
    // The template has to be pushed first: its index is taken as the last one in the list.
    mission.objects.push_back({.templateIndex = static_cast<std::uint32_t>(mission.templates.size() - 1),
                               .room = 0,
                               .position = {3072, 0, 512}});
    return mission.objects.size() - 1;
}

TEST(SessionFireQueries, AnAuthoredFireIsVisibleInALookaheadRoomOrBoundToItsGuestObject) {
    test::SyntheticMission description;
    // The fire goes in before package() is called, so that the package the session is built from
    // includes it.
    const std::size_t fire = addFire(description);
    const MissionPackage package = description.package();
    GameplaySession session(package, false);
    const std::uint16_t slot = session.definitionSlots()[fire];
    // The slot indexes several tables below, so the test stops here if the definition got none.
    ASSERT_NE(slot, kNoIndex);
    ASSERT_EQ(session.modelEntries()[session.objectSlots()[slot].modelIndex].kind(), MissionModelKind::SpfxFrames);

    // A fresh session each time would cost a guest boot per case: each case changes the state and the
    // baseline below puts it back.
    const auto baseline = [&] {
        Access::setFrameImported(session, true);
        Access::activeObjects(session) = {slot};
        Access::lookaheadModels(session) = {0, 1};
        // Assigned in full rather than cleared at one slot, because one row shortens this set.
        Access::removedSlots(session).assign(session.objectSlots().size(), false);
        Access::swappedSlots(session).assign(session.objectSlots().size(), false);
        // -1 stands for no guest object; 0 is a real index, which is why one row binds the fire to
        // exactly 0.
        Access::guestObjectIndices(session).assign(session.objectSlots().size(), -1);
        Access::objectSlot(session, slot).swapped = 0;
    };
    const struct {
        const char* name;
        std::function<void()> change;
        bool visible;
    } kCases[] = {
        {"active, its room looked ahead to", [] {}, true},
        {"before any frame was imported", [&] { Access::setFrameImported(session, false); }, false},
        {"swapped to its replacement", [&] { Access::swappedSlots(session)[slot] = true; }, false},
        {"showing its replacement", [&] { Access::objectSlot(session, slot).swapped = 1; }, false},
        {"not active, not removed at start", [&] { std::erase(Access::activeObjects(session), slot); }, true},
        {"not active and removed at start",
         [&] {
             // Both changes are needed to hide the fire: the rows that make only one of them still
             // expect it to be visible.
             std::erase(Access::activeObjects(session), slot);
             Access::removedSlots(session)[slot] = true;
         },
         false},
        {"not active, past the end of the removed set",
         [&] {
             std::erase(Access::activeObjects(session), slot);
             // Leaves entries 0 to slot - 1, so the fire's own index is one past the end. An
             // inactive slot without an entry counts as not visible.
             Access::removedSlots(session).resize(slot);
         },
         false},
        {"active though removed at start",
         [&] { Access::removedSlots(session)[slot] = true; },
         true},
        {"its room not looked ahead to", [&] { Access::lookaheadModels(session) = {1, 2}; }, false},
        {"its room not looked ahead to, bound to guest object 0",
         [&] {
             // Drops the fire's room 0 from the list; in this row only the guest binding below
             // keeps the fire visible.
             Access::lookaheadModels(session) = {1, 2};
             Access::guestObjectIndices(session)[slot] = 0;
         },
         true},
        {"moved from where it was authored: no authored rooms",
         [&] { Access::objectSlot(session, slot).pose.t[0] += 64; },
         false},
    };
    // Read before any row runs, since the baseline leaves the pose alone and the last row shifts
    // it by 64.
    const std::int32_t authoredX = session.objectSlots()[slot].pose.t[0];
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        baseline();
        Access::objectSlot(session, slot).pose.t[0] = authoredX;
        // Has to follow the resets above, which would otherwise undo the row's change.
        c.change();
        EXPECT_EQ(session.hasVisibleFireObject(), c.visible);
        EXPECT_EQ(session.needsDynamicFireTextures(), c.visible) << "nothing else burns";
    }
}

// The rows that expect false are near misses of those that expect true: weapon 14 beside 15, a
// light of the right kind but inactive, an active light of kind 0, and a shot of kind 0 beside
// kinds 3 and 4.
TEST(SessionFireQueries, FireEffectsFlamesTheFlamethrowerFireLightsAndBurningShotsNeedTheFireFrames) {
    const MissionPackage package = test::SyntheticMission().package();
    GameplaySession session(package, false);
    const auto light = [](std::uint8_t active, std::uint8_t kind) {
        EffectLightRecord record;
        record.active = active;
        record.kind = kind;
        return record;
    };
    const auto shot = [](std::uint8_t kind) {
        ShotEvent event;
        event.kind = kind;
        return event;
    };
    const struct {
        const char* name;
        std::function<void()> change;
        bool needed;
    } kCases[] = {
        {"nothing burning", [] {}, false},
        {"a guest fire effect", [&] { Access::guestEffects(session).push_back({}); }, true},
        {"a PARK2 flame ribbon", [&] { Access::flameRibbons(session).push_back({}); }, true},
        {"the flamethrower in hand", [&] { Access::locomotion(session).inventory.currentWeapon = 15; }, true},
        {"weapon 14 in hand", [&] { Access::locomotion(session).inventory.currentWeapon = 14; }, false},
        {"a light-giving effect light", [&] { Access::effectLights(session).push_back(light(1, 1)); }, true},
        {"a light-giving light switched off", [&] { Access::effectLights(session).push_back(light(0, 1)); }, false},
        {"a projectile's light", [&] { Access::effectLights(session).push_back(light(1, 0)); }, false},
        {"an explosion", [&] { Access::shotEvents(session).push_back(shot(3)); }, true},
        {"a burning shot", [&] { Access::shotEvents(session).push_back(shot(4)); }, true},
        {"a muzzle shot", [&] { Access::shotEvents(session).push_back(shot(0)); }, false},
    };
    // A copy of the weapon the session starts with, taken before a row replaces it, so that each
    // round can put it back.
    const WeaponId weapon = session.locomotion().inventory.currentWeapon;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Emptied before each row, as the rows only append: a leftover effect would make the later
        // rows that expect false fail.
        Access::guestEffects(session).clear();
        Access::flameRibbons(session).clear();
        Access::effectLights(session).clear();
        Access::shotEvents(session).clear();
        Access::locomotion(session).inventory.currentWeapon = weapon;
        c.change();
        // Holds on each row, so a true answer from the next query must come from the row's own
        // change.
        EXPECT_FALSE(session.hasVisibleFireObject()) << "the level has no authored fire";
        EXPECT_EQ(session.needsDynamicFireTextures(), c.needed);
    }
}

} // namespace
} // namespace cx::game
