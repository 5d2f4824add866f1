#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/vm/hooks/legacy_weapon_event.h"

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace cx::game {

// The camera fields of the snapshot that an effect record or primitive was seen with, copied as they are.
struct LegacyViewCamera {
    LegacyGuestPoint cameraEye{};
    LegacyGuestPoint cameraTarget{}; // y stored negated
    std::int32_t projectionDistance = 320;
    std::int32_t fieldOfView = 0;
    std::int32_t sceneMode = -1;
    bool sceneModeIsEleven = false;
    bool sceneFlag = false;
    std::int16_t viewportTop = 0;
    std::int16_t viewportHeight = 240;
    bool letterboxed = false;

    static LegacyViewCamera of(const LegacyMissionSnapshot& snapshot) noexcept;

    bool operator==(const LegacyViewCamera&) const = default;
};

struct LegacyEffectRecordView {
    LegacyViewCamera camera; // of the frame the record came from
    LegacyEffectRecord record;
    bool viewState = false; // the snapshot's viewState

    bool operator==(const LegacyEffectRecordView&) const = default;
};

struct LegacyPrimitiveView {
    LegacyViewCamera camera;
    LegacyGuestPrimitive primitive;

    bool operator==(const LegacyPrimitiveView&) const = default;
};

// The first frame in which a kind-4 effect line of a source actor was seen.
struct LegacyEffectLineStart {
    std::int16_t sourceActor = 0;
    std::int16_t controller = 0;
    std::int16_t slot = 0;
    std::uint64_t frameSequence = 0;

    bool operator==(const LegacyEffectLineStart&) const = default;
};

// A fire event as the lighting and residency passes read it from the accumulator. Nothing in the retail
// bridge produces fire events, so LegacyPresentationAccumulator::fireEvents stays empty; the record is
// defined once here so that its readers agree on its 16-byte layout.
struct LegacyFireEvent {
    std::int16_t shooterId = 0;
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint64_t c = 0;

    bool operator==(const LegacyFireEvent&) const = default;
};
static_assert(sizeof(LegacyFireEvent) == 16 && std::is_trivially_copyable_v<LegacyFireEvent>);

// Carries the entries of every presentation frame absorbed since the last draw to the next draw: the gameplay
// loop absorbs the bridge's current frame after each guest step, the render step draws the merged lists and
// then publishes. Entries are de-duplicated by their identities and every list is bounded. Used on the
// gameplay loop's thread only.
struct LegacyPresentationAccumulator {
    static constexpr std::size_t kMaxRecentEntries = 48;  // weapon events and line starts
    static constexpr std::size_t kMaxMergedEffects = 160; // lines, shapes, record and primitive views

    std::uint64_t lastSequence = 0; // of the last absorbed frame, 0 = none yet
    std::vector<LegacyWeaponEvent> mergedWeaponEvents;
    std::vector<LegacyEffectLine> mergedEffectLines;   // one per (controller, slot)
    std::vector<LegacyEffectShape> mergedEffectShapes; // one per (controller, slot)
    std::vector<LegacyEffectRecordView> mergedEffectRecordViews;
    std::vector<LegacyPrimitiveView> mergedPrimitiveViews;
    std::vector<LegacyEffectLineStart> mergedLineStarts;
    std::vector<LegacyWeaponEvent>
        latestWeaponEvents; // the latest lists: the last absorbed frame's own entries
    std::vector<LegacyEffectLine> latestEffectLines;
    std::vector<LegacyEffectShape> latestEffectShapes;
    std::vector<LegacyEffectRecordView> latestEffectRecordViews;
    std::vector<LegacyPrimitiveView> latestPrimitiveViews;
    std::vector<LegacyEffectLineStart> latestLineStarts;
    bool resetPending = false;               // the merged lists start afresh with the next absorbed frame
    std::vector<LegacyFireEvent> fireEvents; // always empty, see LegacyFireEvent

    // Merges the frame's entries. An empty frame, one without a snapshot and one already absorbed change
    // nothing; a frame older than the last one absorbed (a new bridge, or a restored one) first empties every
    // list.
    void absorbFrame(const std::shared_ptr<const LegacyPresentationFrame>& frame);

    // After a draw: each merged list becomes its latest list, and the next absorbed frame starts them afresh.
    void publishToRender();

    // Appends the events to mergedWeaponEvents and keeps the newest kMaxRecentEntries.
    void keepRecentWeaponEvents(std::span<const LegacyWeaponEvent> events);

    bool operator==(const LegacyPresentationAccumulator&) const = default;
};

} // namespace cx::game
