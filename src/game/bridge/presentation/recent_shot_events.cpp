/*
 * Folds successive shot lists into one draw list, where a shot number seen again replaces its
 * older record in place.
 */
#include "game/bridge/presentation/recent_shot_events.h"

#include "game/bridge/presentation/presentation_list_rules.h"

namespace cx::game {

void RecentShotEvents::absorb(std::span<const ShotEvent> events) {
    latest.clear();
    for (const ShotEvent& event : events) {
        if (event.kind == ShotEvent::kShot) {
            latest.push_back(event);
        }
    }
    // Clearing waits until here, so what publishToRender left in recent stays readable until the
    // next list arrives.
    if (resetPending) {
        recent.clear();
    }
    for (const ShotEvent& event : latest) {
        presentation_lists::mergeByIdentity(
            recent, event, kMaxRecent,
            [](const ShotEvent& a, const ShotEvent& b) { return a.shotNumber == b.shotNumber; });
    }
    resetPending = false;
}

void RecentShotEvents::publishToRender() {
    recent = latest;
    resetPending = true;
}

} // namespace cx::game
