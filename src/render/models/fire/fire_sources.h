#pragma once

// Where a guest fire belongs and where a flame ribbon lies: the authored fire object that a guest fire effect
// names or surrounds, and the world quads of a ribbon's two screen rectangles. Main thread only.

#include "render/models/fire_records.h"
#include "render/models/screen_quad_pair.h"

#include <cstdint>
#include <span>

namespace cx::game {
class GameplaySession;
struct FlameRibbonRecord;
struct GuestEffectRecord;
} // namespace cx::game

namespace cx::platform {

struct CameraPose;

// The guest effect words the lookup reads: the family byte (2 the small fire a burning object's group is made
// of), the item's slot (its group) and the guest object it names.
inline constexpr std::uint8_t kGroupedFireFamily = 2;

// The authored fire object a guest fire effect belongs to: the object its id names when that is an authored
// fire; else, for a small fire, the one authored fire object that contains every item of its group (the
// items of its slot, each of which must be a small fire naming the same object) within -152..207 across,
// -189..1 upwards of the object's fire point, among the objects that are not removed, are listed among the
// active objects and stand in an active room. None, or a second one, finds nothing.
AuthoredFireObject resolveFireSourcePoints(const game::GameplaySession& session,
                                           const game::GuestEffectRecord& item,
                                           std::span<const game::GuestEffectRecord> items);

// The same containment, over candidate fire points (object index, point) given directly.
struct FireCandidate {
    std::uint64_t objectIndex = 0;
    math::PrecisePoint point;
};
AuthoredFireObject findContainingFire(std::span<const math::PrecisePoint> group,
                                      std::span<const FireCandidate> candidates) noexcept;

} // namespace cx::platform
