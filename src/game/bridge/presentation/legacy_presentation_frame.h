#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/bridge/presentation/legacy_mission_status.h"
#include "game/vm/hooks/legacy_weapon_event.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace cx::game {

enum class LegacyFrameEventCode : std::uint8_t {
    FramePresent = 0,
    GameplayStatePresent = 1,
    RetailCheckpointReached = 2, // the guest's checkpoint word changed: the session takes its checkpoint
    MovieDue = 3,                // an in-mission movie is due
    MissionComplete = 4,
    MissionFailed = 5,
    BridgeHalted = 6, // terminal frame without snapshot or status
};

struct LegacyFrameEvent {
    LegacyFrameEventCode code = LegacyFrameEventCode::FramePresent;
    std::uint64_t sequence = 0; // of the frame that carries it

    bool operator==(const LegacyFrameEvent&) const = default;
};

// What the player looks at, derived from the status and the snapshot's actor records; indices are -1 when
// there is none.
struct LegacyPlayerView {
    std::int16_t playerIndex = -1;
    std::int16_t playerTarget = -1; // the player actor's targetActor as stored: it may be out of range
    std::int16_t focusActor = -1;
    std::int16_t secondaryActor = -1;
    std::uint16_t playerTargetWord88 = 0;
    std::uint32_t playerTargetWord4 = 0; // 0 unless playerTarget is a valid actor index
    std::uint32_t focusMode = 0;
    bool playerTargetFlag = false;
    bool focusFlag = false;

    bool operator==(const LegacyPlayerView&) const = default;
};

// One of the snapshot's tracked actors.
struct LegacyActorSummary {
    std::int16_t index = 0;
    std::int16_t targetActor = 0;
    std::int16_t health = 0;
    std::uint16_t stateWord82 = 0;
    std::uint32_t targetWord212 = 0;
    bool hasCoordinate = false;
    bool hasTarget = false;

    bool operator==(const LegacyActorSummary&) const = default;
};

// The status part of a frame; stamp equals the frame's guestFrameCounter.
struct LegacyFrameStatus {
    static constexpr std::size_t kMaxActorSummaries = LegacyMissionSnapshot::kTrackedActorCount;

    std::uint64_t stamp = 0;
    LegacyMissionStatus status;
    LegacyPlayerView playerView;
    std::vector<LegacyActorSummary> actorSummaries;
    std::vector<LegacyAttachedText> attachedTexts; // those of a valid actor, with text

    bool operator==(const LegacyFrameStatus&) const = default;
};

// The snapshot part of a frame; stamp equals the frame's guestFrameCounter.
struct LegacyFrameSnapshot {
    std::uint64_t stamp = 0;
    LegacyMissionSnapshot snapshot;

    bool operator==(const LegacyFrameSnapshot&) const = default;
};

// The immutable record that the bridge publishes after each guest update: a copy of the snapshot and the
// status, what is derived from both, and the frame's events. Frames are shared between threads by reference
// counting and never change once built (or, for a halt frame, once its events are added).
struct LegacyPresentationFrame {
    // Hard bounds of a frame's status.
    static constexpr std::size_t kMaxStrings = 32;
    static constexpr std::size_t kMaxTextEntries = 64;
    static constexpr std::size_t kMaxTextLength = 4096;
    static constexpr std::size_t kMaxTextItems = 120;
    static constexpr std::size_t kMaxTimerCaptionItems = 8;

    std::uint64_t sequence = 0; // never 0 in a built frame
    std::uint64_t guestFrameCounter = 0;
    std::optional<LegacyFrameSnapshot> snapshot;
    std::optional<LegacyFrameStatus> status; // present: a valid frame
    std::vector<LegacyFrameEvent> events;    // each code at most once

    // A frame of the snapshot and the status, with the events 0, 1 and then the pending codes in their order
    // (6 never, repeats once); empty when the snapshot or the status breaks a bound a frame guarantees. Control
    // block and frame share one allocation. Throws only when memory runs out.
    static std::shared_ptr<const LegacyPresentationFrame>
    build(std::uint64_t sequence, std::uint64_t guestFrameCounter, const LegacyMissionSnapshot& snapshot,
          const LegacyMissionStatus& status, std::span<const LegacyFrameEventCode> pending);
    // The same into frame, one that nobody shares (new, or kept from an earlier use): every field is written,
    // and the lists are copied into the storage they already have. False when build would refuse, frame then
    // left as it was. Throws only when memory runs out, frame then holding a part of the new contents.
    static bool buildInto(LegacyPresentationFrame& frame, std::uint64_t sequence, std::uint64_t guestFrameCounter,
                          const LegacyMissionSnapshot& snapshot, const LegacyMissionStatus& status,
                          std::span<const LegacyFrameEventCode> pending);

    // Appends {code, sequence} unless an event with that code is present; for a frame being built.
    void addEvent(LegacyFrameEventCode code);

    // A complete, valid frame newer than the last one imported: both parts present and stamped with
    // guestFrameCounter, events 0 and 1 present and 6 absent, every event of this frame's sequence.
    bool isUsable(std::uint64_t lastImportedSequence) const noexcept;

    bool operator==(const LegacyPresentationFrame&) const = default;
};

// One weapon event against the status and snapshot it is published with.
bool validateWeaponEvent(const LegacyWeaponEvent& event, const LegacyMissionStatus& status,
                         const LegacyMissionSnapshot& snapshot) noexcept;

// The SCRIM copy phase is consistent: nothing pending outside a phase, and in a phase none or all 13 copies,
// each inside one 64 x 256 texture page of VRAM on both sides.
bool validateScrimCopyPhase(const LegacyScrimState& scrim) noexcept;

} // namespace cx::game
