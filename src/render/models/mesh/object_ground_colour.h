#pragma once

// The colour of the floor under a prop that has none of its own, so that it sits in the light of its room:
// the retail vertex colours of the nearest floor triangle straight below or above the object's origin, among
// the drawn polygons of the active rooms. The search walks every such polygon, so its answer is kept per
// object until the object's placement changes; while it stands still only its triangle is sampled again, so
// that changing room light still shows. Main thread only; nothing is allocated.

#include "formats/emd_model.h"
#include "game/session/gameplay_session.h"
#include "game/session/objects/mission_object_slot.h"
#include "math/gte_matrix.h"
#include "render/models/model_pose_records.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/snapshot/render_snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cx::platform {

// How far above or below a floor triangle an object may stand and still take its colour.
inline constexpr double kGroundColourReach = 768.0;

struct GroundTriangleSample {
    double distance = 0.0; // |triangle height - point y|
    ModelColour colour{};
    bool valid = false;

    bool operator==(const GroundTriangleSample&) const = default;
};

// The triangle of the polygon's corners `slots` (0, 1, 2 or 1, 3, 2) at the point's x and z: its height's
// distance from the point and its interpolated colour. The colours come from `retailColours` (one per vertex
// of the section) when given, else from the vertices' own 15-bit colours. Invalid when the point lies outside
// the triangle seen from above, or a slot or index lies outside the polygon, the section or the colours.
GroundTriangleSample sampleGroundTriangleColour(const math::PrecisePoint& point,
                                                const game::EmdSection& section,
                                                const game::EmdPolygon& polygon,
                                                std::span<const std::uint16_t> retailColours,
                                                const std::array<std::uint64_t, 3>& slots) noexcept;

// The ground colour of object `objectIndex` standing at the slot's placement, `fallback` when no floor
// triangle lies within kGroundColourReach of its origin. Fills or reads the object's cache entry (an index
// beyond the cache searches every time). Throws what findRetailWorldVertexColours throws for colours that do
// not fit their section.
ModelColour computeObjectGroundColour(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                                      std::size_t objectIndex, const game::MissionObjectSlot& slot,
                                      ModelColour fallback, ObjectGroundColourCache& cache);

} // namespace cx::platform
