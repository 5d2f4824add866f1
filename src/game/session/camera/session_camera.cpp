// The session's one camera of the frame, and the follow pose it keeps for frames the guest cannot supply.
// Everything here reads the session; only updateFollowCameraPose writes it.

#include "game/bridge/snapshot/legacy_camera_projection.h"
#include "game/session/camera/aim_camera.h"
#include "game/session/camera/built_in_camera_path.h"
#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"

#include <algorithm>
#include <cmath>

namespace cx::game {
namespace {

// The projection distance of every camera the session makes up itself.
constexpr std::int32_t kNativeProjectionDistance = 320;

// How far the camera stays in front of a wall it is pulled in against.
constexpr double kWallMargin = 18.0;
// The first-person eye looks this far ahead for a wall to back away from, and keeps this much more from it.
constexpr double kAimLookAhead = 38.0;
constexpr double kAimBackMargin = 2.0;
// The follow camera never pulls in closer than this unless it already is, and moves out by at most this much
// per update.
constexpr double kFollowMinimumDistance = 40.0;
constexpr double kFollowMaximumGrowth = 60.0;
// Shorter vectors are treated as no vector at all.
constexpr double kEpsilon = 1e-4;

WorldPoint operator+(const WorldPoint& a, const WorldPoint& b) noexcept {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
WorldPoint operator-(const WorldPoint& a, const WorldPoint& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
WorldPoint operator*(const WorldPoint& a, double k) noexcept {
    return {a.x * k, a.y * k, a.z * k};
}
double length(const WorldPoint& a) noexcept {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

WorldPoint worldPoint(const guest_fields::GuestWorldPoint& p) noexcept {
    return {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

GameplayCameraPose withEyeTarget(GameplayCameraPose pose, const WorldPoint& eye,
                                 const WorldPoint& target) noexcept {
    pose.eyeX = eye.x;
    pose.eyeY = eye.y;
    pose.eyeZ = eye.z;
    pose.targetX = target.x;
    pose.targetY = target.y;
    pose.targetZ = target.z;
    return pose;
}

// The end-of-mission shot: a fixed eye high above the level's finish, looking at it.
GameplayCameraPose endOrbitCameraPose(GameplayCameraPose pose) noexcept {
    constexpr double kCentreX = -309.0;
    constexpr double kCentreZ = 426.0;
    constexpr double kEyeHeight = 198.0;
    constexpr double kTargetHeight = 958.0;
    // The orbit's radius and angle at its end, where the shot rests.
    constexpr double kRadius = 1300.0;
    constexpr double kAngle = 2.35;
    pose = withEyeTarget(
        pose, {kRadius * std::cos(kAngle) + kCentreX, kEyeHeight, kRadius * std::sin(kAngle) + kCentreZ},
        {kCentreX, kTargetHeight, kCentreZ});
    pose.projectionDistance = kNativeProjectionDistance;
    return pose;
}

} // namespace

GameplayCameraPose GameplaySession::cameraPose() const {
    const LegacyNativeMissionBridge::FramePointer frame =
        bridge_ && bridge_->running ? bridge_->currentFrame() : nullptr;
    return cameraPoseOf(frame.get());
}

WorldPoint GameplaySession::cameraEye() const {
    const LegacyNativeMissionBridge::FramePointer frame =
        bridge_ && bridge_->running ? bridge_->currentFrame() : nullptr;
    // The guest's own camera, the common case, is read as it stands: its projection distance (a sine and a
    // cosine) is what makes the whole pose cost more than its eye.
    if (frame && frame->snapshot &&
        !hostAimSteersCamera(aimRequested_, locomotion_.aimSteering != 0, frame->snapshot->snapshot)) {
        return worldPoint(guest_fields::cameraEye(frame->snapshot->snapshot));
    }
    const GameplayCameraPose pose = cameraPoseOf(frame.get());
    return {pose.eyeX, pose.eyeY, pose.eyeZ};
}

GameplayCameraPose GameplaySession::cameraPoseOf(const LegacyPresentationFrame* frame) const {
    GameplayCameraPose pose;
    if (frame == nullptr || !frame->snapshot) {
        switch (mode_) {
        case GameplayMode::Intro: {
            const CameraEyeTarget path = builtInCameraPath(modeTicks_);
            pose = withEyeTarget(pose, path.eye, path.target);
            pose.projectionDistance = kNativeProjectionDistance;
            return pose;
        }
        case GameplayMode::EndOrbit:
            return endOrbitCameraPose(pose);
        case GameplayMode::Gameplay:
            break;
        }
        return followPose_;
    }
    const LegacyMissionSnapshot& snapshot = frame->snapshot->snapshot;
    if (hostAimSteersCamera(aimRequested_, locomotion_.aimSteering != 0, snapshot)) {
        return aimCameraPose(snapshot, frame->status ? &frame->status->status : nullptr);
    }
    pose = withEyeTarget(pose, worldPoint(guest_fields::cameraEye(snapshot)),
                         worldPoint(guest_fields::cameraTarget(snapshot)));
    pose.projectionDistance = legacyCameraProjectionDistance(guest_fields::cameraStoredDistance(snapshot),
                                                             guest_fields::cameraFieldAngle(snapshot));
    return pose;
}

GameplayCameraPose GameplaySession::aimCameraPose(const LegacyMissionSnapshot& snapshot,
                                                  const LegacyMissionStatus* status) const noexcept {
    const PlayerLocomotion& body = locomotion_;
    WorldPoint eye{body.cameraEyeX, body.cameraEyeY, body.cameraEyeZ};
    WorldPoint target{body.cameraTargetX, body.cameraTargetY, body.cameraTargetZ};

    // Leaning or stepping sideways in aim moves the guest's camera across the view; the host's follows it.
    const std::optional<guest_fields::GuestWorldPoint> guestPlayer =
        guest_fields::guestPlayerPosition(snapshot);
    if (std::abs(aimStrafe_) > kEpsilon && aimAnchorEngaged_ && guestPlayer) {
        const GuestCameraPlacement now{worldPoint(guest_fields::cameraEye(snapshot)),
                                       worldPoint(guest_fields::cameraTarget(snapshot)),
                                       worldPoint(*guestPlayer)};
        const WorldPoint lean = aimCameraLean(body.heading, aimAnchor_, now);
        eye = eye + lean;
        target = target + lean;
    }

    // An eye put ahead of the body must not end up beyond a wall: pull it back towards the point above the
    // body, keeping a margin, and the target with it.
    const WorldPoint above{body.x, eye.y, body.z};
    const WorldPoint outwards = eye - above;
    const double reach = length(outwards);
    if (reach > kEpsilon) {
        const double clearance = segmentClearance(above, eye, true);
        if (clearance < 1.0) {
            const double kept = std::clamp(reach * clearance - kWallMargin, 0.0, reach);
            const WorldPoint pulled = above + outwards * (kept / reach);
            target = target + (pulled - eye);
            eye = pulled;
        }
    }

    // An eye right in front of a wall shows its inside: back away from it along the view.
    const WorldPoint view = target - eye;
    const double viewLength = length(view);
    if (viewLength > kEpsilon) {
        const WorldPoint forward = view * (1.0 / viewLength);
        const double clearance = segmentClearance(eye, eye + forward * kAimLookAhead, true);
        if (clearance < 1.0) {
            const WorldPoint back = forward * ((1.0 - clearance) * kAimLookAhead + kAimBackMargin);
            eye = eye - back;
            target = target - back;
        }
    }

    GameplayCameraPose pose = withEyeTarget({}, eye, target);
    pose.projectionDistance = firstPersonProjectionDistance(snapshot, status);
    pose.animationState = body.cameraAnimationState;
    return pose;
}

void GameplaySession::updateFollowCameraPose() {
    const PlayerLocomotion& body = locomotion_;
    const WorldPoint eye{body.cameraEyeX, body.cameraEyeY, body.cameraEyeZ};
    // In aim the camera turns about the body at eye height; otherwise about the point it looks at.
    const WorldPoint pivot = body.aimSteering != 0
                                 ? WorldPoint{body.x, eye.y, body.z}
                                 : WorldPoint{body.cameraTargetX, body.cameraTargetY, body.cameraTargetZ};
    const WorldPoint outwards = eye - pivot;
    const double full = length(outwards);
    WorldPoint stored = eye;
    if (full <= kEpsilon) {
        followSmoothing_.valid = 0;
    } else {
        const double clearance = segmentClearance(pivot, eye, false);
        double distance = full;
        if (clearance < 1.0) {
            distance =
                std::clamp(full * clearance - kWallMargin, std::min(full, kFollowMinimumDistance), full);
        }
        // Pulled in at once, let out gradually: a wall that goes does not make the camera jump back.
        if (followSmoothing_.valid != 0 && followSmoothing_.aimFlag == body.aimSteering &&
            body.aimSteering == 0) {
            distance = std::min(distance, followSmoothing_.lastDistance + kFollowMaximumGrowth);
        }
        followSmoothing_ = {distance, body.aimSteering, 1};
        stored = pivot + outwards * (distance / full);
    }
    followPose_ =
        withEyeTarget(followPose_, stored, {body.cameraTargetX, body.cameraTargetY, body.cameraTargetZ});
    followPose_.projectionDistance = body.cameraProjectionDistance;
    followPose_.animationState = body.cameraAnimationState;
}

} // namespace cx::game
