/*
 * Publishes a guest frame through GuestStepRig, captures the rig's session into a RenderSnapshot
 * and compares the record with both. The inputs are rig.status, rig.inventory() and the callback
 * handed to rig.publish, and the tests set them before the publish whose frame the capture is to
 * read. Several tests capture repeatedly into one record, because what a later capture replaces,
 * clears or leaves alone is part of what they check. The last test holds a guest step open on a
 * worker with two latches, to tell the launching thread's frame from the newest one.
 */
#include "render/world/snapshot/render_snapshot.h"

#include "game/bridge/snapshot/legacy_camera_projection.h"
#include "game/session/gameplay_session.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "support/session/guest_step_rig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

// Captures of the synthetic mission's session on its real bridge, with frames the tests publish: what each
// member is taken from, the frame a capture reads while a step runs on a worker, and the world vertex colours
// that a capture keeps.

namespace cx::platform {
namespace {

using game::GameplaySessionTestAccess;
using game::GuestStepRig;

// The rotation is the identity, 4096 standing for 1.0, and x goes into the translation alone.
// Callers pass a different x for each matrix, so a capture that mixed up two records or two
// matrices would compare unequal.
game::LegacyGteMatrix turned(std::int32_t x) {
    game::LegacyGteMatrix m;
    m.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    m.translation = {x, -64, 512};
    return m;
}

// A guest snapshot with something in every list the capture copies.
void fillGuestLists(game::LegacyMissionSnapshot& s) {
    s.cameraEye = {100, -200, 300};
    s.cameraTarget = {150, 250, 900}; // y stored negated
    // Both the stored distance and the field angle are set, so that the test can tell which of
    // them a captured distance came from.
    s.projectionDistance = 500;
    s.fieldOfView = 1024;
    s.viewportTop = 20;
    s.viewportHeight = 200;
    s.screenFade.levelA = 77;
    s.screenFade.colourB = {1, 2, 3};
    s.screenFade.nightVisionTint = true;
    // The first record carries both matrices and the second only the referenced one, so the two
    // differ in shape as well as in values.
    s.lights = {{.guestAddress = 0x8010'0000, .word4 = 1, .referencedMatrix = turned(10), .ownMatrix = turned(20)},
                {.guestAddress = 0x8010'0040, .word4 = 0, .referencedMatrix = turned(30)}};
    s.worldQuads = {game::LegacyWorldQuad{.value = 5, .slot = 2}};
    // Bit 4 stands for the slot of the one dropped item below, which keeps the mask and the record
    // list consistent.
    s.itemSlotMask = 1u << 4;
    s.droppedItems = {game::LegacyDroppedItem{.slot = 4, .room = 0, .itemId = 7, .matrix = turned(40)}};
}

TEST(RenderSnapshotCapture, TakesEachMemberFromTheSessionAndTheFrameItReads) {
    GuestStepRig rig;
    // The two status words get different values because they end up in different members: 1 in
    // guestViewState and 9 in letterboxLevel.
    rig.status.modeByte = 1;
    rig.status.statusWordB = 9;
    const auto frame = rig.publish(fillGuestLists);
    const game::LegacyMissionSnapshot& guest = frame->snapshot->snapshot;

    RenderSnapshot snapshot;
    captureRenderSnapshot(rig.session, snapshot, 7);

    // The serial is the caller's number, passed through as it is; the frame's own counter is
    // captured separately.
    EXPECT_EQ(snapshot.serial, 7u);
    EXPECT_EQ(snapshot.guestFrame, frame->guestFrameCounter);
    EXPECT_EQ(snapshot.camera, cameraPoseOf(rig.session.cameraPose()));
    // The guest's camera in the world's convention, y growing downwards on both points.
    EXPECT_EQ(snapshot.guestCamera.eye, (math::PrecisePoint{100, -200, 300}));
    EXPECT_EQ(snapshot.guestCamera.target, (math::PrecisePoint{150, -250, 900}));
    EXPECT_EQ(snapshot.guestCamera.projectionDistance, game::legacyCameraProjectionDistance(guest));
    EXPECT_NE(snapshot.guestCamera.projectionDistance, 500) << "the field angle decides, not the stored word";
    // The stored word is kept beside the derived distance: 500 here, while guestCamera holds what
    // the field angle of 1024 gives.
    EXPECT_EQ(snapshot.guestProjectionDistance, 500);
    EXPECT_EQ(snapshot.letterboxTop, 20);
    EXPECT_EQ(snapshot.letterboxHeight, 200);
    EXPECT_EQ(snapshot.screenFade, guest.screenFade);
    EXPECT_TRUE(snapshot.opticTint);
    EXPECT_EQ(snapshot.scrim, guest.scrim);
    EXPECT_EQ(snapshot.objectTransforms, guest.lights);
    EXPECT_EQ(snapshot.spfxRecords, guest.worldQuads);
    EXPECT_EQ(snapshot.itemSlotMask, 1u << 4);
    EXPECT_EQ(snapshot.itemRecords, guest.droppedItems);
    EXPECT_EQ(snapshot.rawPrimitivesA, guest.effectLines);
    EXPECT_EQ(snapshot.rawPrimitivesB, guest.effectShapes);
    EXPECT_EQ(snapshot.hasEffectLists, guest.cameraPacketsRead);
    EXPECT_TRUE(snapshot.hasGuestFrame);

    EXPECT_TRUE(snapshot.hasMissionStatus);
    EXPECT_EQ(snapshot.guestViewState, 1);
    EXPECT_EQ(snapshot.letterboxLevel, 9);
    // Two different indices: this one comes from the mission status itself, the next from the
    // player view inside it.
    EXPECT_EQ(snapshot.playerActorIndex, rig.status.playerIndex);
    EXPECT_EQ(snapshot.playerObjectId, frame->status->playerView.playerIndex);

    const game::PlayerLocomotion& body = rig.session.locomotion();
    EXPECT_EQ(snapshot.objects, std::vector<game::MissionObjectSlot>(rig.session.objectSlots().begin(),
                                                                      rig.session.objectSlots().end()));
    EXPECT_EQ(snapshot.playerObject, rig.session.playerSlot());
    EXPECT_EQ(snapshot.playerPosition, (math::PrecisePoint{body.x, body.y, body.z}));
    EXPECT_EQ(snapshot.playerHeading, body.heading);
    EXPECT_EQ(snapshot.playerDisplayHeading, body.displayHeading());
    EXPECT_EQ(snapshot.cinematic, rig.session.isCinematicView());
    // An ASSERT, since the comparison that follows dereferences the table.
    ASSERT_TRUE(snapshot.worldVertexColours);
    EXPECT_EQ(*snapshot.worldVertexColours,
              WorldVertexColourTable(rig.session.worldVertexColours().begin(), rig.session.worldVertexColours().end()));

    // Captured again into the same record, a frame with fewer lists leaves nothing of the first behind.
    rig.publish();
    // The first capture left one world quad and a set tint in the record, so the empty list and
    // the false flag below can only come from this capture overwriting them.
    captureRenderSnapshot(rig.session, snapshot, 8);
    EXPECT_EQ(snapshot.objectTransforms, rig.snapshot.lights);
    EXPECT_EQ(snapshot.itemRecords, rig.snapshot.droppedItems);
    EXPECT_TRUE(snapshot.spfxRecords.empty());
    EXPECT_FALSE(snapshot.opticTint);
}

// Each row gives the aim, the weapon and the guest's view, then the expected results. In these
// rows the mode is 0 without aim; with aim a nonzero guest view mode wins, and otherwise the
// weapon decides: 3 for the night-vision rifle, 4 for the scanner, 2 for the silenced pistol. The
// scope and scanner flags also need the matching view state: state 3 with mode 3 is a scope, while
// state 2 with mode 3 keeps optic mode 3 but sets neither flag.
TEST(RenderSnapshotCapture, TheOpticFollowsTheAimTheWeaponAndTheGuestsView) {
    struct Case {
        const char* name;
        bool aim;
        game::WeaponId weapon;
        std::uint8_t viewState;
        std::uint8_t viewMode;
        std::uint8_t opticMode;
        bool scope;
        bool scanner;
    };
    const Case cases[] = {
        {"no aim, whatever the guest shows", false, game::kNightVisionRifle, 3, 3, 0, false, false},
        {"the night-vision rifle's own optic", true, game::kNightVisionRifle, 0, 0, 3, false, false},
        {"the scanner's own optic", true, game::kVirusScanner, 0, 0, 4, false, false},
        {"any other weapon's scope", true, game::kSilenced9mm, 0, 0, 2, false, false},
        {"the guest's night-vision scope", true, game::kSilenced9mm, 3, 3, 3, true, false},
        {"the guest's plain scope", true, game::kNightVisionRifle, 2, 2, 2, true, false},
        {"the guest's scanner", true, game::kSilenced9mm, 5, 4, 4, false, true},
        {"a view mode in another view state", true, game::kSilenced9mm, 2, 3, 3, false, false},
    };
    GuestStepRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig is shared by all rows, so every input is written again in each pass; one left
        // out would carry over from the row before.
        GameplaySessionTestAccess::setAim(rig.session, c.aim, 0.0);
        GameplaySessionTestAccess::locomotion(rig.session).aimSteering = c.aim ? 1 : 0;
        rig.inventory().currentWeapon = c.weapon;
        rig.status.modeByte = c.viewState;
        rig.status.viewKind = c.viewMode;
        rig.publish();
        // Confirms that the aim set up above took hold in the session; otherwise the optic
        // expectations would be tested against the wrong input.
        ASSERT_EQ(rig.session.isFirstPersonAimActive(), c.aim ? 1 : 0);
        RenderSnapshot snapshot;
        captureRenderSnapshot(rig.session, snapshot, 1);
        EXPECT_EQ(snapshot.opticView, c.aim);
        EXPECT_EQ(snapshot.opticMode, c.opticMode);
        EXPECT_EQ(snapshot.guestScopeView, c.scope);
        EXPECT_EQ(snapshot.guestScannerView, c.scanner);
        EXPECT_EQ(snapshot.guestViewState, c.viewState);
    }
}

// The record is first filled from a rich frame, so that the second capture shows which members
// fall back to defaults and which keep their old values. On a fresh record the two could not be
// told apart.
TEST(RenderSnapshotCapture, WithoutAFrameOnlyTheSessionsHalfIsTaken) {
    GuestStepRig rig;
    rig.publish(fillGuestLists);
    RenderSnapshot snapshot;
    captureRenderSnapshot(rig.session, snapshot, 1);
    ASSERT_TRUE(snapshot.hasGuestFrame);
    const game::LegacyScreenFadeState fade = snapshot.screenFade;
    ASSERT_EQ(fade.levelA, 77);

    // A session whose guest runtime is gone hands out no frame.
    rig.stubs.reset();
    GameplaySessionTestAccess::dropBridge(rig.session);
    ASSERT_EQ(rig.session.presentationFrame(), nullptr);
    captureRenderSnapshot(rig.session, snapshot, 2);
    EXPECT_EQ(snapshot.serial, 2u);
    EXPECT_EQ(snapshot.guestFrame, 0u);
    // Without a guest frame the session's own camera stands in for the guest's.
    EXPECT_EQ(snapshot.guestCamera, snapshot.camera);
    EXPECT_EQ(snapshot.camera, cameraPoseOf(rig.session.cameraPose()));
    EXPECT_EQ(snapshot.playerActorIndex, -1);
    EXPECT_FALSE(snapshot.hasMissionStatus);
    EXPECT_TRUE(snapshot.objectTransforms.empty());
    EXPECT_TRUE(snapshot.spfxRecords.empty());
    EXPECT_TRUE(snapshot.itemRecords.empty());
    EXPECT_EQ(snapshot.itemSlotMask, 0u);
    EXPECT_TRUE(snapshot.rawPrimitivesA.empty());
    EXPECT_TRUE(snapshot.rawPrimitivesB.empty());
    // The fallback is 1, not 0 and not the 500 that the first capture stored.
    EXPECT_EQ(snapshot.guestProjectionDistance, 1);
    EXPECT_EQ(snapshot.scrim, game::LegacyScrimState{});
    // What the record held of the guest's picture stays.
    EXPECT_TRUE(snapshot.hasGuestFrame);
    // The flag above therefore does not tell whether the latest capture found a frame; here it
    // stays true while guestFrame is 0. The fade was copied out before the second capture, so this
    // compares with the old level of 77.
    EXPECT_EQ(snapshot.screenFade, fade);
    EXPECT_EQ(snapshot.objects.size(), rig.session.objectSlots().size());
}

TEST(RenderSnapshotCapture, TheColourTableIsCopiedOnlyWhenTheSessionsListChanged) {
    GuestStepRig rig;
    RenderSnapshot snapshot;
    captureRenderSnapshot(rig.session, snapshot, 1);
    ASSERT_TRUE(snapshot.worldVertexColours);
    ASSERT_FALSE(snapshot.worldVertexColours->empty());
    // Table identity is checked by address, as equal contents would not show whether a copy was
    // made.
    const WorldVertexColourTable* first = snapshot.worldVertexColours.get();

    // Steady captures share the table they made.
    captureRenderSnapshot(rig.session, snapshot, 2);
    EXPECT_EQ(snapshot.worldVertexColours.get(), first);
    // Copying the record shares the table and keeps it alive. Its address therefore cannot be
    // reused for a new table, which the inequality below relies on.
    const RenderSnapshot older = snapshot;
    // A deep copy of the values, independent of the shared table, to detect any later write into
    // it.
    const WorldVertexColourTable seen = *older.worldVertexColours;

    // The session rebuilds its list: the older capture keeps reading what it saw (ASan watches the reads),
    // the next capture takes a table of its own.
    rig.session.resetWorldVertexColours();
    captureRenderSnapshot(rig.session, snapshot, 3);
    EXPECT_NE(snapshot.worldVertexColours.get(), first);
    EXPECT_EQ(*older.worldVertexColours, seen);
    EXPECT_EQ(older.worldVertexColours.get(), first);

    // A frame that recolours a section reaches the next capture.
    const game::WorldVertexColours& section = rig.session.worldVertexColours().front();
    game::LegacyRoomVertexColours recoloured{.room = section.model, .mesh = section.section,
                                             .colours = section.colours};
    for (std::uint16_t& colour : recoloured.colours) {
        // Flips the low 15 bits and leaves the top one, so every entry is certain to change:
        // 0x0000 becomes 0x7FFF and 0x7FFF becomes 0x0000. The cast undoes the promotion to int.
        colour = static_cast<std::uint16_t>(colour ^ 0x7FFF);
    }
    rig.publish([&](game::LegacyMissionSnapshot& s) { s.roomVertexColours = {recoloured}; });
    rig.session.forgetLastGuestFrame();
    // The capture takes colours from the session's list, so the frame has to be imported before
    // it. The check on that list separates a failed import from a failed capture.
    rig.session.importPresentationFrame();
    ASSERT_FALSE(rig.session.faulted());
    ASSERT_EQ(rig.session.worldVertexColours().front().colours, recoloured.colours);
    captureRenderSnapshot(rig.session, snapshot, 4);
    EXPECT_EQ(snapshot.worldVertexColours->front().colours, recoloured.colours);
    EXPECT_EQ(*older.worldVertexColours, seen);
}

// ---- threads (also run under ThreadSanitizer) ----

TEST(RenderSnapshotCaptureThreads, WhileAStepRunsTheLaunchingThreadCapturesTheFrameItHeld) {
    GuestStepRig rig;
    rig.play();
    // The first latch tells the test that the worker is inside the guest routine, the second keeps
    // it there. Each is counted down once, which fits the single step launched below; the stub
    // refers to both, so they have to outlive that step.
    std::latch entered(1);
    std::latch release(1);
    rig.stubs->place(game::LegacyGuestFrameProfile{}.gameplayRoutine, [&](game::LegacyGameplayVm&) {
        entered.count_down();
        release.wait();
    });
    const auto launchFrame = rig.session.presentationFrame();
    ASSERT_TRUE(launchFrame);
    ASSERT_TRUE(rig.session.update({}));
    ASSERT_TRUE(rig.session.launchAsyncGuestUpdate());
    // Without this wait the capture could run before the worker had reached the routine, and the
    // test would not cover a step in progress.
    entered.wait();

    RenderSnapshot held;
    // Up to the release only EXPECT is used: a failing ASSERT would return from the test with the
    // worker still blocked in the stub.
    captureRenderSnapshot(rig.session, held, 1);
    EXPECT_EQ(held.guestFrame, launchFrame->guestFrameCounter);

    release.count_down();
    // Polls for completion without collecting, which leaves the published frame in the state
    // between the two that the next captures examine.
    while (!rig.session.isAsyncGuestUpdateReady()) {
        std::this_thread::yield();
    }
    // Published by the worker, not yet collected: the launching thread still captures the frame it held,
    // another thread the newest.
    RenderSnapshot elsewhere;
    // Joined at once, so this capture and the next one do not read the session at the same time.
    std::thread([&] { captureRenderSnapshot(rig.session, elsewhere, 2); }).join();
    captureRenderSnapshot(rig.session, held, 3);
    EXPECT_EQ(held.guestFrame, launchFrame->guestFrameCounter);
    EXPECT_EQ(elsewhere.guestFrame, launchFrame->guestFrameCounter + 1);

    // Collecting moves the launching thread on. With a launch counter of N, its captures read N
    // before this call and N + 1 after it, the frame the other thread already saw.
    rig.session.collectAsyncGuestUpdate();
    captureRenderSnapshot(rig.session, held, 4);
    EXPECT_EQ(held.guestFrame, elsewhere.guestFrame);
}

} // namespace
} // namespace cx::platform
