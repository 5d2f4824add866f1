#pragma once

#include "game/bridge/presentation/shot_event.h"

#include <span>
#include <vector>

namespace cx::game {

// Carries the gameplay session's shots (kind 0) seen since the last draw to the next draw, one per shot
// number, the way LegacyPresentationAccumulator carries a frame's entries. Used on the gameplay loop's thread
// only.
struct RecentShotEvents {
    static constexpr std::size_t kMaxRecent = 48;

    std::vector<ShotEvent> recent; // what the render side draws
    std::vector<ShotEvent> latest; // the shots of the last absorbed list
    bool resetPending = false;     // recent starts afresh with the next absorbed list

    // Takes the shots of the session's current list; the list is only read.
    void absorb(std::span<const ShotEvent> events);

    // After a draw: recent becomes latest, and the next absorbed list starts it afresh.
    void publishToRender();

    bool operator==(const RecentShotEvents&) const = default;
};

} // namespace cx::game
