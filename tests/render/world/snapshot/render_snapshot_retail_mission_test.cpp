/*
 * Runs a session through its intro and then through 30 gameplay steps, each made of an update, a
 * guest update and its finish, followed by a capture. Two records swap roles so that the latest
 * capture and the one before it are both at hand, and a third receives their blend. Each step
 * checks the new capture against the session and the blend against its two sources.
 */
#include "render/world/snapshot/render_snapshot.h"

#include "game/session/gameplay_session.h"
#include "support/session/retail_shaped_session_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

// Captures of the retail-shaped mission as the loop takes them: one after every gameplay step, each blended
// with the one before.

namespace cx::platform {
namespace {

class RenderSnapshotOnRetailMission : public test::RetailShapedSessionTest {};

// Accepts the ends in either order, since a coordinate may fall as well as rise between steps. The
// ends count as inside: with a and b both 5, only 5 passes.
void expectBetween(double value, double a, double b, const char* what) {
    EXPECT_GE(value, std::min(a, b)) << what;
    EXPECT_LE(value, std::max(a, b)) << what;
}

TEST_F(RenderSnapshotOnRetailMission, EachStepsCaptureFollowsTheSessionAndTheBlendLiesBetweenTheLastTwo) {
    constexpr int kSteps = 30;
    const std::unique_ptr<game::GameplaySession> session = startSession();
    // The step limit ends the loop if the intro never finishes, and the assertion after it then
    // reports that.
    for (int step = 0; step < kStepLimit && session->mode() == game::GameplayMode::Intro; ++step) {
        session->update({});
        session->finishGuestUpdate();
    }
    ASSERT_EQ(session->mode(), game::GameplayMode::Gameplay);

    RenderSnapshot previous;
    RenderSnapshot current;
    RenderSnapshot blended;
    std::uint64_t serial = 1;
    // Captured before the loop so that the first swap already yields a filled previous record; the
    // loop then numbers its captures from 2 to 31.
    captureRenderSnapshot(*session, current, serial);
    ASSERT_TRUE(current.hasGuestFrame);
    for (int step = 0; step < kSteps; ++step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(session->update({}));
        session->runGuestUpdate();
        session->finishGuestUpdate();
        ASSERT_FALSE(session->faulted());
        std::swap(previous, current);
        captureRenderSnapshot(*session, current, ++serial);

        EXPECT_EQ(current.camera, cameraPoseOf(session->cameraPose()));
        EXPECT_EQ(current.guestFrame, previous.guestFrame + 1);
        EXPECT_TRUE(current.hasMissionStatus);
        EXPECT_EQ(current.objects.size(), session->objectSlots().size());

        // Halfway between the two, yet the serial and guest frame are expected from the later one,
        // not blended.
        previous.interpolate(current, 0.5, blended);
        EXPECT_EQ(blended.serial, current.serial);
        EXPECT_EQ(blended.guestFrame, current.guestFrame);
        expectBetween(blended.camera.eye.x, previous.camera.eye.x, current.camera.eye.x, "eye x");
        expectBetween(blended.camera.eye.y, previous.camera.eye.y, current.camera.eye.y, "eye y");
        expectBetween(blended.camera.eye.z, previous.camera.eye.z, current.camera.eye.z, "eye z");
        expectBetween(blended.camera.target.z, previous.camera.target.z, current.camera.target.z, "target z");
        expectBetween(blended.playerPosition.x, previous.playerPosition.x, current.playerPosition.x, "player x");
        expectBetween(blended.playerPosition.z, previous.playerPosition.z, current.playerPosition.z, "player z");
        ASSERT_EQ(blended.objects.size(), current.objects.size());
        // The object count may differ between two captures, so only indices present in both are
        // compared.
        for (std::size_t i = 0; i < std::min(previous.objects.size(), current.objects.size()); ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                expectBetween(blended.objects[i].pose.t[axis], previous.objects[i].pose.t[axis],
                              current.objects[i].pose.t[axis], "object translation");
            }
        }
    }
}

} // namespace
} // namespace cx::platform
