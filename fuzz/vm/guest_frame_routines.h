#pragma once

#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/frame/legacy_guest_frame_records.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cx::fuzz {

// The guest routines that the frame target stubs, in address order without repeats (the state-6 and update
// routines are one): its input names a routine by its index here.
inline std::vector<std::uint32_t> guestFrameRoutines() {
    const game::LegacyGuestFrameProfile p;
    const game::LegacyFrameRoutines f;
    const game::LegacySubStateLoopProfile s;
    const game::LegacyMissionSnapshotProfile drops;
    std::vector<std::uint32_t> all{p.frameBeginRoutine,    p.gameplayRoutine,     p.playerRoutine,
                                   p.state9PlayerRoutine,  p.settleRoutine,       p.state9Routine,
                                   p.state7Routine,        p.state7ResetRoutine,  p.rendererRoutine,
                                   p.state6Routine,        f.tickRoutine,         f.fadeCompletionRoutine,
                                   s.updateRoutine,        s.resumeRoutine,       s.enterRoutine,
                                   drops.itemSlotRoutineA, drops.itemSlotRoutineB};
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

} // namespace cx::fuzz
