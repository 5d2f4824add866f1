/*
 * Decides which authored fire object a guest fire effect belongs to. The object the effect names
 * is tried first; only when that fails, and the effect is a grouped fire, is the answer sought by
 * position. The effects sharing its slot are then gathered as points, and each authored fire
 * standing in an active room is tested for a box that holds them all. Exactly one fire must
 * qualify: none or several give a result with found unset.
 */
#include "render/models/fire/fire_sources.h"

#include "game/session/gameplay_session.h"
#include "game/session/models/fire_model_class.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/mesh/screen_quad_unprojection.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/camera_pose.h"
#include "render/world/camera/view_depth.h"

#include <algorithm>
#include <array>

namespace cx::platform {

namespace {

// The first constant indexes a record's bytes, the next two its values.
constexpr std::size_t kFamilyByte = 0;
constexpr std::size_t kSlotValue = 0;
constexpr std::size_t kOwnerValue = 1;
// The active-object list holds 16-bit indices, so a slot past 65535 could not be found in it
// anyway.
constexpr std::size_t kMaxCandidateObjects = 65536;
// Equal to the lift the emitters use, so a fire found by position gets the same point as one found
// by name.
constexpr double kFirePointLift = 112.0;
// A group is some 360 units across, from just below the fire point to 189 above it.
constexpr double kAcrossLow = -152.0;
constexpr double kAcrossHigh = 207.0;
constexpr double kUpLow = -189.0;
constexpr double kUpHigh = 1.0;

bool isGroupedFire(const game::GuestEffectRecord& item) noexcept {
    return item.bytes[kFamilyByte] == kGroupedFireFamily;
}

// Tests p against a box around c with inclusive limits. Since y points down, a point 100 units
// above has dy = -100 and is inside, while one 2 units below is outside.
bool contains(const math::PrecisePoint& c, const math::PrecisePoint& p) noexcept {
    const double dx = p.x - c.x;
    const double dy = p.y - c.y;
    const double dz = p.z - c.z;
    return dx >= kAcrossLow && dx <= kAcrossHigh && dy >= kUpLow && dy <= kUpHigh && dz >= kAcrossLow &&
           dz <= kAcrossHigh;
}

// Both conditions are needed: one of the object's rooms is active, and the object itself is listed
// as active. An object without rooms fails the first.
bool standsInActiveRoom(const game::GameplaySession& session, std::size_t i) {
    const std::span<const std::uint16_t> active = session.activeWorldModels();
    const std::span<const std::uint16_t> rooms = session.objectRooms(i);
    const std::span<const std::uint16_t> activeObjects = session.activeObjects();
    return std::any_of(rooms.begin(), rooms.end(),
                       [&](std::uint16_t room) {
                           return std::find(active.begin(), active.end(), room) != active.end();
                       }) &&
           std::find(activeObjects.begin(), activeObjects.end(), i) != activeObjects.end();
}

} // namespace

AuthoredFireObject findContainingFire(std::span<const math::PrecisePoint> group,
                                      std::span<const FireCandidate> candidates) noexcept {
    AuthoredFireObject result;
    // all_of is true for an empty range, so without this check every candidate would hold an empty
    // group.
    if (group.empty()) {
        return result;
    }
    for (const FireCandidate& candidate : candidates) {
        const bool holds = std::all_of(group.begin(), group.end(), [&](const math::PrecisePoint& p) {
            return contains(candidate.point, p);
        });
        if (!holds) {
            continue;
        }
        if (result.found) {
            return {}; // two fires hold the group: it belongs to neither
        }
        result.found = true;
        result.objectIndex = candidate.objectIndex;
        result.position = candidate.point;
        result.seed = fireObjectSeed(candidate.objectIndex);
    }
    return result;
}

AuthoredFireObject resolveFireSourcePoints(const game::GameplaySession& session,
                                           const game::GuestEffectRecord& item,
                                           std::span<const game::GuestEffectRecord> items) {
    const auto owner = item.values[kOwnerValue];
    const AuthoredFireObject named = findAuthoredFireObject(session, owner);
    // A fire that is not grouped ends here even when its name found nothing.
    if (named.found || !isGroupedFire(item)) {
        return named;
    }
    // The group: the items of the same slot, every one a small fire naming the same object. A group of at
    // most 64 items is looked at; the guest's list is not trusted to be shorter.
    constexpr std::size_t kMaxGroup = 64;
    std::array<math::PrecisePoint, kMaxGroup> points{};
    std::size_t count = 0;
    for (const game::GuestEffectRecord& other : items) {
        if (other.values[kSlotValue] != item.values[kSlotValue]) {
            continue;
        }
        // One item that differs in owner or family voids the whole group, and so does a 65th item,
        // so a group is never judged on only some of its points.
        if (other.values[kOwnerValue] != owner || !isGroupedFire(other) || count == kMaxGroup) {
            return {};
        }
        // The records keep the guest's y negated, as the fire points are.
        points[count++] = {static_cast<double>(other.position[0]), static_cast<double>(other.position[1]),
                           static_cast<double>(other.position[2])};
    }
    const std::size_t objects = std::min(session.objectSlots().size(), kMaxCandidateObjects);
    AuthoredFireObject result;
    for (std::size_t i = 0; i < objects; ++i) {
        // Only fires that are still present and stand in an active room compete, so a distant or
        // removed one cannot make the answer ambiguous.
        if (session.isSlotRemoved(i) || !isAuthoredFireSlot(session, i) || !standsInActiveRoom(session, i)) {
            continue;
        }
        const auto& t = session.objectSlots()[i].pose.t;
        const FireCandidate candidate{i,
                                      {static_cast<double>(t[0]), -static_cast<double>(t[1]) - kFirePointLift,
                                       static_cast<double>(t[2])}};
        // With a single candidate per call, the two-fire check inside findContainingFire cannot
        // trigger, so the loop keeps its own. If the list held no item of this slot, the group is
        // empty and no fire matches.
        const AuthoredFireObject found =
            findContainingFire(std::span(points.data(), count), std::span(&candidate, 1));
        if (!found.found) {
            continue;
        }
        // A second fire that also holds the group makes the choice ambiguous, and neither is
        // returned.
        if (result.found) {
            return {};
        }
        result = found;
    }
    return result;
}

} // namespace cx::platform
