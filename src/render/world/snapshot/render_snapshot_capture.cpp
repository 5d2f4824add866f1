// The capture of a render snapshot: the session's side first (camera, first-person aim, objects, player,
// effects), then the presentation frame's, which may be missing. Every list is assigned into the vector the
// record already has, so a record captured into again and again stops allocating once its lists have grown.

#include "render/world/snapshot/render_snapshot.h"

#include "game/bridge/snapshot/legacy_camera_projection.h"
#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"
#include "game/session/player/weapon_table.h"

#include <algorithm>

namespace cx::platform {
namespace {

namespace f = game::guest_fields;

template <typename T>
void assignList(std::vector<T>& out, std::span<const T> in) {
    out.assign(in.begin(), in.end());
}

// The optic of the first-person aim with the weapon in hand: its own for the night-vision rifle and the
// virus scanner, the plain scope for every other.
std::uint8_t weaponOptic(game::WeaponId weapon) noexcept {
    switch (weapon) {
    case game::kNightVisionRifle:
        return RenderSnapshot::kOpticNightVision;
    case game::kVirusScanner:
        return RenderSnapshot::kOpticScanner;
    default:
        return RenderSnapshot::kOpticScope;
    }
}

// The SCRIM state of a frame without one: nothing in use, no copies; the copy list keeps its storage.
void clearScrim(game::LegacyScrimState& scrim) noexcept {
    std::vector<game::LegacyVramMove> copies = std::move(scrim.copies);
    copies.clear();
    scrim = game::LegacyScrimState{};
    scrim.copies = std::move(copies);
}

// The session's vertex colours as an immutable table: the record's own while the session's list keeps the
// revision the record saw, else a fresh copy (made in place when no other capture shares the old one).
void captureWorldVertexColours(const game::GameplaySession& session, RenderSnapshot& snapshot) {
    const std::uint64_t revision = session.worldVertexColoursRevision();
    if (snapshot.worldVertexColours && snapshot.worldVertexColoursRevision == revision) {
        return;
    }
    const std::span<const game::WorldVertexColours> colours = session.worldVertexColours();
    if (snapshot.worldVertexColours && snapshot.worldVertexColours.use_count() == 1) {
        // Nobody else reads the old table: it is refilled, keeping its storage, and published again as const.
        auto table = std::const_pointer_cast<WorldVertexColourTable>(std::move(snapshot.worldVertexColours));
        table->assign(colours.begin(), colours.end());
        snapshot.worldVertexColours = std::move(table);
    } else {
        snapshot.worldVertexColours = std::make_shared<const WorldVertexColourTable>(colours.begin(), colours.end());
    }
    snapshot.worldVertexColoursRevision = revision;
}

void captureSession(const game::GameplaySession& session, RenderSnapshot& snapshot) {
    snapshot.camera = cameraPoseOf(session.cameraPose());
    snapshot.guestCamera = snapshot.camera;
    snapshot.cinematic = session.isCinematicView();

    const game::PlayerLocomotion& body = session.locomotion();
    snapshot.opticView = session.isFirstPersonAimActive() == 1;
    snapshot.opticMode = snapshot.opticView ? weaponOptic(body.inventory.currentWeapon) : RenderSnapshot::kOpticNone;
    snapshot.guestScopeView = false;
    snapshot.guestScannerView = false;

    captureWorldVertexColours(session, snapshot);
    assignList(snapshot.objects, session.objectSlots());
    snapshot.playerPosition = {body.x, body.y, body.z};
    snapshot.playerHeading = body.heading;
    snapshot.playerStateByte = body.grounded;
    snapshot.playerDisplayHeading = body.displayHeading();
    assignList(snapshot.effectLights, session.effectLights());
    assignList(snapshot.fireEffectItems, session.guestEffectRecords());
    snapshot.playerObject = session.playerSlot();
}

// What only a guest snapshot fills, back to what a frame without one leaves.
void clearGuestSnapshot(RenderSnapshot& snapshot) noexcept {
    snapshot.hasMissionStatus = false;
    clearScrim(snapshot.scrim);
    snapshot.throwPreview.reset();
    snapshot.guestFlashlight = false;
    snapshot.guestProjectionDistance = 1;
    snapshot.objectTransforms.clear();
    snapshot.spfxRecords.clear();
    snapshot.itemRecords.clear();
    snapshot.guestEffectRecords.clear();
    snapshot.guestEffectPoints.clear();
    snapshot.guestLineRecords.clear();
    snapshot.rawPrimitivesA.clear();
    snapshot.rawPrimitivesB.clear();
    snapshot.itemSlotMask = 0;
    snapshot.effectListFlag = 0;
    snapshot.hasEffectLists = false;
    snapshot.opticTint = false;
    snapshot.playerObjectId = -1;
}

void captureGuestSnapshot(const game::LegacyPresentationFrame& frame, const game::LegacyMissionSnapshot& guest,
                          RenderSnapshot& snapshot) {
    snapshot.guestFrame = frame.guestFrameCounter;
    const f::GuestWorldPoint eye = f::cameraEye(guest);
    const f::GuestWorldPoint target = f::cameraTarget(guest);
    snapshot.guestCamera.eye = {static_cast<double>(eye.x), static_cast<double>(eye.y), static_cast<double>(eye.z)};
    snapshot.guestCamera.target = {static_cast<double>(target.x), static_cast<double>(target.y),
                                   static_cast<double>(target.z)};
    snapshot.guestCamera.projectionDistance = game::legacyCameraProjectionDistance(guest);
    snapshot.letterboxTop = guest.viewportTop;
    snapshot.letterboxHeight = guest.viewportHeight;
    snapshot.screenFade = guest.screenFade;
    snapshot.scrim = guest.scrim;
    snapshot.opticTint = guest.screenFade.nightVisionTint;
    snapshot.guestProjectionDistance = std::max(1, f::cameraStoredDistance(guest));
    assignList(snapshot.objectTransforms, std::span(guest.lights));
    assignList(snapshot.spfxRecords, std::span(guest.worldQuads));
    snapshot.itemSlotMask = guest.itemSlotMask & RenderSnapshot::kItemMaskBits;
    assignList(snapshot.itemRecords, std::span(guest.droppedItems));
    assignList(snapshot.guestEffectRecords, std::span(guest.effectRecords));
    assignList(snapshot.guestEffectPoints, std::span(guest.markerRecords));
    assignList(snapshot.guestLineRecords, std::span(guest.primitives));
    assignList(snapshot.rawPrimitivesA, std::span(guest.effectLines));
    assignList(snapshot.rawPrimitivesB, std::span(guest.effectShapes));
    snapshot.throwPreview = guest.throwArc;
    snapshot.effectListFlag = guest.viewState ? 1 : 0;
    snapshot.hasEffectLists = guest.cameraPacketsRead;
    snapshot.hasGuestFrame = true;
}

// The status decides the guest's own optic views: only while the host aim is in effect, and then the guest's
// view mode, when it names one, is the optic.
void captureStatus(const game::LegacyFrameStatus& frameStatus, RenderSnapshot& snapshot) noexcept {
    const game::LegacyMissionStatus& status = frameStatus.status;
    const std::uint8_t viewState = f::viewState(status);
    const std::uint8_t viewMode = f::viewKind(status);
    snapshot.hasMissionStatus = true;
    snapshot.guestViewState = viewState;
    snapshot.letterboxLevel = f::letterboxLevel(status);
    snapshot.playerActorIndex = f::playerActorIndex(status);
    snapshot.playerObjectId = frameStatus.playerView.playerIndex;
    if (!snapshot.opticView) {
        snapshot.opticMode = RenderSnapshot::kOpticNone;
        return;
    }
    if (viewMode != 0) {
        snapshot.opticMode = viewMode;
    }
    snapshot.guestScopeView = (viewState == 2 && viewMode == 2) || (viewState == 3 && viewMode == 3);
    snapshot.guestScannerView = viewState == 5 && viewMode == 4;
}

} // namespace

void captureRenderSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot, std::uint64_t serial) {
    snapshot.serial = serial;
    snapshot.guestFrame = 0;
    snapshot.playerActorIndex = -1;
    captureSession(session, snapshot);
    clearGuestSnapshot(snapshot);

    // Held until the capture ends: the worker may publish the next frame meanwhile.
    const std::shared_ptr<const game::LegacyPresentationFrame> frame = session.presentationFrame();
    if (!frame || !frame->snapshot) {
        return;
    }
    captureGuestSnapshot(*frame, frame->snapshot->snapshot, snapshot);
    if (frame->status) {
        captureStatus(*frame->status, snapshot);
    }
}

} // namespace cx::platform
