#include "game/session/camera/aim_camera.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

TEST(AimCamera, HostAimSteersTheCameraOnlyWhileAskedSteeringAndTheGuestPlayerIsFree) {
    const struct {
        bool requested;
        bool steering;
        bool busyA;
        bool busyB;
        bool restricted;
        bool restrictedOverride;
        bool steers;
    } cases[] = {
        {true, true, false, false, false, false, true},   {false, true, false, false, false, false, false},
        {true, false, false, false, false, false, false}, {true, true, true, false, false, false, false},
        {true, true, false, true, false, false, false},   {true, true, false, false, true, false, false},
        {true, true, false, false, true, true, true},     {true, true, false, false, false, true, true},
        {true, true, true, false, true, true, false}, // the override lifts the restriction only
    };
    for (const auto& c : cases) {
        LegacyMissionSnapshot snapshot;
        snapshot.playerBusyA = c.busyA;
        snapshot.playerBusyB = c.busyB;
        snapshot.restricted = c.restricted;
        snapshot.restrictedOverride = c.restrictedOverride;
        EXPECT_EQ(hostAimSteersCamera(c.requested, c.steering, snapshot), c.steers)
            << c.requested << c.steering << c.busyA << c.busyB << c.restricted << c.restrictedOverride;
    }
}

// The lean is the guest camera's sideways drift relative to its player since the anchor, averaged over eye
// and target, along (cos h, -sin h); drift along the view, in height, or of the player and camera together
// adds nothing.
TEST(AimCamera, TheLeanFollowsTheGuestCamerasSidewaysDriftRelativeToItsPlayer) {
    const GuestCameraPlacement anchor{{100, -50, 200}, {100, -50, 1800}, {90, 0, 170}};
    const auto moved = [&](WorldPoint eyeShift, WorldPoint targetShift, WorldPoint playerShift) {
        const auto plus = [](WorldPoint p, WorldPoint d) {
            return WorldPoint{p.x + d.x, p.y + d.y, p.z + d.z};
        };
        return GuestCameraPlacement{plus(anchor.eye, eyeShift), plus(anchor.target, targetShift),
                                    plus(anchor.player, playerShift)};
    };
    const struct {
        const char* name;
        std::int32_t heading;
        GuestCameraPlacement current;
        WorldPoint lean;
    } cases[] = {
        {"nothing moved", 0, anchor, {0, 0, 0}},
        {"eye and target 10 along +x, heading 0", 0, moved({10, 0, 0}, {10, 0, 0}, {}), {10, 0, 0}},
        {"only the eye: half the drift", 0, moved({10, 0, 0}, {}, {}), {5, 0, 0}},
        {"the player went with the camera", 0, moved({10, 0, 0}, {10, 0, 0}, {10, 0, 0}), {0, 0, 0}},
        {"the player alone stepped aside", 0, moved({}, {}, {-6, 0, 0}), {6, 0, 0}},
        {"along the view and in height", 0, moved({0, -30, 25}, {0, 12, 25}, {}), {0, 0, 0}},
        // Heading 1024 faces +x: its sideways axis is (0, -1); a drift of -8 in z is 8 along it.
        {"heading 1024, drift -8 in z", 1024, moved({0, 0, -8}, {0, 0, -8}, {}), {0, 0, -8}},
        {"heading 1024, drift along x is along the view", 1024, moved({9, 0, 0}, {9, 0, 0}, {}), {0, 0, 0}},
        // Heading 512: sideways axis (c, -s) with c = s = 0.7071; a drift of (10, 0) is 7.071 along it.
        {"heading 512", 512, moved({10, 0, 0}, {10, 0, 0}, {}), {5, 0, -5}},
    };
    for (const auto& c : cases) {
        const WorldPoint lean = aimCameraLean(c.heading, anchor, c.current);
        EXPECT_NEAR(lean.x, c.lean.x, 1e-9) << c.name;
        EXPECT_EQ(lean.y, 0.0) << c.name;
        EXPECT_NEAR(lean.z, c.lean.z, 1e-9) << c.name;
    }
}

TEST(AimCamera, AZoomedStatusViewLendsItsAngleOnlyBetween0And2048) {
    LegacyMissionSnapshot snapshot;
    snapshot.projectionDistance = 320;
    snapshot.fieldOfView = 2048; // keeps the stored distance
    const struct {
        std::uint8_t viewKind;
        std::int32_t viewAngle;
        std::int32_t distance;
    } cases[] = {
        {2, 1024, 192}, // a quarter turn: 192 / tan(45 degrees)
        {3, 1024, 192}, {2, 0, 320}, {2, 2048, 320}, {3, -1024, 320}, {1, 1024, 320}, {4, 1024, 320},
    };
    for (const auto& c : cases) {
        LegacyMissionStatus status;
        status.viewKind = c.viewKind;
        status.viewAngle = c.viewAngle;
        EXPECT_EQ(firstPersonProjectionDistance(snapshot, &status), c.distance)
            << int{c.viewKind} << " " << c.viewAngle;
    }
    EXPECT_EQ(firstPersonProjectionDistance(snapshot, nullptr), 320);
    snapshot.fieldOfView = 1024;
    EXPECT_EQ(firstPersonProjectionDistance(snapshot, nullptr), 192);
}

} // namespace
} // namespace cx::game
