#pragma once

#include "game/vm/core/legacy_vm_checkpoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace cx::game {

struct LegacyPresentationFrame;

// The bridge's half of a quick save or automatic checkpoint: the whole VM, the frame published at capture and
// the bridge's pad, counters and outcome state. Move-only: moving it moves the checkpoint and the frame
// reference; one save state is never duplicated, only restored from as often as wanted.
struct LegacyBridgeSaveState {
    LegacyBridgeSaveState() = default;
    explicit LegacyBridgeSaveState(LegacyVmCheckpoint vmCheckpoint) noexcept
        : checkpoint(std::move(vmCheckpoint)) {}
    LegacyBridgeSaveState(const LegacyBridgeSaveState&) = delete;
    LegacyBridgeSaveState& operator=(const LegacyBridgeSaveState&) = delete;
    LegacyBridgeSaveState(LegacyBridgeSaveState&&) noexcept = default;
    LegacyBridgeSaveState& operator=(LegacyBridgeSaveState&&) noexcept = default;
    ~LegacyBridgeSaveState() = default;

    LegacyVmCheckpoint checkpoint;
    std::shared_ptr<const LegacyPresentationFrame> frame;
    std::uint16_t padButtons = 0;
    std::array<std::uint8_t, 4> padAxes{0x80, 0x80, 0x80, 0x80};
    std::uint16_t extraButtons = 0;
    std::uint64_t guestFrameCounter = 0;
    std::optional<std::uint32_t> retailCheckpointWord;
    bool retailCheckpointReached = false;
    std::uint8_t pendingOutcome = 0;
    std::uint8_t reportedOutcome = 0;
    std::uint64_t movieCounter = 0;
    std::optional<std::uint64_t> pendingMovie;
    bool movieArmed = false;
    bool playerControlReady = false;
    bool ended = false;
};

// The one list of the bridge fields that a save state keeps beside its checkpoint and frame: visit(member of a,
// member of b) for each, in the record's order. a and b are each a LegacyBridgeSaveState or the bridge (the names
// are the same; the bridge's flags are atomics), so that capture and restore walk one list.
template <typename A, typename B, typename Visit>
void forEachSaveStateField(A& a, B& b, Visit&& visit) {
    visit(a.padButtons, b.padButtons);
    visit(a.padAxes, b.padAxes);
    visit(a.extraButtons, b.extraButtons);
    visit(a.guestFrameCounter, b.guestFrameCounter);
    visit(a.retailCheckpointWord, b.retailCheckpointWord);
    visit(a.retailCheckpointReached, b.retailCheckpointReached);
    visit(a.pendingOutcome, b.pendingOutcome);
    visit(a.reportedOutcome, b.reportedOutcome);
    visit(a.movieCounter, b.movieCounter);
    visit(a.pendingMovie, b.pendingMovie);
    visit(a.movieArmed, b.movieArmed);
    visit(a.playerControlReady, b.playerControlReady);
    visit(a.ended, b.ended);
}

} // namespace cx::game
