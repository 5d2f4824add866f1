#pragma once

// How far segments get through the session's collision world (the room model list's polygons and the active
// blocking objects) before they hit something, for several segments in one walk: a polygon or object is
// fetched once and tested only against the segments whose bounds it meets. The line-of-sight test asks up to
// eight at once; the session's single-segment query is the same walk with one.

#include "formats/emd_model.h"
#include "game/session/world/world_geometry.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cx::game {

class GameplaySession;
struct MissionModelEntry;

struct ClearanceSegment {
    WorldPoint from;
    WorldPoint to;
};

// A stored vertex as a point of the collision tests.
inline WorldPoint worldPointOf(const EmdVertex& vertex) noexcept {
    return {static_cast<double>(vertex.x), static_cast<double>(vertex.y), static_cast<double>(vertex.z)};
}

// The bounds a section's collision test rejects it by.
inline Box16 sectionBounds(const EmdSection& section) noexcept {
    return {section.boundsMin[0], section.boundsMin[1], section.boundsMin[2],
            section.boundsMax[0], section.boundsMax[1], section.boundsMax[2]};
}

// The model of an active slot when it stops bodies and sight lines: a blocking class, not removed, and not
// swapped to its opened or broken model (one class stays solid when swapped); null otherwise.
const MissionModelEntry* blockingObjectModel(const GameplaySession& session, std::uint16_t slot) noexcept;

// For each segment, the smallest hit fraction along it in (0.001, 1], 1 when nothing is hit: every polygon
// of the room model list's models and sections whose bounds the segment overlaps and, with includeObjects,
// every triangle of the blocking GMD objects whose posed box the segment's ray meets. clearances has one
// entry per segment.
void segmentClearances(const GameplaySession& session, std::span<const ClearanceSegment> segments,
                       bool includeObjects, std::span<double> clearances) noexcept;

// The smallest hit fraction of the segment against one model's sections (those it overlaps), from `best`.
double modelClearance(const EmdModel& model, const ClearanceSegment& segment, double best) noexcept;

} // namespace cx::game
