#include "game/session/world/session_clearance.h"

#include "game/session/gameplay_session.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <variant>

namespace cx::game {
namespace {

using cx::math::transformPoint;

// One walk takes at most this many segments; more are taken in turns.
constexpr std::size_t kMaxSegments = 8;
using SegmentMask = std::uint32_t;
static_assert(kMaxSegments <= 32);

// The axis-aligned bounds of a segment, widened by a margin larger than any tolerance of the triangle and box
// tests, so that a polygon or object entirely outside them cannot be hit and is skipped without the full
// test. Kept in doubles for the objects and in whole numbers, clamped past the 16-bit range, for the
// polygons.
struct SegmentBounds {
    std::array<double, 3> low{};
    std::array<double, 3> high{};
    std::array<std::int32_t, 3> lowWhole{};
    std::array<std::int32_t, 3> highWhole{};
};

SegmentBounds boundsOf(const ClearanceSegment& segment) noexcept {
    constexpr double kMargin = 1.0;
    constexpr double kBeyondShorts = 65536.0;
    const std::array<double, 3> a{segment.from.x, segment.from.y, segment.from.z};
    const std::array<double, 3> b{segment.to.x, segment.to.y, segment.to.z};
    SegmentBounds bounds;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        bounds.low[axis] = std::min(a[axis], b[axis]) - kMargin;
        bounds.high[axis] = std::max(a[axis], b[axis]) + kMargin;
        // Written so that NaN bounds reject nothing.
        const double low = bounds.low[axis] >= -kBeyondShorts
                               ? std::floor(std::min(bounds.low[axis], kBeyondShorts))
                               : -kBeyondShorts;
        const double high = bounds.high[axis] <= kBeyondShorts
                                ? std::ceil(std::max(bounds.high[axis], -kBeyondShorts))
                                : kBeyondShorts;
        bounds.lowWhole[axis] = static_cast<std::int32_t>(low);
        bounds.highWhole[axis] = static_cast<std::int32_t>(high);
    }
    return bounds;
}

// The union of the walk's segment bounds, checked first: most polygons lie outside all of them.
SegmentBounds unionOf(std::span<const SegmentBounds> bounds) noexcept {
    SegmentBounds all = bounds.front();
    for (const SegmentBounds& b : bounds.subspan(1)) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            all.lowWhole[axis] = std::min(all.lowWhole[axis], b.lowWhole[axis]);
            all.highWhole[axis] = std::max(all.highWhole[axis], b.highWhole[axis]);
        }
    }
    return all;
}

bool wholeBoundsMeet(const std::array<std::int32_t, 3>& low, const std::array<std::int32_t, 3>& high,
                     const SegmentBounds& b) noexcept {
    return high[1] >= b.lowWhole[1] && low[1] <= b.highWhole[1] && high[0] >= b.lowWhole[0] &&
           low[0] <= b.highWhole[0] && high[2] >= b.lowWhole[2] && low[2] <= b.highWhole[2];
}

// The segments (of those in `candidates`) whose bounds the polygon's corners meet; none for a corner index
// outside the section's vertices.
SegmentMask polygonMeets(const EmdSection& section, const EmdPolygon& polygon, const SegmentBounds& all,
                         std::span<const SegmentBounds> bounds, SegmentMask candidates) noexcept {
    const auto& index = polygon.vertexIndices;
    // A triangle repeats its first corner as the fourth.
    const std::uint16_t fourth = polygon.isQuad ? index[3] : index[0];
    const std::size_t count = section.vertices.size();
    if (index[0] >= count || index[1] >= count || index[2] >= count || fourth >= count) {
        return 0;
    }
    const EmdVertex& a = section.vertices[index[0]];
    const EmdVertex& b = section.vertices[index[1]];
    const EmdVertex& c = section.vertices[index[2]];
    const EmdVertex& d = section.vertices[fourth];
    // Height first: most polygons that miss lie wholly above or below every segment.
    const std::int32_t lowY = std::min(std::min(a.y, b.y), std::min(c.y, d.y));
    const std::int32_t highY = std::max(std::max(a.y, b.y), std::max(c.y, d.y));
    if (highY < all.lowWhole[1] || lowY > all.highWhole[1]) {
        return 0;
    }
    const std::array<std::int32_t, 3> low{std::min(std::min(a.x, b.x), std::min(c.x, d.x)), lowY,
                                          std::min(std::min(a.z, b.z), std::min(c.z, d.z))};
    const std::array<std::int32_t, 3> high{std::max(std::max(a.x, b.x), std::max(c.x, d.x)), highY,
                                           std::max(std::max(a.z, b.z), std::max(c.z, d.z))};
    if (!wholeBoundsMeet(low, high, all)) {
        return 0;
    }
    SegmentMask meets = 0;
    for (SegmentMask left = candidates; left != 0; left &= left - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(left));
        if (wholeBoundsMeet(low, high, bounds[k])) {
            meets |= SegmentMask{1} << k;
        }
    }
    return meets;
}

// The candidate segments that overlap the box as the collision test asks (segmentOverlapsBox).
SegmentMask segmentsOverlapping(std::span<const ClearanceSegment> segments, const Box16& box,
                                SegmentMask candidates) noexcept {
    SegmentMask overlapping = 0;
    for (SegmentMask left = candidates; left != 0; left &= left - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(left));
        if (segmentOverlapsBox(segments[k].from, segments[k].to, box)) {
            overlapping |= SegmentMask{1} << k;
        }
    }
    return overlapping;
}

void keepNearer(std::optional<double> t, double& best) noexcept {
    if (t && *t < best) {
        best = *t;
    }
}

// Every polygon of the model's sections against the segments of `candidates` that overlap each section.
void modelClearances(const EmdModel& model, std::span<const ClearanceSegment> segments,
                     std::span<const SegmentBounds> bounds, SegmentMask candidates,
                     std::span<double> clearances) noexcept {
    const SegmentBounds all = unionOf(bounds);
    for (const EmdSection& section : model.sections) {
        const SegmentMask inSection = segmentsOverlapping(segments, sectionBounds(section), candidates);
        if (inSection == 0) {
            continue;
        }
        for (const EmdPolygon& polygon : section.polygons) {
            const SegmentMask meets = polygonMeets(section, polygon, all, bounds, inSection);
            if (meets == 0) {
                continue;
            }
            const WorldPoint a = worldPointOf(section.vertices[polygon.vertexIndices[0]]);
            const WorldPoint b = worldPointOf(section.vertices[polygon.vertexIndices[1]]);
            const WorldPoint c = worldPointOf(section.vertices[polygon.vertexIndices[2]]);
            const WorldPoint d =
                worldPointOf(section.vertices[polygon.vertexIndices[polygon.isQuad ? 3 : 0]]);
            for (SegmentMask left = meets; left != 0; left &= left - 1) {
                const auto k = static_cast<std::size_t>(std::countr_zero(left));
                keepNearer(intersectSegmentTriangle(segments[k].from, segments[k].to, a, b, c),
                           clearances[k]);
                if (polygon.isQuad) {
                    keepNearer(intersectSegmentTriangle(segments[k].from, segments[k].to, b, d, c),
                               clearances[k]);
                }
            }
        }
    }
}

// Whether the world bounds of the posed box, each axis at least as thick as the ray test makes it, meet the
// segment's bounds: one transform instead of the ray test's eight.
struct PosedBounds {
    std::array<double, 3> centre;
    std::array<double, 3> extent;
};

PosedBounds posedBoundsOf(const Box16& box, const cx::math::GteMatrix& pose) noexcept {
    constexpr double kMinimumHalfExtent = 12.0;
    const std::array<double, 3> half{(box.maxX - box.minX) / 2.0, (box.maxY - box.minY) / 2.0,
                                     (box.maxZ - box.minZ) / 2.0};
    const WorldPoint c = transformPoint((box.minX + box.maxX) / 2.0, (box.minY + box.maxY) / 2.0,
                                        (box.minZ + box.maxZ) / 2.0, pose);
    PosedBounds posed{{c.x, c.y, c.z}, {}};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        posed.extent[axis] = std::max(kMinimumHalfExtent, (std::abs(pose.m[axis][0]) * half[0] +
                                                           std::abs(pose.m[axis][1]) * half[1] +
                                                           std::abs(pose.m[axis][2]) * half[2]) /
                                                              4096.0);
    }
    return posed;
}

bool meets(const PosedBounds& posed, const SegmentBounds& bounds) noexcept {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (posed.centre[axis] + posed.extent[axis] < bounds.low[axis] ||
            posed.centre[axis] - posed.extent[axis] > bounds.high[axis]) {
            return false;
        }
    }
    return true;
}

// The posed triangles of a blocking GMD object against one segment, when its ray meets the posed box before
// the current clearance.
void objectClearance(const GmdModel& gmd, const Box16& box, const cx::math::GteMatrix& pose,
                     const ClearanceSegment& segment, double& best) noexcept {
    const WorldPoint direction{segment.to.x - segment.from.x, segment.to.y - segment.from.y,
                               segment.to.z - segment.from.z};
    const double length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!intersectRayBox(segment.from, direction, box, pose, length * best)) {
        return;
    }
    const std::size_t count = gmd.vertices.size();
    const auto posed = [&](std::uint8_t index) {
        const auto& [x, y, z] = gmd.vertices[index];
        return transformPoint(x, y, z, pose);
    };
    for (const GmdFace& face : gmd.faces) {
        const auto& [i0, i1, i2] = face.vertexIndices;
        if (i0 < count && i1 < count && i2 < count) {
            keepNearer(intersectSegmentTriangle(segment.from, segment.to, posed(i0), posed(i1), posed(i2)),
                       best);
        }
    }
}

// At most kMaxSegments segments.
void boundedClearances(const GameplaySession& session, std::span<const ClearanceSegment> segments,
                       bool includeObjects, std::span<double> clearances) noexcept {
    std::array<SegmentBounds, kMaxSegments> bounds{};
    for (std::size_t k = 0; k < segments.size(); ++k) {
        bounds[k] = boundsOf(segments[k]);
        clearances[k] = 1.0;
    }
    const std::span<const SegmentBounds> used(bounds.data(), segments.size());
    const SegmentMask all = (SegmentMask{1} << segments.size()) - 1;
    const std::span<const WorldModelEntry> world = session.worldModels();
    for (const std::uint16_t model : session.roomModelList()) {
        if (model >= world.size()) {
            continue;
        }
        const SegmentMask inModel = segmentsOverlapping(segments, world[model].bounds, all);
        if (inModel != 0) {
            modelClearances(world[model].model, segments, used, inModel, clearances);
        }
    }
    if (!includeObjects) {
        return;
    }
    const std::span<const MissionObjectSlot> slots = session.objectSlots();
    for (const std::uint16_t slot : session.activeObjects()) {
        const MissionModelEntry* model = blockingObjectModel(session, slot);
        if (model == nullptr || !model->hasBounds || model->kind() != MissionModelKind::Gmd) {
            continue;
        }
        const cx::math::GteMatrix& pose = slots[slot].pose;
        const PosedBounds posed = posedBoundsOf(model->bounds, pose);
        const GmdModel& gmd = std::get<GmdModel>(model->model);
        for (std::size_t k = 0; k < segments.size(); ++k) {
            if (meets(posed, bounds[k])) {
                objectClearance(gmd, model->bounds, pose, segments[k], clearances[k]);
            }
        }
    }
}

// Mission-object classes that stop bodies and sight lines, and the one of them that stays solid when swapped.
bool isBlockingClass(std::uint32_t objectClass) noexcept {
    switch (objectClass) {
    case 17:
    case 44:
    case 47:
    case 73:
    case 79:
    case 80:
    case 84:
        return true;
    default:
        return false;
    }
}
constexpr std::uint32_t kSolidWhenSwappedClass = 44;

} // namespace

const MissionModelEntry* blockingObjectModel(const GameplaySession& session, std::uint16_t slot) noexcept {
    const std::span<const MissionObjectSlot> slots = session.objectSlots();
    if (slot >= slots.size() || session.isSlotRemoved(slot) || !isBlockingClass(slots[slot].objectClass) ||
        (session.isSlotSwapped(slot) && slots[slot].objectClass != kSolidWhenSwappedClass)) {
        return nullptr;
    }
    return session.objectModel(slot);
}

void segmentClearances(const GameplaySession& session, std::span<const ClearanceSegment> segments,
                       bool includeObjects, std::span<double> clearances) noexcept {
    const std::size_t count = std::min(segments.size(), clearances.size());
    for (std::size_t first = 0; first < count; first += kMaxSegments) {
        const std::size_t taken = std::min(kMaxSegments, count - first);
        boundedClearances(session, segments.subspan(first, taken), includeObjects,
                          clearances.subspan(first, taken));
    }
}

double modelClearance(const EmdModel& model, const ClearanceSegment& segment, double best) noexcept {
    const SegmentBounds bounds = boundsOf(segment);
    double clearance = best;
    modelClearances(model, {&segment, 1}, {&bounds, 1}, 1, {&clearance, 1});
    return clearance;
}

} // namespace cx::game
