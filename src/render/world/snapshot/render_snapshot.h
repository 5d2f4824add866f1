#pragma once

// What the native renderer draws from: the gameplay session and the guest's newest presentation frame, taken
// together right after a guest step (captureRenderSnapshot), and the blend of the last two captures at the
// fraction of the 50 ms step that has passed when a frame is presented (RenderSnapshot::interpolate). The
// guest runs at 20 Hz while frames are presented at any rate; the blend is what makes motion smooth.
//
// The blend is conservative: a value is blended only when both captures describe the same thing (the same
// identity and view, a jump no larger than a fixed limit); otherwise the current value is taken as it is.
// Blended integers are rounded half away from zero and held to their type; headings take the shorter arc
// and stay in 0..4095.
//
// Everything here runs on the main thread. The record owns what it holds, so a capture stays valid however
// the session and the bridge move on; the world vertex colours are shared read-only between the captures that
// saw the same revision of the session's list.

#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/session/saves/gameplay_session_state.h"
#include "game/session/objects/mission_object_slot.h"
#include "game/session/session_records.h"
#include "math/gte_matrix.h"
#include "render/world/camera/camera_pose.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace cx::game {
class GameplaySession;
}

namespace cx::platform {

// One guest object transform of the frame, which is also one retail projected light: the bridge's record as
// it is. Its guest address is the record's identity, word4 its flags (bit 0 takes part in matching), the
// referenced matrix the primary transform, the own matrix the secondary one (absent while its nine terms are
// zero), then the light's intensity, two shifts, cut-off and colour.
using ObjectTransformRecord = game::LegacyGuestLight;
static_assert(sizeof(ObjectTransformRecord) == 92 && std::is_trivially_copyable_v<ObjectTransformRecord>);

// The session's retail world vertex colours as they stood at a capture: sorted by (world model, section),
// never changed once made.
using WorldVertexColourTable = std::vector<game::WorldVertexColours>;

struct RenderSnapshot {
    // The optic modes of the first-person aim: the guest's own view-mode byte, or the weapon's optic.
    static constexpr std::uint8_t kOpticNone = 0;
    static constexpr std::uint8_t kOpticScope = 2;
    static constexpr std::uint8_t kOpticNightVision = 3;
    static constexpr std::uint8_t kOpticScanner = 4;
    // One bit per dropped-item slot of the guest, 0..29.
    static constexpr std::uint32_t kItemMaskBits = 0x3FFF'FFFF;

    // Blends this capture (the previous) with `current` at alpha (clamped to 0..1) into `out`, a record kept
    // from the previous presented frame: the object table and the guest lists are copied only when `current`
    // is another capture than the one `out` was last blended towards. Allocates nothing once `out`'s vectors
    // have grown to the sizes of the captures.
    void interpolate(const RenderSnapshot& current, double alpha, RenderSnapshot& out) const;

    // The first-person optic view is in force in night vision and `flag` is set.
    bool isOpticModeThree(bool flag) const noexcept { return opticView && opticMode == kOpticNightVision && flag; }

    std::uint64_t serial = 0;     // given by the capture's caller: 1 for a mission's first, +1 per capture
    std::uint64_t guestFrame = 0; // of the presentation frame read; 0 without one
    std::int16_t playerActorIndex = -1; // of the frame's status; -1 without one
    CameraPose camera;                  // the session's camera pose
    CameraPose guestCamera;             // the guest's own camera; the session's without a guest snapshot
    // The guest's letterbox band in guest screen rows (0..240) and its strength in steps, 12 full; in force
    // only while hasMissionStatus.
    double letterboxTop = 0.0;
    double letterboxHeight = 240.0;
    std::uint8_t guestViewState = 1; // the status's view-state byte
    double letterboxLevel = 13.0;
    bool hasMissionStatus = false; // the frame carried a valid status
    game::LegacyScreenFadeState screenFade;
    game::LegacyScrimState scrim;
    bool hasGuestFrame = false; // set by the first capture that read a guest snapshot; no capture clears it
    bool opticView = false;     // the host first-person aim is in effect
    std::uint8_t opticMode = kOpticNone;
    bool guestScopeView = false;   // the guest's view state and mode are both 2, or both 3
    bool guestScannerView = false; // the guest's view state is 5 and its mode 4
    std::optional<game::LegacyThrowArc> throwPreview; // the guest's grenade aim while it shows
    bool guestFlashlight = false;
    std::int32_t guestProjectionDistance = 1; // the guest camera's stored distance word, at least 1
    std::vector<ObjectTransformRecord> objectTransforms;
    // Shared with every capture of the same revision of the session's list; null before the first capture.
    std::shared_ptr<const WorldVertexColourTable> worldVertexColours;
    std::uint64_t worldVertexColoursRevision = 0;
    std::vector<game::LegacyWorldQuad> spfxRecords; // 72 bytes each
    std::vector<game::MissionObjectSlot> objects;   // the session's object table
    std::optional<game::MissionObjectSlot> playerObject;
    math::PrecisePoint playerPosition;    // of the session's player body
    std::int32_t playerHeading = 0;       // 4096 per turn
    std::uint8_t playerStateByte = 0;     // the body's grounded byte, which follows its heading
    std::int32_t playerDisplayHeading = 0; // turned by a quarter during a sideways roll
    std::vector<game::EffectLightRecord> effectLights;
    std::uint32_t itemSlotMask = 0;                    // kItemMaskBits only
    std::vector<game::LegacyDroppedItem> itemRecords;  // the frame's dropped items, 40 bytes each
    std::vector<game::LegacyEffectRecord> guestEffectRecords; // 68 bytes each
    std::vector<game::LegacyMarkerRecord> guestEffectPoints;  // 20 bytes each
    std::vector<game::LegacyGuestPrimitive> guestLineRecords; // 64 bytes each, the guest primitive pass's
    std::vector<game::LegacyEffectLine> rawPrimitivesA;       // 44 bytes each, keyed by their slot
    std::vector<game::LegacyEffectShape> rawPrimitivesB;      // 36 bytes each, keyed by their slot
    std::vector<game::GuestEffectRecord> fireEffectItems;     // the session's guest effects
    std::uint8_t effectListFlag = 0; // the snapshot's view-state flag, which its effect records carry too
    bool hasEffectLists = false;     // the snapshot's camera-packet lists were read whole

    // Read by the passes beyond the blend; each is copied from the current capture.
    bool cinematic = false;           // the session's isCinematicView
    bool opticTint = false;           // the frame's screen-fade view flags ask for the night-vision tint
    std::int16_t playerObjectId = -1; // the player's guest object of the frame's player view; -1 without one
};

// Fills `snapshot`, a record that may hold an earlier capture, from the session and the presentation frame
// the session hands out (the frame held for the launching thread while a step runs on a worker, else the
// published one). Steady captures allocate nothing once the vectors have grown; the world vertex colours are
// copied only when the session's list has a revision the record has not seen.
void captureRenderSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot, std::uint64_t serial);

// The blend of one fixed-point matrix: a at t <= 0, b at t >= 1 or when the two are equal, else every term
// and translation rounded from the straight line between them and held to its type.
math::GteMatrix interpolateGteMatrix(const math::GteMatrix& a, const math::GteMatrix& b, double t) noexcept;
// `current` becomes the blend from `previous` to it at t.
void blendGteMatrixInPlace(math::GteMatrix& current, const math::GteMatrix& previous, double t) noexcept;

// `out` holds the current slot; its pose and part poses become the blend when both slots show the same model
// the same way (model, class, definition, replacement, part count and pose source) within 2048 units.
void interpolateObjectSlot(const game::MissionObjectSlot& previous, const game::MissionObjectSlot& current,
                           double t, game::MissionObjectSlot& out) noexcept;

// `out` = the current records, each blended from the first previous record of its id when bit 0 of their
// flags agrees; the secondary transform only when both records have one. Keeps `out`'s storage.
void interpolateObjectTransforms(std::span<const ObjectTransformRecord> previous,
                                 std::span<const ObjectTransformRecord> current, double t,
                                 std::vector<ObjectTransformRecord>& out);

// The current item's position, or the blend from the previous one when both are the same tracked item (same
// id, slot, owner, family and kind bytes, an age that did not go back) within 2048 units.
std::array<std::int32_t, 3> interpolateTrackedPosition(const game::GuestEffectRecord& previous,
                                                       const game::GuestEffectRecord& current, double t) noexcept;

// The heading from `previous` towards `current` along the shorter arc at t, in 0..4095; half a turn goes
// forwards.
std::int32_t interpolateHeading(std::int32_t previous, std::int32_t current, double t) noexcept;

} // namespace cx::platform
