/*
 * Drives a gameplay session's import of presentation frames, one hand-made frame at a time, and
 * checks what reaches the session: faults, events, room data, effects and the player's state. The
 * fixture copies the snapshot and status of the bridge's first frame; a test edits the copies,
 * publishes them through the bridge, has the session import the result and reads the session back.
 * Edits stay in the copies from one frame to the next, so a test that runs several cases has to
 * set again, or restore, whatever it changes. Part of the import depends on a new guest frame,
 * which is why publishing normally advances the guest frame counter too.
 */
#include "core/thread_id.h"
#include "game/session/camera/aim_camera.h"
#include "game/session/gameplay_session.h"
#include "support/bridge/test_frames.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;
using Code = LegacyFrameEventCode;
using FramePointer = LegacyNativeMissionBridge::FramePointer;

// A session of a four-room synthetic mission whose first guest frame the tests edit and publish again as
// frames of their own, importing each one directly.
class FrameImport : public ::testing::Test {
protected:
    // Building the session already leaves a first frame on the bridge, which the body relies on.
    // The package is declared before the session because the session is built from it.
    FrameImport()
        : package_(test::SyntheticMission(1, 4).package())
        , session_(package_, false) {
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a missing frame is thrown
        // instead, which fails the test before any null pointer is followed.
        const FramePointer first = bridge().currentFrame();
        if (!first || !first->snapshot || !first->status) {
            throw std::runtime_error("FrameImport: the bridge has no first frame");
        }
        // Both are copies by value, so later edits do not reach into the published frame, which
        // others may still hold.
        snapshot_ = first->snapshot->snapshot;
        status_ = first->status->status;
        // In room 0 with nothing else in view: the room model list is room 0 and its neighbour, room 1.
        snapshot_.currentRoom = 0;
        snapshot_.visibleRooms.clear();
        snapshot_.neighbourRooms.clear();
        snapshot_.hasPlayerPose = true;
        snapshot_.playerTranslation = {1024, 0, 0};
        // A rotation of nine entries, row by row, in which 4096 stands for one; this is the
        // identity.
        snapshot_.playerRotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    }

    LegacyNativeMissionBridge& bridge() { return session_.bridge(); }
    // The writable body, for setting up what the next import finds. Checks mostly read it back
    // through the session's own const accessor.
    PlayerLocomotion& body() { return Access::locomotion(session_); }
    // The first actor record is the player's. With at(), a snapshot without actors throws instead
    // of reading past the end.
    LegacyActorRecord& playerRecord() { return snapshot_.actors.at(0); }

    // Publishes the edited snapshot and status as the bridge's next frame, of a new guest frame unless
    // `sameGuestFrame`, and imports it.
    FramePointer importNext(std::vector<Code> codes = {}, bool sameGuestFrame = false) {
        // Without this step the frame gets a new sequence but counts as the same guest frame, and
        // the import then leaves the room colours, for one, as they were.
        if (!sameGuestFrame) {
            ++bridge().guestFrameCounter;
        }
        // The frame is returned so that a test can compare its sequence or publish a copy of it
        // later.
        FramePointer frame = test::publishTestFrame(bridge(), snapshot_, status_, codes);
        session_.importPresentationFrame();
        return frame;
    }

    MissionPackage package_;
    GameplaySession session_;
    LegacyMissionSnapshot snapshot_;
    LegacyMissionStatus status_;
};

// ---- refusals ----

struct RefusalCase {
    // Also becomes the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores.
    std::string_view name;
    // The word sessionFaultReason() has to give once the frame is refused.
    std::string_view reason;
    // Whether the refused frame leaves the last imported sequence where it was: a frame whose rooms only
    // the room list builder refuses has passed the frame checks and counts as imported.
    bool keepsSequence;
    // Prepares the refusal once a good frame has been imported.
    void (*prepare)(GameplaySession& session, LegacyMissionSnapshot& snapshot, MissionPackage& package);
};

// Publishes the snapshot with the current status as the next frame of a new guest frame.
void publishNext(GameplaySession& session, const LegacyMissionSnapshot& snapshot) {
    // The status is the bridge's current one, not the fixture's copy, so a case can change the
    // snapshot alone. It is dereferenced without a check: a frame must have been published before.
    ++session.bridge().guestFrameCounter;
    test::publishTestFrame(session.bridge(), snapshot, *session.bridge().currentStatus());
}

// A copy of the current frame under another sequence, with its events renumbered.
std::shared_ptr<LegacyPresentationFrame> renumbered(const GameplaySession& session, std::int64_t by) {
    // Works on a copy because the current frame is the very object the last import was given.
    auto frame = std::make_shared<LegacyPresentationFrame>(*session.bridge().currentFrame());
    // The sum is done in signed numbers so that a negative step works: sequence 5 with -1 gives 4.
    // Sequence 0 with -1 would wrap round to the largest unsigned value.
    frame->sequence = static_cast<std::uint64_t>(static_cast<std::int64_t>(frame->sequence) + by);
    for (LegacyFrameEvent& e : frame->events) {
        // The events carry the sequence as well. Left at the old number they would disagree with
        // their frame, and a refusal could no longer be put down to the sequence alone.
        e.sequence = frame->sequence;
    }
    return frame;
}

// GoogleTest finds this by argument lookup when it prints the parameter; without it the case would
// show up as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base with it.
class FrameImportRefusal : public FrameImport, public ::testing::WithParamInterface<RefusalCase> {};

// Imports a good frame, turns on all that a refusal has to clear, lets the case spoil something
// and imports again. The checks after that are the same for all the cases, apart from the reason
// and the sequence.
TEST_P(FrameImportRefusal, FaultsStopsAndClearsWhatTheHudWouldKeepShowing) {
    const RefusalCase& c = GetParam();
    // A light, an objective, a status entry and a record with enough nodes for a player slot: were
    // they not there before the refusal, the checks for emptiness at the end would pass without
    // proving anything.
    snapshot_.lightSources[0].present = true;
    status_.objectiveStrings = {"Find the disk"};
    status_.statusEntries = {7};
    playerRecord().nodeCount = 15;
    const FramePointer good = importNext();
    ASSERT_FALSE(session_.faulted());
    ASSERT_EQ(session_.effectLights().size(), 1u);
    ASSERT_TRUE(session_.playerSlot().has_value());
    ASSERT_EQ(session_.lastImportedSequence(), good->sequence);
    // Every HUD value showing.
    SessionHudValues& hud = Access::hud(session_);
    // Written straight into the session after the good import, so these values are known to be
    // showing when the refused frame arrives.
    hud.targetFound = hud.targetAlert = hud.lockOnShown = hud.lockOnPending = true;
    hud.highlightedFound = hud.markerPresent = true;
    hud.highlighted = 3;
    // Both flags start true because a fault treats them differently; from {false, false} the
    // difference would not show.
    hud.furtherFlags = {true, true};
    PlayerInventoryState& inventory = body().inventory;
    inventory.dangerMeter = 60;
    inventory.dangerFull = true;
    inventory.dangerGauge = 30;
    inventory.targetMeter = 80;
    inventory.targetMeterShown = true;

    // Depending on the case this publishes a frame, alters the bridge or shrinks a table of the
    // package. The session still reads that package, so the change takes effect without building a
    // new session.
    c.prepare(session_, snapshot_, package_);
    session_.importPresentationFrame();
    EXPECT_FALSE(hud.targetFound || hud.targetAlert || hud.lockOnShown || hud.lockOnPending);
    EXPECT_FALSE(hud.highlightedFound);
    EXPECT_EQ(hud.highlighted, 0u);
    EXPECT_TRUE(session_.labelledPrompts().empty());
    EXPECT_EQ(inventory.dangerMeter, 0);
    EXPECT_FALSE(inventory.dangerFull);
    EXPECT_EQ(inventory.dangerGauge, 0);
    EXPECT_FALSE(inventory.targetMeterShown);
    // A fault clears the first further flag only, and leaves the marker and the hidden target meter's value.
    EXPECT_EQ(hud.furtherFlags, (std::array<bool, 2>{false, true}));
    EXPECT_TRUE(hud.markerPresent);
    EXPECT_EQ(inventory.targetMeter, 80);
    EXPECT_TRUE(session_.faulted());
    EXPECT_TRUE(session_.stopped());
    EXPECT_EQ(session_.sessionFaultReason(), c.reason);
    // Compares two truths, not two numbers: where keepsSequence is false, the sequence has to have
    // moved on from the good frame's.
    EXPECT_EQ(session_.lastImportedSequence() == good->sequence, c.keepsSequence);
    EXPECT_FALSE(session_.playerSlot().has_value());
    EXPECT_FALSE(session_.guestPlayerPosition().has_value());
    EXPECT_TRUE(session_.effectLights().empty());
    EXPECT_TRUE(session_.objectiveStrings().empty());
    EXPECT_TRUE(session_.statusEntries().empty());
    EXPECT_FALSE(session_.frameImported());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FrameImportRefusal,
    ::testing::Values(
        // Stopped wins over the frame already imported.
        RefusalCase{"StoppedBridge", "guest-runtime-fault", true,
                    [](GameplaySession& s, LegacyMissionSnapshot&, MissionPackage&) { s.bridge().stopped = true; }},
        RefusalCase{"NoFrame", "missing-frame", true,
                    [](GameplaySession& s, LegacyMissionSnapshot&, MissionPackage&) {
                        s.bridge().publishedFrame.store(nullptr);
                    }},
        RefusalCase{"OlderSequence", "non-monotonic-sequence", true,
                    [](GameplaySession& s, LegacyMissionSnapshot&, MissionPackage&) {
                        // One below the sequence just imported, with the contents unchanged, so
                        // the order is the one thing left to refuse.
                        s.bridge().publishedFrame.store(renumbered(s, -1));
                    }},
        RefusalCase{"NewerButHalted", "invalid-frame", true,
                    [](GameplaySession& s, LegacyMissionSnapshot&, MissionPackage&) {
                        // One above the last sequence, so the frame passes as newer and the halt
                        // event is what gets it refused.
                        auto halted = renumbered(s, 1);
                        halted->addEvent(Code::BridgeHalted);
                        s.bridge().publishedFrame.store(halted);
                    }},
        RefusalCase{"VisibleRoomBeyondTheWorldModels", "active-world-models", true,
                    [](GameplaySession& s, LegacyMissionSnapshot& snapshot, MissionPackage&) {
                        // Four world models take the numbers 0 to 3, so room 4 has none. Raising
                        // the frame's own room count to 5 makes 4 fit that count, which leaves the
                        // world models as the limit that is broken.
                        snapshot.visibleRooms = {1, 4};
                        snapshot.roomCount = 5;
                        publishNext(s, snapshot);
                    }},
        RefusalCase{"RoomCountOtherThanTheLevels", "active-world-models", true,
                    [](GameplaySession& s, LegacyMissionSnapshot& snapshot, MissionPackage&) {
                        // The rooms named in the frame still fit; the count of 3 alone disagrees
                        // with the four rooms of the mission.
                        snapshot.roomCount = 3;
                        publishNext(s, snapshot);
                    }},
        // The guest's room fits the world models but not the level's room table: the room list builder
        // refuses it, and the import turns that into the same fault.
        RefusalCase{"GuestRoomBeyondTheLevel", "active-world-models", false,
                    [](GameplaySession& s, LegacyMissionSnapshot& snapshot, MissionPackage& package) {
                        package.layout.rooms.resize(3);
                        // The room table now ends at room 2, while the four world models still
                        // include room 3.
                        snapshot.currentRoom = 3;
                        publishNext(s, snapshot);
                    }},
        RefusalCase{"ObjectRoomBeyondTheMission", "active-world-models", false,
                    [](GameplaySession& s, LegacyMissionSnapshot& snapshot, MissionPackage& package) {
                        package.objects.roomObjects.resize(1);
                        // The list for room 0 also takes in room 1, and after the resize the
                        // object table has an entry for room 0 alone.
                        publishNext(s, snapshot);
                    }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The fault word follows the latest import, while the stop is a latch that a good frame does not
// release. Code that wants to know whether the session goes on has to ask stopped(), not
// faulted().
TEST_F(FrameImport, AnAcceptedFrameClearsTheFaultButTheSessionStaysStopped) {
    importNext();
    bridge().publishedFrame.store(nullptr);
    session_.importPresentationFrame();
    ASSERT_EQ(session_.sessionFaultReason(), "missing-frame");
    importNext();
    EXPECT_FALSE(session_.faulted());
    EXPECT_EQ(session_.sessionFaultReason(), "none");
    EXPECT_TRUE(session_.stopped());
}

// A bridge that is not running (it never booted, or is between operations) empties the player slot and
// faults nothing.
TEST_F(FrameImport, ABridgeThatIsNotRunningOnlyEmptiesThePlayerSlot) {
    playerRecord().nodeCount = 15;
    importNext();
    ASSERT_TRUE(session_.playerSlot().has_value());
    // Clearing running differs from setting stopped: a stopped bridge is refused with
    // guest-runtime-fault, as the first refusal case shows.
    bridge().running = false;
    session_.importPresentationFrame();
    EXPECT_FALSE(session_.playerSlot().has_value());
    EXPECT_FALSE(session_.faulted());
    EXPECT_FALSE(session_.stopped());
}

// ---- the same frame again ----

TEST_F(FrameImport, TheSameFrameAgainChangesNothingAlsoThroughTheHeldSlot) {
    // Default records are enough, since the counts alone tell a kept list from one that was
    // rebuilt.
    snapshot_.guestEffects.resize(2);
    snapshot_.flameRibbonSources.resize(1);
    status_.objectiveStrings = {"Reach the roof"};
    const FramePointer frame = importNext();
    ASSERT_EQ(session_.guestEffectRecords().size(), 2u);
    ASSERT_EQ(session_.flameRibbonRecords().size(), 1u);
    // Copied out, because the accessor gives a view of the session's own storage and a later
    // import could change both sides of the comparison at once.
    const std::vector<GuestEffectRecord> effects(session_.guestEffectRecords().begin(),
                                                 session_.guestEffectRecords().end());

    // The guest moved on meanwhile, but the held frame of this thread's step is the one already imported.
    body().x += 5;
    // A copy on purpose: a reference would follow the body, and the comparisons below would hold
    // whatever the import did.
    const PlayerLocomotion moved = session_.locomotion();
    session_.importPresentationFrame();
    EXPECT_EQ(session_.locomotion().x, moved.x);

    snapshot_.guestEffects.clear();
    ++bridge().guestFrameCounter;
    test::publishTestFrame(bridge(), snapshot_, status_);
    // The held frame is another object with the sequence already imported. An import that compared
    // pointers would take it for new; comparing sequences leaves everything alone.
    bridge().heldFrame.store(std::make_shared<LegacyPresentationFrame>(*frame)); // same sequence, other object
    // With this thread's id and the active flag both set, the import sees the held frame in place
    // of the newer one published just above.
    bridge().launchingThreadId = core::currentThreadId();
    bridge().heldFrameActive = true;
    session_.importPresentationFrame();
    EXPECT_EQ(session_.lastImportedSequence(), frame->sequence);
    EXPECT_EQ(std::vector<GuestEffectRecord>(session_.guestEffectRecords().begin(),
                                             session_.guestEffectRecords().end()),
              effects);
    EXPECT_EQ(session_.flameRibbonRecords().size(), 1u);
    EXPECT_EQ(session_.locomotion().x, moved.x);
    EXPECT_FALSE(session_.faulted());

    // Once the hold is lifted the published frame is seen. Its effect list was cleared, so the
    // records go from two to none.
    bridge().heldFrameActive = false;
    session_.importPresentationFrame();
    EXPECT_TRUE(session_.guestEffectRecords().empty());
}

// ---- events ----

TEST_F(FrameImport, ACheckpointIsRequestedOnlyWhenTheBridgeSawOneAndTheFlagIsClearedAlways) {
    struct Case {
        bool seen;
        bool event;
        bool requested;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "seen " << c.seen << " event " << c.event);
        // A new session for each case, so that a request raised by the first one cannot be
        // mistaken for a request of a later one.
        GameplaySession session(package_, false);
        session.bridge().retailCheckpointReached = c.seen;
        ++session.bridge().guestFrameCounter;
        std::vector<Code> codes;
        if (c.event) {
            codes.push_back(Code::RetailCheckpointReached);
        }
        // Goes to the local session's bridge directly; importNext would publish to the fixture's
        // own session, which this test does not look at.
        test::publishTestFrame(session.bridge(), snapshot_, status_, codes);
        session.importPresentationFrame();
        EXPECT_EQ(session.checkpointRequested(), c.requested);
        EXPECT_FALSE(session.bridge().retailCheckpointReached);
    }
}

TEST_F(FrameImport, TheDueMovieMovesFromTheBridgeIntoTheSessionsRequest) {
    // The outcome and the movie number wait on the bridge until a frame carries the MovieDue
    // event; setting them is not enough to hand them over.
    bridge().pendingOutcome = legacy_outcome::kMovieDue;
    bridge().pendingMovie = 3;
    importNext({}); // no event: nothing moves
    EXPECT_FALSE(session_.movieRequest().engaged);
    EXPECT_EQ(bridge().pendingMovie, 3u);

    importNext({Code::MovieDue});
    EXPECT_EQ(session_.movieRequest(), (MissionMovieRequest{3, true}));
    EXPECT_FALSE(bridge().pendingMovie.has_value());
    EXPECT_EQ(bridge().pendingOutcome, 0);

    // A newer movie replaces one not taken yet; taking it clears the request.
    bridge().pendingOutcome = legacy_outcome::kMovieDue;
    // There is one request and no queue: movie 3 was not taken, so movie 4 overwrites it, and the
    // take below returns 4.
    bridge().pendingMovie = 4;
    importNext({Code::MovieDue});
    EXPECT_EQ(session_.takeMovieRequest(), (MissionMovieRequest{4, true}));
    EXPECT_FALSE(session_.movieRequest().engaged);
}

// Combines the outcome latched on the bridge with the four flags of the status. Moving to EndOrbit
// takes the latch and both completion flags: one flag stays in Gameplay, and both without the
// latch do too. With a failure flag added, the session stops instead.
TEST_F(FrameImport, OutcomesLatchAndMoveTheModeByTheStatusFlags) {
    struct Case {
        std::string_view name;
        bool completeA, completeB, failedA, failedB;
        std::uint8_t outcome;
        std::vector<Code> codes;
        GameplayMode mode;
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"complete, one completion flag", true, false, false, false, legacy_outcome::kMissionComplete,
         {Code::MissionComplete}, GameplayMode::Gameplay, false},
        {"complete, both flags", true, true, false, false, legacy_outcome::kMissionComplete,
         {Code::MissionComplete}, GameplayMode::EndOrbit, false},
        {"both flags without the latch", true, true, false, false, 0, {}, GameplayMode::Gameplay, false},
        {"a failure flag with both completion flags", true, true, false, true, legacy_outcome::kMissionComplete,
         {Code::MissionComplete}, GameplayMode::Gameplay, true},
        {"failed latch alone", false, false, false, false, legacy_outcome::kMissionFailed,
         {Code::MissionFailed}, GameplayMode::Gameplay, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameplaySession session(package_, false);
        // The 40 ticks show whether the mode was left: entering EndOrbit or stopping puts the
        // count back to 0, and otherwise 40 remains.
        Access::setMode(session, GameplayMode::Gameplay, 40);
        session.bridge().pendingOutcome = c.outcome;
        // The pairs of the case map to differently named fields: completeB is statusFlagA and
        // failedB is failedFlagC.
        status_.missionComplete = c.completeA;
        status_.statusFlagA = c.completeB;
        status_.missionFailed = c.failedA;
        status_.failedFlagC = c.failedB;
        ++session.bridge().guestFrameCounter;
        test::publishTestFrame(session.bridge(), snapshot_, status_, c.codes);
        session.importPresentationFrame();
        EXPECT_EQ(session.mode(), c.mode);
        EXPECT_EQ(session.stopped(), c.stopped);
        EXPECT_EQ(session.modeTicks(), c.mode == GameplayMode::EndOrbit || c.stopped ? 0u : 40u);
        EXPECT_EQ(session.bridge().pendingOutcome, 0);
        EXPECT_EQ(session.statusFlags().ending, c.completeA || c.completeB ? 1 : 0);
        // Failing follows failedA alone. The fourth case sets just failedB, so it expects 0 here
        // although the session stops, whereas ending is set by either completion flag.
        EXPECT_EQ(session.statusFlags().failing, c.failedA ? 1 : 0);
        EXPECT_FALSE(session.faulted());
    }
}

// ---- world ----

TEST_F(FrameImport, AColourListThatDoesNotFitDefersEveryColourOnlyWhileItsModelIsInTheRoomList) {
    session_.resetWorldVertexColours();
    // Finds section 0 of a model in the session's colours. A model that is not there throws, which
    // fails the test instead of returning something empty that the checks would then read.
    const auto entry = [&](std::uint16_t model) {
        for (const GameplaySession::WorldVertexColours& e : session_.worldVertexColours()) {
            if (e.model == model && e.section == 0) {
                return e;
            }
        }
        throw std::runtime_error("no colours of the model");
    };
    // Takes its length from the session's own entry, so the list fits whatever number of vertices
    // the synthetic room has.
    const auto fitting = [&](std::uint16_t model, std::uint16_t colour) {
        LegacyRoomVertexColours record{model, 0, {}};
        record.colours.assign(entry(model).colours.size(), colour);
        return record;
    };
    // One colour more than the section holds is enough for a misfit.
    const auto misfit = [&](std::uint16_t model) {
        LegacyRoomVertexColours record{model, 0, {}};
        record.colours.assign(entry(model).colours.size() + 1, 0x7FFF);
        return record;
    };

    // Room 3 is outside the list {0, 1}: its misfit holds nothing back.
    snapshot_.roomVertexColours = {fitting(0, 0x1234), misfit(3)};
    importNext();
    EXPECT_EQ(entry(0).colours.front(), 0x1234);
    EXPECT_EQ(session_.sessionFaultReason(), "none");

    // All or nothing: the list for model 0 fits, but model 1 is in the room list, so its misfit
    // holds back 0x0042 as well and 0x1234 stays. The session notes the reason without a fault or
    // a stop.
    snapshot_.roomVertexColours = {fitting(0, 0x0042), misfit(1)};
    importNext();
    EXPECT_EQ(entry(0).colours.front(), 0x1234);
    EXPECT_EQ(session_.sessionFaultReason(), "world-vertex-colors-deferred");
    EXPECT_FALSE(session_.faulted());
    EXPECT_FALSE(session_.stopped());

    // A frame of the same guest frame leaves colours, lights and rooms alone.
    snapshot_.roomVertexColours = {fitting(0, 0x0042)};
    // This list fits and nothing else is wrong with it; keeping the guest frame counter still is
    // what leaves 0x1234 in place.
    importNext({}, true);
    EXPECT_EQ(entry(0).colours.front(), 0x1234);
}

TEST_F(FrameImport, TheGuestsRoomMovesTheRoomListsAndTheLights) {
    importNext();
    // Room 2 comes first in the new list, followed by its neighbours 1 and 3.
    snapshot_.currentRoom = 2;
    // Sits at index 1 but names slot 5, so the check on the slot shows that the field is copied
    // and not the position. No other light is present, hence the single record expected.
    snapshot_.lightSources[1] = {.slot = 5,
                                 .kind = 3,
                                 .parameters = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                 .value = 700,
                                 .position = {10, -20, 30},
                                 .present = true};
    importNext();
    EXPECT_EQ(session_.currentRoom(), 2);
    EXPECT_EQ(std::vector<std::uint16_t>(session_.roomModelList().begin(), session_.roomModelList().end()),
              (std::vector<std::uint16_t>{2, 1, 3}));
    ASSERT_EQ(session_.effectLights().size(), 1u);
    const EffectLightRecord& light = session_.effectLights()[0];
    EXPECT_EQ(light.kind, 3);
    EXPECT_EQ(light.parameters[15], 16);
    EXPECT_EQ(light.value, 700);
    EXPECT_EQ(light.oneByte, 1);
    // A light keeps the sign of its y, unlike the effects and ribbon points, whose y the import
    // negates.
    EXPECT_EQ(light.y, -20.0);
    EXPECT_EQ(light.slotComplement, 57u);
    EXPECT_EQ(light.slot, 5u);
}

TEST_F(FrameImport, EffectsAndRibbonsAreCopiedWithYDownAndEmptyEffectsLeftOut) {
    LegacyGuestEffect effect{.position = {1, 2, 3}, .values = {-4, 5}, .bytes = {1, 2, 3, 4, 5, 6, 7}, .value = -8};
    LegacyGuestEffect empty = effect;
    // The marker in y makes the entry an empty one. It is placed first, so the real effect has to
    // move up to index 0.
    empty.position[1] = LegacyGuestEffect::kEmptyY;
    snapshot_.guestEffects = {empty, effect};
    LegacyFlameRibbonSource ribbon;
    ribbon.values = {1, 2, 3, 4, 5, 6, 7, 8};
    ribbon.start = {10, 20, 30};
    ribbon.end = {40, -50, 60};
    ribbon.bytesBefore = {0xB1, 0xB2, 0xB3};
    // As a signed 16-bit number this is 65534 - 65536 = -2, the value the record has to show.
    ribbon.value = 0xFFFE;
    ribbon.bytesAfter = {0xA1, 0xA2, 0xA3};
    snapshot_.flameRibbonSources = {ribbon};
    importNext();

    ASSERT_EQ(session_.guestEffectRecords().size(), 1u);
    EXPECT_EQ(session_.guestEffectRecords()[0],
              (GuestEffectRecord{{1, -2, 3}, {-4, 5}, {1, 2, 3, 4, 5, 6, 7}, -8}));
    ASSERT_EQ(session_.flameRibbonRecords().size(), 1u);
    const FlameRibbonRecord& r = session_.flameRibbonRecords()[0];
    EXPECT_EQ(r.points[0], (std::array<std::int32_t, 3>{10, -20, 30}));
    EXPECT_EQ(r.points[1], (std::array<std::int32_t, 3>{40, 50, 60}));
    EXPECT_EQ(r.value, -2);
    // The two groups change places: the three bytes stored after the value come first in the
    // record, then the three from before it.
    EXPECT_EQ(r.bytes, (std::array<std::uint8_t, 6>{0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3}));
}

// ---- the player ----

TEST_F(FrameImport, ALostWeaponFallsToTheFirstHeldInForwardOrder) {
    // The owned mask has one bit per weapon number, and weapon 9 is in none of the masks. With
    // bits 14 and 4 set, 14 is chosen because it stands earlier in the forward order; with bit 0
    // alone the result is 0.
    struct Case {
        std::string_view name;
        std::uint32_t owned;
        WeaponId guestWeapon;
        WeaponId current;
    };
    // The forward order from its start: 1, 25, 24, 23, 18, 21, 14, ...
    const std::vector<Case> cases = {
        {"the silenced 9mm first", (1u << 1) | (1u << 14) | (1u << 4), 9, 1},
        {"the taser before the colt", (1u << 14) | (1u << 4), 9, 14},
        {"nothing held", 1u << 0, 9, 0},
        {"the guest's own weapon when held", (1u << 14) | (1u << 4), 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerInventoryState& inventory = body().inventory;
        // Put back into the hand for each case, since the import before has taken it away. Without
        // this the later cases would have no weapon to lose.
        inventory.slots[9] = {1, 5, 5};
        inventory.currentWeapon = 9;
        status_.inventory.weaponMask = c.owned;
        status_.inventory.currentWeaponSlot = c.guestWeapon;
        status_.inventory.ammo[14] = 1;
        importNext();
        EXPECT_EQ(session_.locomotion().inventory.currentWeapon, c.current);
        EXPECT_EQ(session_.locomotion().inventory.slots[9].held, 0);
    }
}

TEST_F(FrameImport, GaugesNeverGoBelowZeroAndTheirMaximaNeverFall) {
    status_.health = 120;
    status_.armour = -5;
    importNext();
    // A reference into the session this time, so the checks after the later imports read the new
    // values through it.
    const PlayerInventoryState& inventory = session_.locomotion().inventory;
    EXPECT_EQ(inventory.health, 120);
    EXPECT_EQ(inventory.armour, 0);
    EXPECT_EQ(inventory.armourMax, PlayerInventoryState::kStartingArmour);
    // Raises the maximum to 400. The fall to 10 afterwards lowers the health but leaves that
    // maximum standing.
    status_.health = 400;
    importNext();
    EXPECT_EQ(inventory.healthMax, 400);
    status_.health = 10;
    importNext();
    EXPECT_EQ(inventory.health, 10);
    EXPECT_EQ(inventory.healthMax, 400);
}

// The limit is 160 and still belongs to the step: at -160 the aiming body goes along, at 161
// either way it stays at 0. It keeps its floor only while it is grounded itself; in the air it
// follows the guest even from 161 away.
TEST_F(FrameImport, AimKeepsTheBodysFloorAgainstAGuestPlayerMoreThanAStepAway) {
    struct Case {
        std::string_view name;
        std::int32_t guestY; // y down
        bool aim;
        bool guestGrounded;
        bool bodyGrounded;
        double bodyY; // after the import
    };
    const std::vector<Case> cases = {
        {"161 above, aiming", -161, true, true, true, 0},
        {"160 above, aiming", -160, true, true, true, -160},
        {"161 below, aiming", 161, true, true, true, 0},
        {"161 above, aiming, the body in the air", -161, true, true, false, -161},
        {"161 above, the guest in the air", -161, true, false, true, 0},
        {"161 above, not aiming", -161, false, true, true, -161},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the body back at y 0 before each case, because the import of the case before may
        // have moved it, and the distance to the guest is counted from there.
        Access::placeBody(session_, {1000, 0, 0}, 0, false, {}, {});
        body().grounded = c.bodyGrounded ? 1 : 0;
        Access::setAim(session_, c.aim, 0.0);
        // The snapshot's y has the opposite sign to the body's: a guest 160 above is written as
        // 160 here and arrives in the body as -160.
        snapshot_.playerTranslation = {1200, -c.guestY, 300};
        playerRecord().hasGroundValue = c.guestGrounded;
        importNext();
        EXPECT_EQ(session_.locomotion().y, c.bodyY);
        // The floor rule holds back y alone; x and z follow the guest in all the cases.
        EXPECT_EQ(session_.locomotion().x, 1200);
        EXPECT_EQ(session_.locomotion().z, 300);
    }
}

// While the host steers the body (its aim, where the guest lets it aim in a restricted scene) or hands the
// heading back, a guest player in the air is no floor to stand on, however near it is: the body keeps its
// own. The guest's own floor within a step is taken, and without the host the body goes where the guest put
// it.
TEST_F(FrameImport, WhileTheHostSteersTheBodyKeepsItsFloorAgainstAGuestPlayerInTheAir) {
    enum class Host { Aim, HeadingRestore, None };
    struct Case {
        std::string_view name;
        Host host;
        std::int32_t guestY; // y down
        bool guestGrounded;
        double bodyY; // after the import
        bool bodyGrounded;
    };
    // The height of 40 lies well within a step, so in those rows the distance cannot decide: what
    // matters is whether the guest stands on a floor and whether the host is steering. The row
    // with 161 shows that a guest on a floor is still too far away to follow.
    const std::vector<Case> cases = {
        {"aiming, the guest 40 above in the air", Host::Aim, -40, false, 0, true},
        {"aiming, the guest 40 above on a floor", Host::Aim, -40, true, -40, true},
        {"aiming, the guest 161 above on a floor", Host::Aim, -161, true, 0, true},
        {"handing the heading back, the guest 40 above in the air", Host::HeadingRestore, -40, false, 0,
         true},
        {"handing the heading back, the guest 40 above on a floor", Host::HeadingRestore, -40, true, -40,
         true},
        {"the guest has the player, 40 above in the air", Host::None, -40, false, -40, false},
    };
    // A scene that restricts the player but lets the host aim: the body follows the guest's place there.
    snapshot_.restricted = true;
    snapshot_.restrictedOverride = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access::placeBody(session_, {1000, 0, 0}, 0, c.host == Host::Aim, {}, {});
        body().grounded = 1;
        Access::setAim(session_, c.host == Host::Aim, 0.0);
        // The last argument is the heading to hand back. It is optional because 0 is a real
        // heading: the restore case passes 0, the others pass nothing.
        Access::setHostAim(session_, false, 0,
                           c.host == Host::HeadingRestore ? std::optional<std::int32_t>(0) : std::nullopt);
        snapshot_.playerTranslation = {1200, -c.guestY, 300};
        playerRecord().hasGroundValue = c.guestGrounded;
        importNext();
        // A heading restore that the guest refuses is a fault of its own, and the checks on the
        // body would then say nothing about the floor.
        ASSERT_FALSE(session_.faulted()) << session_.sessionFaultReason();
        EXPECT_EQ(session_.locomotion().y, c.bodyY);
        // Just the last case, without the host, takes the guest's state in the air over into the
        // body.
        EXPECT_EQ(session_.locomotion().grounded, c.bodyGrounded ? 1 : 0);
        EXPECT_EQ(session_.locomotion().x, 1200);
        EXPECT_EQ(session_.locomotion().z, 300);
    }
}

TEST_F(FrameImport, TheGuestTakingThePlayerStopsWhatTheBodyWasDoing) {
    // Gives the body a roll, steering, input, a weapon request and a camera to lose. Nothing lets
    // the host aim here, so the import hands the body to the guest.
    body().actionState = PlayerLocomotion::Roll;
    body().aimSteering = 1;
    body().forwardInput = 1.0;
    body().requestedWeaponCode = 0x0107;
    body().cameraInitialised = 1;
    // A quarter turn: m02 = 4096.
    snapshot_.playerRotation = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
    importNext();
    const PlayerLocomotion& b = session_.locomotion();
    // A full turn is 4096, so the quarter turn in the rotation above reads as 1024.
    EXPECT_EQ(b.heading, 1024);
    EXPECT_EQ(b.aimHeading, 1024);
    EXPECT_EQ(b.actionState, PlayerLocomotion::NoAction);
    EXPECT_EQ(b.aimSteering, 0);
    EXPECT_EQ(b.forwardInput, 0.0);
    // The import clears the high byte of the request and keeps the low one: 0x0107 becomes 0x0007.
    EXPECT_EQ(b.requestedWeaponCode, 0x0007);
    // The camera snapped to the new place: the follow pose is the body's camera, pulled in against walls.
    EXPECT_EQ(session_.followCameraPose().targetX, b.cameraTargetX);
}

TEST_F(FrameImport, ThePlayerSlotTurnsToTheSavedHeadingWhileTheHostAims) {
    playerRecord().nodeCount = 15;
    // The identity, so the first slot faces straight ahead and the turn checked further down can
    // come from nowhere but the saved heading.
    playerRecord().nodeRotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    playerRecord().position = {1024, -30, 5};
    importNext();
    ASSERT_TRUE(session_.playerSlot().has_value());
    EXPECT_EQ(session_.playerSlot()->pose.m[0][0], 4096);
    // The y of the record is negated on its way into the slot, from -30 to 30.
    EXPECT_EQ(session_.playerSlot()->pose.t[1], 30);

    Access::setAim(session_, true, 0.0);
    body().aimSteering = 1;
    // Engages the host's aim with 1024, a quarter turn, as the saved heading and no heading to
    // hand back.
    Access::setHostAim(session_, true, 1024, std::nullopt);
    importNext();
    ASSERT_TRUE(session_.playerSlot().has_value());
    const auto& m = session_.playerSlot()->pose.m;
    // The record still holds the identity, yet the slot shows the quarter turn of the saved
    // heading: 0 on the diagonal, 4096 and -4096 across it, and the vertical axis unchanged.
    EXPECT_EQ(m[0][0], 0);
    EXPECT_EQ(m[0][2], 4096);
    EXPECT_EQ(m[2][0], -4096);
    EXPECT_EQ(m[1][1], 4096);
    EXPECT_EQ(session_.locomotion().heading, 1024);

    // A record with fewer parts than the player model has no slot.
    playerRecord().nodeCount = 0;
    importNext();
    EXPECT_FALSE(session_.playerSlot().has_value());
}

TEST_F(FrameImport, ARefusedHeadingRestoreFaultsAndWithoutThePlayerItIsDropped) {
    importNext();
    // Leaves a heading of 2048 waiting to be handed back. With the player out of play there is
    // nobody to give it to, so it is dropped along with the engaged aim, and that is no fault.
    Access::setHostAim(session_, true, 0, 2048);
    snapshot_.inPlay = false;
    importNext();
    EXPECT_FALSE(session_.restoredHeading().has_value());
    EXPECT_FALSE(session_.hostAimEngaged());
    EXPECT_FALSE(session_.faulted());

    // The guest refuses the write once its mission has ended.
    Access::setHostAim(session_, true, 0, 2048);
    snapshot_.inPlay = true;
    bridge().ended = true;
    importNext();
    EXPECT_TRUE(session_.faulted());
    EXPECT_TRUE(session_.stopped());
    EXPECT_EQ(session_.sessionFaultReason(), "host-heading-restore");
}

TEST_F(FrameImport, TheShotResultNamesTheSlotHitAndACriticalOnTheAlertAimedTarget) {
    importNext(); // binds the guest objects to their slots
    const auto indices = session_.guestObjectIndices();
    std::int16_t target = -1;
    std::uint16_t targetSlot = 0;
    for (std::size_t s = 0; s < indices.size(); ++s) {
        // Takes the first slot still in play with a guest object index above 0; a removed slot
        // would turn the expected hits into misses.
        if (indices[s] > 0 && !session_.isSlotRemoved(s)) {
            target = static_cast<std::int16_t>(indices[s]);
            targetSlot = static_cast<std::uint16_t>(s);
            break;
        }
    }
    // Stops here if no slot was found, as -1 is also the target of the missed case and the hit
    // cases would then ask for something else.
    ASSERT_GE(target, 0);

    struct Case {
        std::string_view name;
        std::int16_t target;
        std::uint32_t result;
        std::uint8_t alert;
        PlayerShotResult expected;
    };
    // In the expected results the third value is the slot, the fourth the hit, the sixth the
    // critical and the seventh a miss. The miss needs a result word of 1 with no slot hit: target
    // -1 with 1 sets it, object 1999 with 0 does not.
    const std::vector<Case> cases = {
        {"hit", target, 1, 0, {1, 1, targetSlot, 1, 0, 0, 0, 5, -6, 7}},
        {"critical", target, 1, 1, {1, 1, targetSlot, 1, 0, 1, 0, 5, -6, 7}},
        {"missed", -1, 1, 1, {1, 1, 0, 0, 0, 0, 1, 5, -6, 7}},
        {"no such object", 1999, 0, 1, {1, 1, 0, 0, 0, 0, 0, 5, -6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyWeaponEvent ignored; // a flash: not a shot
        ignored.kind = 2;
        ignored.weaponSlot = 18;
        LegacyWeaponEvent shot;
        shot.kind = 0;
        shot.weaponSlot = 1;
        shot.targetObjectId = c.target;
        shot.resultWord = c.result;
        shot.impactPosition = {5, -6, 7};
        // The flash stands after the shot, so an import that simply took the last weapon event
        // would lose the shot.
        snapshot_.weaponEvents = {shot, ignored};
        // The aimed target is the same in all the cases. With the alert set, the critical appears
        // only where the shot hit that target; the missed row has the alert too and expects none.
        status_.aimedTargetIndex = target;
        status_.alertByte = c.alert;
        importNext();
        EXPECT_EQ(session_.playerShotResult(), c.expected);
    }
}

// The guest still names an object that the session has taken out of play, hidden or destroyed without
// wreckage: the shot at it went through nothing that is there, so it is no hit, and a missed shot says so.
TEST_F(FrameImport, AShotAtARemovedSlotIsNotAHit) {
    struct Case {
        std::string_view name;
        std::size_t object; // the guest object shot at: 1 the guard, 2 the weapon crate
        // A plain function pointer, so the lambdas in the table cannot capture anything; they get
        // the record to change as their argument.
        void (*remove)(LegacyActorRecord&);
    };
    const std::vector<Case> cases = {
        {"a hidden actor", 1, [](LegacyActorRecord& r) { r.visibilityFlags = 0x02; }},
        {"an actor gone from the frame", 1, [](LegacyActorRecord& r) { r.present = false; }},
        {"an object destroyed and hidden", 2,
         [](LegacyActorRecord& r) { r.stateByte = 0x80, r.visibilityFlags = 0x02; }},
    };
    // Kept for the start of each case, since the removals edit the snapshot in place and would
    // otherwise still be there in the next one.
    const LegacyMissionSnapshot shown = snapshot_;
    const auto shootAt = [&](std::size_t object) {
        LegacyWeaponEvent shot;
        shot.kind = 0;
        shot.weaponSlot = 1;
        // The shot names the object by the index stored in its record, not by its place in the
        // list. The index stays readable after a case has marked the record as not present.
        shot.targetObjectId = snapshot_.actors.at(object).index;
        shot.resultWord = 1;
        shot.impactPosition = {5, -6, 7};
        snapshot_.weaponEvents = {shot};
        importNext();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_ = shown;
        // First a shot with the object still shown. It binds the object to a slot and proves that
        // it can be hit, so the miss later is owed to the removal.
        shootAt(c.object);
        const auto indices = session_.guestObjectIndices();
        const auto named = std::find(indices.begin(), indices.end(), snapshot_.actors.at(c.object).index);
        ASSERT_NE(named, indices.end());
        // The position in the index list is the slot number.
        const auto slot = static_cast<std::size_t>(named - indices.begin());
        ASSERT_FALSE(session_.isSlotRemoved(slot));
        ASSERT_EQ(session_.playerShotResult().hit, 1); // in play it is hit
        ASSERT_EQ(session_.playerShotResult().targetSlot, slot);

        c.remove(snapshot_.actors.at(c.object));
        shootAt(c.object);
        ASSERT_TRUE(session_.isSlotRemoved(slot));
        // The result word is 1 as before, but no slot is left to hit, so this equals the missed
        // row of the test above and the slot goes back to 0.
        EXPECT_EQ(session_.playerShotResult(), (PlayerShotResult{1, 1, 0, 0, 0, 0, 1, 5, -6, 7}));
    }
}

// ---- the host aim anchor ----

TEST_F(FrameImport, TheAimAnchorFollowsTheGuestCameraWhileAimHoldsStill) {
    struct Case {
        std::string_view name;
        bool aim;
        bool steering;
        double strafe;
        bool busyA, busyB;
        bool engagedBefore;
        bool engagedAfter;
        bool moved; // set to the new placement
    };
    // Held still, the anchor is taken anew from the guest's camera; the first busy flag drops it,
    // the second leaves the old one. While strafing the old anchor stays, and there the second
    // busy flag does drop it.
    const std::vector<Case> cases = {
        {"held still", true, true, 0.0, false, false, false, true, true},
        {"held still, first busy", true, true, 0.0, true, false, true, false, false},
        {"held still, second busy keeps it", true, true, 0.0, false, true, true, true, false},
        {"strafing keeps it", true, true, 0.5, false, false, true, true, false},
        {"strafing, busy", true, true, 0.5, false, true, true, false, false},
        {"not aiming", false, true, 0.0, false, false, true, false, false},
    };
    // Numbers that no published camera in this test has, so a kept anchor cannot be confused with
    // a new one.
    const GuestCameraPlacement old{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.engagedBefore) {
            Access::engageAimAnchor(session_, old);
        } else {
            importNext(); // not aiming: clears it
        }
        body().aimSteering = c.steering ? 1 : 0;
        Access::setAim(session_, c.aim, c.strafe);
        snapshot_.playerBusyA = c.busyA;
        snapshot_.playerBusyB = c.busyB;
        snapshot_.cameraEye = {100, -200, 300};
        snapshot_.cameraTarget = {400, 500, 600}; // y stored negated
        importNext();
        const GuestCameraPlacement* anchor = Access::aimAnchor(session_);
        ASSERT_EQ(anchor != nullptr, c.engagedAfter);
        if (anchor != nullptr) {
            // The third point is the guest player's translation, which the fixture sets to 1024
            // along x. The target's y turns from 500 into -500, while the eye's y is taken as it
            // stands.
            const GuestCameraPlacement now{{100, -200, 300}, {400, -500, 600}, {1024, 0, 0}};
            EXPECT_EQ(*anchor, c.moved ? now : old);
        }
        // The next case may start with an import that has to find the aim off in order to clear
        // the anchor, so aim and busy flags are put back here.
        Access::setAim(session_, false, 0.0);
        snapshot_.playerBusyA = false;
        snapshot_.playerBusyB = false;
    }
}

TEST_F(FrameImport, TheAimCameraLeansByTheGuestCamerasDriftSinceTheAnchor) {
    Access::setAim(session_, true, 0.0);
    body().aimSteering = 1;
    snapshot_.cameraEye = {1024, -50, -600};
    snapshot_.cameraTarget = {1024, 50, 0};
    importNext();
    // Aiming without strafing has set the anchor at the guest camera's present place; the drift
    // below is measured from there.
    ASSERT_NE(Access::aimAnchor(session_), nullptr);
    const GameplayCameraPose still = session_.cameraPose();

    // The guest's camera drifts 12 along +x while the host steps sideways.
    Access::setAim(session_, true, 0.5);
    snapshot_.cameraEye[0] += 12;
    snapshot_.cameraTarget[0] += 12;
    importNext();
    const GameplayCameraPose leaning = session_.cameraPose();
    // No import follows, so the same anchor and guest camera are in use, and the pose changes
    // through the strafe value alone.
    Access::setAim(session_, true, 0.0);
    const GameplayCameraPose upright = session_.cameraPose();
    // Eye and target both shift by the full 12, so the view moves sideways without turning.
    EXPECT_NEAR(leaning.eyeX - upright.eyeX, 12.0, 1e-9);
    EXPECT_NEAR(leaning.targetX - upright.targetX, 12.0, 1e-9);
    // Equal to the pose from before the drift, which shows that the lean is worked out when the
    // pose is read and leaves nothing behind.
    EXPECT_EQ(upright, still);
}

} // namespace
} // namespace cx::game
