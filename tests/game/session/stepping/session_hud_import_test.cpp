/*
 * Checks what the HUD import makes of a guest frame: the danger and target meters, the lock-on,
 * the aimed target, the highlight and the prompt labels. The fixture keeps an editable copy of the
 * first frame's snapshot and status; a test changes the copy, importNext publishes it as a new
 * frame and imports it, and the HUD values, the inventory and the labels are then compared. Guest
 * object indices and session slots are different numbers, so expectations go through slotOf. Tests
 * that need visible objects import once before they look for them, because visibility is a result
 * of the import.
 */
#include "game/session/gameplay_session.h"
#include "support/bridge/test_frames.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;
using FramePointer = LegacyNativeMissionBridge::FramePointer;

// A session whose first guest frame the tests edit and publish again as frames of their own, importing each
// one directly.
class HudImport : public ::testing::Test {
public:
    explicit HudImport(const test::SyntheticMission& mission = test::SyntheticMission(1, 4))
        : package_(mission.package())
        , session_(package_, false) {
        const FramePointer first = bridge().currentFrame();
        // This throws because the fatal assertions of GoogleTest return from a void function and
        // cannot be used in a constructor.
        if (!first || !first->snapshot || !first->status) {
            throw std::runtime_error("HudImport: the bridge has no first frame");
        }
        // These are copies, so a test can edit them freely without touching the published frame.
        snapshot_ = first->snapshot->snapshot;
        status_ = first->status->status;
        // In room 0: the room model list is room 0 and its neighbour, room 1.
        snapshot_.currentRoom = 0;
        // With both lists empty, the rooms to show follow from currentRoom alone.
        snapshot_.visibleRooms.clear();
        snapshot_.neighbourRooms.clear();
        // Several HUD rules reject an object with no health. Giving every record 100 means that a
        // test makes an object dead only when it says so.
        for (LegacyActorRecord& record : snapshot_.actors) {
            record.health = 100;
        }
    }

    LegacyNativeMissionBridge& bridge() { return session_.bridge(); }
    PlayerInventoryState& inventory() { return Access::locomotion(session_).inventory; }
    const SessionHudValues& hud() const { return session_.hudValues(); }

    FramePointer importNext() {
        // The order is count, publish, import. The frame is returned so that a test can hand its
        // status to importHudState again.
        ++bridge().guestFrameCounter;
        FramePointer frame = test::publishTestFrame(bridge(), snapshot_, status_);
        session_.importPresentationFrame();
        return frame;
    }

    // The guest objects above the player that the last import shows, in guest order.
    std::vector<std::int16_t> visibleGuestObjects() const {
        std::vector<std::int16_t> found;
        // Index 0 is the player and is left out. The result describes the last import, so it is
        // empty or stale if the snapshot was edited since and not imported.
        for (std::int16_t g = 1; static_cast<std::size_t>(g) < snapshot_.actors.size(); ++g) {
            if (session_.visibleSlotOfGuestObject(snapshot_, g)) {
                found.push_back(g);
            }
        }
        return found;
    }
    std::uint16_t slotOf(std::int16_t guestIndex) const {
        // A slot does not depend on being visible: the crate test gets one for an object that is
        // out of view.
        const std::optional<std::uint16_t> slot = session_.slotOfGuestObject(snapshot_, guestIndex);
        if (!slot) {
            throw std::runtime_error("HudImport: the guest object has no slot");
        }
        return *slot;
    }

    // Target lock held while not aiming, as the input step leaves it.
    void holdTargetLock(bool held) {
        GameplayInput input;
        input.targetLockHeld = held;
        session_.applyInputToGuest(input);
        // A failed ASSERT leaves only this helper, not the test that called it. The check can hold
        // for `held` = true only while aim is off.
        ASSERT_EQ(session_.targetLockOutsideAim(), held);
    }

    // A lock-on that shows: the alert, active lock target, a live candidate, target lock held out of aim, and
    // the guest aiming at `aimed` with its alert word and byte set.
    void armLockOn(std::int16_t locked, std::int16_t candidate, std::int16_t aimed) {
        // The three indices are separate so that a test can aim at the candidate or at some other
        // object. Both alert and activeWord are needed on the locked object; clearing either one
        // hides the lock-on.
        snapshot_.actors[locked].activeWord = 1;
        snapshot_.actors[locked].alert = true;
        status_.lockTargetIndex = locked;
        status_.lockOnCandidateIndex = candidate;
        status_.aimedTargetIndex = aimed;
        status_.alertWord = 1;
        status_.alertByte = 1;
        // Aim goes off before the lock is held, since holdTargetLock expects the lock to count as
        // outside aim.
        Access::setAim(session_, false, 0.0);
        holdTargetLock(true);
    }

    // Members are built in the order of their declaration, and session_ is constructed from
    // package_, so package_ has to stay above it.
    MissionPackage package_;
    GameplaySession session_;
    LegacyMissionSnapshot snapshot_;
    LegacyMissionStatus status_;
};

// ---- danger ----

LegacyDangerEntry threat(std::uint32_t strength, std::uint8_t kind = 0) {
    // Every condition for a threat to count is met here; a test spoils one field at a time to show
    // that it matters.
    LegacyDangerEntry entry;
    entry.target = 0; // the player
    entry.value = 1;
    entry.kind = kind;
    entry.strengthWord = strength;
    entry.active = true;
    entry.armed = true;
    return entry;
}

// Safety starts at 4096 and each threat takes its share of what is left: two of 2048 leave 2048
// and then 1024. The expected gauge agrees with 50 minus the whole part of safety * 50 / 4096,
// here 50 - 12 = 38, and the meter is twice that, 76. A strength of 100 leaves 3996, which gives
// 50 - 48 = 2, and that is too small to show.
TEST_F(HudImport, TheDangerMeterTakesEachArmedThreatsShareOfTheSafetyLeft) {
    ASSERT_EQ(status_.playerIndex, 0);
    // Each of these four would fill the meter by itself if its one spoiled field were ignored.
    LegacyDangerEntry inactive = threat(4096);
    inactive.active = false;
    LegacyDangerEntry spent = threat(4096);
    spent.value = 0;
    LegacyDangerEntry unarmed = threat(4096);
    unarmed.armed = false;
    LegacyDangerEntry elsewhere = threat(4096);
    elsewhere.target = 1;

    struct Case {
        std::string_view name;
        std::vector<LegacyDangerEntry> entries;
        // A value here replaces the sum over the list. The full flag then comes from the snapshot
        // and not from the value, so -8 expects an empty meter that is still marked full.
        std::optional<std::int32_t> snapshotDanger; // with the snapshot's full flag set
        std::uint8_t meter;
        bool full;
        std::uint8_t gauge;
    };
    const std::vector<Case> cases = {
        {"none", {}, std::nullopt, 0, false, 0},
        {"two of 2048: safety 1024", {threat(2048), threat(2048)}, std::nullopt, 76, false, 38},
        {"gas of 100 counts 2744: safety 1352", {threat(100, 9)}, std::nullopt, 68, false, 34},
        {"d = 3 is the smallest", {threat(200)}, std::nullopt, 6, false, 3},
        {"d = 2 shows nothing", {threat(100)}, std::nullopt, 0, false, 0},
        {"strength is the low 14 bits", {threat(0x4000 | 2048), threat(2048)}, std::nullopt, 76, false, 38},
        {"strength stops at 4096: full", {threat(0x3FFF)}, std::nullopt, 100, true, 50},
        {"inactive, spent, unarmed or aimed elsewhere", {inactive, spent, unarmed, elsewhere}, std::nullopt, 0,
         false, 0},
        {"the snapshot's value wins", {threat(2048), threat(2048)}, 40, 40, true, 20},
        {"the snapshot's value is capped", {}, 150, 100, true, 50},
        {"a negative snapshot value is none", {threat(4096)}, -8, 0, true, 0},
    };
    // All cases run on one session, so each import also has to replace the meter the case before
    // it left behind. The row of ignored threats follows a full meter and must bring it back to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status_.dangerList = c.entries;
        snapshot_.dangerPresent = c.snapshotDanger.has_value();
        snapshot_.dangerValue = c.snapshotDanger.value_or(0);
        snapshot_.dangerFull = c.snapshotDanger.has_value();
        importNext();
        EXPECT_EQ(inventory().dangerMeter, c.meter);
        EXPECT_EQ(inventory().dangerFull, c.full);
        EXPECT_EQ(inventory().dangerGauge, c.gauge);
    }
}

// ---- lock-on and target ----

TEST_F(HudImport, TheLockOnShowsOnlyWhenEveryConditionHolds) {
    // An import has to come first, or there are no visible objects to choose from.
    importNext();
    const std::vector<std::int16_t> visible = visibleGuestObjects();
    ASSERT_GE(visible.size(), 2u);
    const std::int16_t locked = visible[0];
    const std::int16_t candidate = visible[1];

    struct Case {
        std::string_view name;
        // This is a plain function pointer, which only lambdas without captures convert to. The
        // two object indices are therefore passed in as arguments.
        void (*spoil)(HudImport&, LegacyMissionSnapshot&, LegacyMissionStatus&, std::int16_t locked,
                      std::int16_t candidate);
        bool shown;
    };
    using Snap = LegacyMissionSnapshot;
    using Stat = LegacyMissionStatus;
    const std::vector<Case> cases = {
        {"all hold", [](HudImport&, Snap&, Stat&, std::int16_t, std::int16_t) {}, true},
        {"target lock not held", [](HudImport& t, Snap&, Stat&, std::int16_t, std::int16_t) { t.holdTargetLock(false); },
         false},
        {"aiming",
         [](HudImport& t, Snap&, Stat&, std::int16_t, std::int16_t) { Access::setAim(t.session_, true, 0.0); },
         false},
        {"lock target not alert",
         [](HudImport&, Snap& s, Stat&, std::int16_t a, std::int16_t) { s.actors[a].alert = false; }, false},
        {"lock target not active",
         [](HudImport&, Snap& s, Stat&, std::int16_t a, std::int16_t) { s.actors[a].activeWord = 0; }, false},
        {"no lock target", [](HudImport&, Snap&, Stat& st, std::int16_t, std::int16_t) { st.lockTargetIndex = -1; },
         false},
        {"candidate is the lock target",
         [](HudImport&, Snap&, Stat& st, std::int16_t a, std::int16_t) { st.lockOnCandidateIndex = a; }, false},
        {"candidate dead",
         [](HudImport&, Snap& s, Stat&, std::int16_t, std::int16_t i) { s.actors[i].health = 0; }, false},
        {"candidate beyond the records",
         [](HudImport&, Snap&, Stat& st, std::int16_t, std::int16_t) { st.lockOnCandidateIndex = 1999; }, false},
        {"blocked (first flag)", [](HudImport&, Snap&, Stat& st, std::int16_t, std::int16_t) { st.lockBlockedA = true; },
         false},
        {"blocked (second flag)",
         [](HudImport&, Snap&, Stat& st, std::int16_t, std::int16_t) { st.lockBlockedB = true; }, false},
    };
    // The copies are taken before anything is armed. Restoring them for each case keeps one case's
    // damage, such as a dead candidate, out of the next.
    const Snap baseSnapshot = snapshot_;
    const Stat baseStatus = status_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_ = baseSnapshot;
        status_ = baseStatus;
        armLockOn(locked, candidate, candidate);
        // The value is above the meter's range on purpose: a shown lock-on must cap 140 to 100,
        // while a hidden one leaves the meter at 0.
        status_.targetValue = 140;
        // The spoiling comes after armLockOn, which would otherwise set the spoiled condition
        // right again.
        c.spoil(*this, snapshot_, status_, locked, candidate);
        importNext();

        EXPECT_EQ(hud().lockOnShown, c.shown);
        EXPECT_EQ(hud().lockOnPending, c.shown);
        EXPECT_EQ(inventory().targetMeterShown, c.shown);
        EXPECT_EQ(inventory().targetMeter, c.shown ? 100 : 0);
        // The target is compared only when the lock-on shows. Without it the aimed object can
        // still be found as a target in its own right, so targetFound need not be false in the
        // spoiled cases.
        if (c.shown) {
            EXPECT_EQ(hud().lockOnGuestIndex, candidate);
            EXPECT_EQ(hud().lockOnSlot, slotOf(candidate));
            EXPECT_TRUE(hud().targetFound);
            EXPECT_EQ(hud().targetSlot, slotOf(candidate));
            EXPECT_TRUE(hud().targetAlert); // aimed at the lock-on candidate
        }
    }
}

TEST_F(HudImport, TheLockOnTakesTheTargetAndItsAlertOnlyWhenAimedAtTheSameObject) {
    importNext();
    const std::vector<std::int16_t> visible = visibleGuestObjects();
    ASSERT_GE(visible.size(), 2u);
    // The guest aims at the locked object and not at the candidate. The lock-on still moves the
    // target to the candidate, but the alert word and byte belong to the aimed object and must not
    // pass over to it, so targetAlert is false.
    armLockOn(visible[0], visible[1], visible[0]);
    // The lower end of the meter: a negative value shows as 0.
    status_.targetValue = -5;
    importNext();
    ASSERT_TRUE(hud().lockOnShown);
    EXPECT_EQ(inventory().targetMeter, 0);
    EXPECT_EQ(hud().targetSlot, slotOf(visible[1]));
    EXPECT_FALSE(hud().targetAlert);
}

// No lock-on is armed here, so the target comes from the guest's aim alone. A missing alert word
// or byte costs only the alert, while a dead object, -1 or an index past the records costs the
// target itself.
TEST_F(HudImport, TheAimedTargetIsALiveVisibleObjectAlertOnlyWithWordAndByte) {
    importNext();
    const std::vector<std::int16_t> visible = visibleGuestObjects();
    ASSERT_FALSE(visible.empty());
    const std::int16_t aimed = visible[0];

    struct Case {
        std::string_view name;
        std::int16_t target;
        std::int16_t health;
        std::uint32_t alertWord;
        std::uint8_t alertByte;
        bool found;
        bool alert;
    };
    const std::vector<Case> cases = {
        {"alert", aimed, 100, 1, 1, true, true},
        {"alert word clear", aimed, 100, 0, 1, true, false},
        {"alert byte clear", aimed, 100, 1, 0, true, false},
        {"dead", aimed, 0, 1, 1, false, false},
        {"none", -1, 100, 1, 1, false, false},
        {"beyond the records", 1999, 100, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The health always goes to the same object, even in the rows that aim at none or past the
        // records; those must fail by their index, not by health.
        snapshot_.actors[aimed].health = c.health;
        status_.aimedTargetIndex = c.target;
        status_.alertWord = c.alertWord;
        status_.alertByte = c.alertByte;
        importNext();
        EXPECT_EQ(hud().targetFound, c.found);
        if (c.found) {
            EXPECT_EQ(hud().targetSlot, slotOf(aimed));
        }
        EXPECT_EQ(hud().targetAlert, c.alert);
        EXPECT_FALSE(hud().lockOnShown);
    }
}

// ---- highlight ----

TEST_F(HudImport, KindsOneAndTwoHighlightALiveVisibleObjectUntilUpdateCountsItDown) {
    importNext();
    const std::vector<std::int16_t> visible = visibleGuestObjects();
    ASSERT_FALSE(visible.empty());
    const std::int16_t object = visible[0];

    struct Case {
        std::string_view name;
        std::uint8_t kind;
        std::int16_t index;
        bool present;
        std::int16_t health;
        bool found;
    };
    const std::vector<Case> cases = {
        {"kind 1", 1, object, true, 100, true},  {"kind 2", 2, object, true, 100, true},
        {"kind 0", 0, object, true, 100, false}, {"kind 3", 3, object, true, 100, false},
        {"no index", 1, -1, true, 100, false},   {"beyond the records", 1, 1999, true, 100, false},
        {"dead", 1, object, true, 0, false},     {"not present", 2, object, false, 100, false},
    };
    // Every case writes all four fields, so nothing has to be restored between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_.highlightKind = c.kind;
        snapshot_.highlightIndex = c.index;
        snapshot_.actors[object].present = c.present;
        snapshot_.actors[object].health = c.health;
        importNext();
        EXPECT_EQ(hud().highlightedFound, c.found);
        EXPECT_EQ(hud().highlighted, c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(hud().highlightedSlot, slotOf(object));
        }
    }

    // The last case left the object not present, so a valid highlight has to be set up again
    // before the countdown is tried.
    snapshot_.highlightKind = 1;
    snapshot_.highlightIndex = object;
    snapshot_.actors[object].present = true;
    snapshot_.actors[object].health = 100;
    importNext();
    ASSERT_TRUE(hud().highlightedFound);
    // The import sets the count to 1, so a single update brings it to 0 and drops the found flag
    // with it.
    session_.update(GameplayInput{});
    EXPECT_FALSE(hud().highlightedFound);
    EXPECT_EQ(hud().highlighted, 0u);
}

// ---- prompts ----

TEST_F(HudImport, PromptsLabelTheirVisibleObjectsInOrderAndEmptyTextsNone) {
    importNext();
    const std::vector<std::int16_t> visible = visibleGuestObjects();
    ASSERT_GE(visible.size(), 2u);
    // This is the same index as visible[1], so both "Push" and "Take" below hang on the object
    // that is about to go, and only "Open" is left.
    const std::int16_t gone = visible[1];
    snapshot_.actors[gone].present = false;
    snapshot_.attachedTexts = {{visible[0], "Open", true}, {gone, "Push", false}, {visible[1], "Take", false}};
    const FramePointer frame = importNext();
    EXPECT_EQ(std::vector<LabelledPrompt>(session_.labelledPrompts().begin(), session_.labelledPrompts().end()),
              (std::vector<LabelledPrompt>{{slotOf(visible[0]), "Open", 1}}));

    // The bridge keeps empty texts out of its frames; the HUD import drops them on its own as well.
    LegacyFrameStatus withEmpty = *frame->status;
    // Both texts belong to one object. The empty one must not take the label's place, so "Take" is
    // the one that stays; its false flag becomes the 0 in the label.
    withEmpty.attachedTexts = {{visible[0], "", true}, {visible[0], "Take", false}};
    session_.importHudState(snapshot_, withEmpty);
    EXPECT_EQ(std::vector<LabelledPrompt>(session_.labelledPrompts().begin(), session_.labelledPrompts().end()),
              (std::vector<LabelledPrompt>{{slotOf(visible[0]), "Take", 0}}));
}

// ---- nothing imported ----

TEST_F(HudImport, WithoutImportedObjectsEveryMeterLabelAndTargetIsCleared) {
    // Everything is first filled and asserted, because clearing proves nothing on values that were
    // empty from the start.
    importNext();
    const std::vector<std::int16_t> visible = visibleGuestObjects();
    ASSERT_GE(visible.size(), 2u);
    armLockOn(visible[0], visible[1], visible[1]);
    status_.targetValue = 50;
    status_.dangerList = {threat(2048), threat(2048)};
    snapshot_.highlightKind = 2;
    snapshot_.highlightIndex = visible[0];
    snapshot_.markerShown = true;
    // The value needs 33 bits, so a marker cut to 32 bits on the way would fail the comparison.
    snapshot_.markerWide = 0x123456789ull;
    snapshot_.markerValue = 77;
    snapshot_.attachedTexts = {{visible[0], "Open", false}};
    const FramePointer frame = importNext();
    ASSERT_TRUE(hud().lockOnShown);
    ASSERT_TRUE(hud().targetFound);
    ASSERT_TRUE(hud().highlightedFound);
    ASSERT_TRUE(hud().markerPresent);
    EXPECT_EQ(hud().markerWide, 0x123456789ull);
    EXPECT_EQ(hud().markerValue, 77u);
    ASSERT_EQ(inventory().dangerMeter, 76);
    ASSERT_EQ(inventory().targetMeter, 50);
    ASSERT_EQ(session_.labelledPrompts().size(), 1u);

    // With the guest not running, the import takes no frame and frameImported turns false.
    bridge().running = false;
    session_.importPresentationFrame();
    ASSERT_FALSE(session_.frameImported());
    // The same full snapshot and status are handed in again. The values must be cleared because no
    // objects are imported, not because the data lacks them.
    session_.importHudState(snapshot_, *frame->status);
    EXPECT_FALSE(hud().lockOnShown);
    EXPECT_FALSE(hud().lockOnPending);
    EXPECT_FALSE(hud().targetFound);
    EXPECT_FALSE(hud().targetAlert);
    EXPECT_FALSE(hud().highlightedFound);
    EXPECT_EQ(hud().highlighted, 0u);
    EXPECT_FALSE(hud().markerPresent);
    EXPECT_TRUE(session_.labelledPrompts().empty());
    EXPECT_EQ(inventory().dangerMeter, 0);
    EXPECT_FALSE(inventory().dangerFull);
    EXPECT_EQ(inventory().dangerGauge, 0);
    EXPECT_EQ(inventory().targetMeter, 0);
    EXPECT_FALSE(inventory().targetMeterShown);
}

// ---- the first mission's C4 crate ----

constexpr std::int16_t kCrate = 279;

// A four-room level of the given mission with 280 objects: the default five, fillers without a model, and
// object 279 of template 20 (class 87 unless told otherwise, "TNTCRATE.GMD") in room 3.
test::SyntheticMission crateMission(std::uint32_t missionIndex, std::uint32_t crateClass = 87) {
    test::SyntheticMission mission(missionIndex, 4);
    // Filling up to 20 entries gives the next template the index 20, which the crate object names.
    while (mission.templates.size() < 20) {
        mission.templates.push_back({19, "", ""});
    }
    mission.templates.push_back({crateClass, "TNTCRATE.GMD", ""});
    // The list is filled to 279 entries, indices 0 to 278, so the object pushed next gets index
    // 279, equal to kCrate.
    while (mission.objects.size() < static_cast<std::size_t>(kCrate)) {
        mission.objects.push_back({5, 0, {512, 0, 512}, 0, {}});
    }
    mission.objects.push_back({20, 3, {3 * 4096 + 1024, 0, 0}, 0, {}});
    return mission;
}

// The parameter is the mission index, so each test of this suite runs once per mission on a level
// that is otherwise the same.
class C4CrateLabel : public HudImport, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    // GetParam can be used while the base is still being built: it is static and GoogleTest sets
    // the parameter before it creates the fixture.
    C4CrateLabel()
        : HudImport(crateMission(GetParam())) {}
};

// In the first mission the crate gets a fixed label, asked for by a prompt on it or by the mode's
// object word, and it needs no visible slot. In the second mission the ordinary prompt rule
// applies, which wants a visible object, so the list stays empty in every case.
TEST_P(C4CrateLabel, IsLabelledOnlyInTheFirstMissionEvenOutOfViewAndOncePerFrame) {
    ASSERT_GT(snapshot_.actors.size(), static_cast<std::size_t>(kCrate));
    snapshot_.inPlay = false; // a crate is drawn only in play: out of view, still present
    importNext();
    const std::uint16_t crate = slotOf(kCrate);
    ASSERT_FALSE(session_.visibleSlotOfGuestObject(snapshot_, kCrate).has_value());
    const bool firstMission = GetParam() == 1;
    EXPECT_EQ(session_.findC4CrateSlot(snapshot_, kCrate), firstMission ? std::optional(crate) : std::nullopt);
    // Another guest object is no crate, even in the first mission.
    EXPECT_FALSE(session_.findC4CrateSlot(snapshot_, 2).has_value());

    struct Case {
        std::string_view name;
        std::vector<LegacyAttachedText> prompts;
        std::uint32_t objectWord;
        // The last field comes from the prompt's flag, and a label asked for by the object word
        // alone has 0. When both ask, there is one label and not two, and the guest's own text
        // "Pick up" is replaced in each case.
        std::vector<LabelledPrompt> firstMissionLabels;
    };
    const std::vector<Case> cases = {
        {"prompt", {{kCrate, "Pick up", true}}, 0, {{crate, "C4 Explosives", 1}}},
        {"object word", {}, 279, {{crate, "C4 Explosives", 0}}},
        {"both", {{kCrate, "Pick up", false}}, 279, {{crate, "C4 Explosives", 0}}},
        {"another object word", {}, 278, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_.attachedTexts = c.prompts;
        status_.modeObjectWord = c.objectWord;
        importNext();
        EXPECT_EQ(std::vector<LabelledPrompt>(session_.labelledPrompts().begin(), session_.labelledPrompts().end()),
                  firstMission ? c.firstMissionLabels : std::vector<LabelledPrompt>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Missions, C4CrateLabel, ::testing::Values(1u, 2u));

// Only the class differs from the labelled crate, 86 instead of 87; mission, template index and
// model name are the same.
TEST(C4CrateSlot, NeedsTheCratesClass) {
    const MissionPackage package = crateMission(1, 86).package();
    GameplaySession session(package, false);
    // The snapshot is copied by value, so it stays usable after the publish below makes another
    // frame the current one.
    LegacyMissionSnapshot snapshot = session.bridge().currentFrame()->snapshot->snapshot;
    ++session.bridge().guestFrameCounter;
    test::publishTestFrame(session.bridge(), snapshot, session.bridge().currentFrame()->status->status);
    session.importPresentationFrame();
    // The object must have a slot, otherwise the empty answer that follows could come from a
    // missing object instead of its class.
    ASSERT_TRUE(session.slotOfGuestObject(snapshot, kCrate).has_value());
    EXPECT_FALSE(session.findC4CrateSlot(snapshot, kCrate).has_value());
}

} // namespace
} // namespace cx::game
