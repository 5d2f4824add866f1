// The session's geometric queries against the current room model list and the active objects: the floor
// under a point, whether a standing body is blocked, how far a segment gets, the nearest surface and the
// lighting zone. They run for the player's moves, the camera, the renderers and the guest's line-of-sight
// questions, so they only read, never throw, allocate nothing, and reject models and sections by their bounds
// before they touch a polygon.

#include "game/session/gameplay_session.h"
#include "game/session/world/session_clearance.h"
#include "math/heading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace cx::game {
namespace {

using cx::math::transformPoint;

// A standing body: a vertical prism this far to each side of its centre, this tall above its feet.
constexpr double kBodyHalfWidth = 58.0;
constexpr double kBodyHeight = 390.0;
// A polygon is wall-like when its normal's vertical share is at most this.
constexpr double kWallVerticalShare = 0.45;
constexpr double kDegenerateNormal = 1e-4;
// Blocking objects are at least this tall for the vertical test.
constexpr double kMinimumBlockerHeight = 80.0;
// Mission-object class of the platforms whose box tops are floors.
constexpr std::uint32_t kPlatformClass = 11;

struct PlaneVector {
    double x;
    double y;
    double z;
};

PlaneVector normalOf(const WorldPoint& a, const WorldPoint& b, const WorldPoint& c) noexcept {
    const PlaneVector u{b.x - a.x, b.y - a.y, b.z - a.z};
    const PlaneVector v{c.x - a.x, c.y - a.y, c.z - a.z};
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

double lengthOf(const PlaneVector& n) noexcept {
    return std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

bool holdsXZ(const Box16& box, double x, double z) noexcept {
    return x >= box.minX && x <= box.maxX && z >= box.minZ && z <= box.maxZ;
}

bool overlapsSquare(const Box16& box, double x, double z, double half) noexcept {
    return box.maxX >= x - half && box.minX <= x + half && box.maxZ >= z - half && box.minZ <= z + half;
}

// The polygon's corners as points; 3 or 4 of them, or 0 when an index lies outside the section's vertices.
std::size_t cornersOf(const EmdSection& section, const EmdPolygon& polygon,
                      std::array<WorldPoint, 4>& corners) noexcept {
    const std::size_t count = polygon.isQuad ? 4 : 3;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t index = polygon.vertexIndices[i];
        if (index >= section.vertices.size()) {
            return 0;
        }
        corners[i] = worldPointOf(section.vertices[index]);
    }
    return count;
}

// Calls visit(a, b, c) for each triangle of the polygon: (A, B, C), and (B, D, C) for a quad.
template <typename Visit>
void forEachTriangle(const EmdSection& section, const EmdPolygon& polygon, Visit&& visit) noexcept {
    std::array<WorldPoint, 4> corners{};
    const std::size_t count = cornersOf(section, polygon, corners);
    if (count == 0) {
        return;
    }
    visit(corners[0], corners[1], corners[2]);
    if (count == 4) {
        visit(corners[1], corners[3], corners[2]);
    }
}

// The floor-like triangles of the model's sections holding (x, z): a height strictly nearer the reference
// than the best so far replaces the hit. The first of equally near heights stays.
void searchFloor(const EmdModel& model, std::uint16_t room, double x, double z, double reference,
                 double& best, FloorHit& hit) noexcept {
    for (const EmdSection& section : model.sections) {
        if (!holdsXZ(sectionBounds(section), x, z)) {
            continue;
        }
        for (const EmdPolygon& polygon : section.polygons) {
            forEachTriangle(section, polygon,
                            [&](const WorldPoint& a, const WorldPoint& b, const WorldPoint& c) {
                                const std::optional<double> height = heightOnTriangle(a, b, c, x, z);
                                if (!height || !(std::abs(*height - reference) < best)) {
                                    return;
                                }
                                const PlaneVector n = normalOf(a, b, c);
                                const double length = lengthOf(n);
                                if (!(length > kDegenerateNormal)) {
                                    return;
                                }
                                best = std::abs(*height - reference);
                                hit.height = *height;
                                hit.room = room;
                                hit.normal = {n.x / length, n.y / length, n.z / length};
                            });
        }
    }
}

// Squared x-z distance from (x, z) to the segment between the corners' x-z projections.
double squaredDistanceToEdge(double x, double z, const WorldPoint& a, const WorldPoint& b) noexcept {
    const double ex = b.x - a.x;
    const double ez = b.z - a.z;
    const double lengthSquared = ex * ex + ez * ez;
    double t = 0.0;
    if (lengthSquared >= kDegenerateNormal * kDegenerateNormal) {
        t = std::clamp(((x - a.x) * ex + (z - a.z) * ez) / lengthSquared, 0.0, 1.0);
    }
    const double dx = a.x + t * ex - x;
    const double dz = a.z + t * ez - z;
    return dx * dx + dz * dz;
}

// Whether a wall-like polygon of the section reaches into the body standing at (x, y, z).
bool sectionBlocksBody(const EmdSection& section, double x, double y, double z) noexcept {
    constexpr double kReachSquared = kBodyHalfWidth * kBodyHalfWidth;
    for (const EmdPolygon& polygon : section.polygons) {
        std::array<WorldPoint, 4> corners{};
        const std::size_t count = cornersOf(section, polygon, corners);
        if (count == 0) {
            continue;
        }
        const PlaneVector n = normalOf(corners[0], corners[1], corners[2]);
        const double length = lengthOf(n);
        if (!(length > kDegenerateNormal) || std::abs(n.y) / length > kWallVerticalShare) {
            continue;
        }
        double lowest = corners[0].y; // the largest y
        double highest = corners[0].y;
        for (std::size_t i = 1; i < count; ++i) {
            lowest = std::max(lowest, corners[i].y);
            highest = std::min(highest, corners[i].y);
        }
        if (highest > y || lowest < y - kBodyHeight) {
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = i + 1; j < count; ++j) {
                if (squaredDistanceToEdge(x, z, corners[i], corners[j]) < kReachSquared) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

FloorHit GameplaySession::findFloor(double x, double z, double reference) const noexcept {
    FloorHit hit;
    double best = std::numeric_limits<double>::max();
    for (const std::uint16_t model : roomModelList_) {
        if (roomHolds(model, x, z)) {
            searchFloor(worldModels_[model].model, model, x, z, reference, best, hit);
        }
    }
    for (const std::uint16_t slot : activeObjects_) {
        if (slot >= objectSlots_.size() || isSlotRemoved(slot) ||
            objectSlots_[slot].objectClass != kPlatformClass) {
            continue;
        }
        const MissionModelEntry* model = objectModel(slot);
        if (model == nullptr || !model->hasBounds) {
            continue;
        }
        const cx::math::GteMatrix& pose = objectSlots_[slot].pose;
        const WorldPoint origin = transformPoint(0, 0, 0, pose);
        const double dx = x - origin.x;
        const double dz = z - origin.z;
        const double localX = (pose.m[0][0] * dx + pose.m[2][0] * dz) / 4096.0;
        const double localZ = (pose.m[0][2] * dx + pose.m[2][2] * dz) / 4096.0;
        if (!holdsXZ(model->bounds, localX, localZ)) {
            continue;
        }
        const double height = transformPoint(0, model->bounds.minY, 0, pose).y;
        if (std::abs(height - reference) < best) {
            best = std::abs(height - reference);
            hit = {height, currentRoom(), {0.0, 1.0, 0.0}};
        }
    }
    return hit;
}

bool GameplaySession::isBodyBlocked(double x, double y, double z) const noexcept {
    for (const std::uint16_t model : roomModelList_) {
        if (model >= worldModels_.size() ||
            !overlapsSquare(worldModels_[model].bounds, x, z, kBodyHalfWidth)) {
            continue;
        }
        for (const EmdSection& section : worldModels_[model].model.sections) {
            const Box16 box = sectionBounds(section);
            if (overlapsSquare(box, x, z, kBodyHalfWidth) && box.maxY >= y - kBodyHeight && box.minY <= y &&
                sectionBlocksBody(section, x, y, z)) {
                return true;
            }
        }
    }
    for (const std::uint16_t slot : activeObjects_) {
        const MissionModelEntry* model = blockingObjectModel(*this, slot);
        if (model == nullptr || !model->hasBounds) {
            continue;
        }
        const MissionObjectSlot& object = objectSlots_[slot];
        const Box16& box = model->bounds;
        const double h = std::max({std::abs(static_cast<double>(box.minY)),
                                   std::abs(static_cast<double>(box.maxY)), kMinimumBlockerHeight});
        const double t = object.pose.t[1];
        if (y < -t - h - kBodyHeight || y - kBodyHeight > h - t) {
            continue;
        }
        const double angle = math::headingFromRotation(object.pose.m[0][2], object.pose.m[2][2]) * 2.0 *
                             std::numbers::pi / 4096.0;
        const double dx = x - object.pose.t[0];
        const double dz = z - object.pose.t[2];
        const double localX = -std::sin(angle) * dz + std::cos(angle) * dx;
        const double localZ = std::cos(angle) * dz + std::sin(angle) * dx;
        if (localX >= box.minX - kBodyHalfWidth && localX <= box.maxX + kBodyHalfWidth &&
            localZ >= box.minZ - kBodyHalfWidth && localZ <= box.maxZ + kBodyHalfWidth) {
            return true;
        }
    }
    return false;
}

double GameplaySession::segmentClearance(const WorldPoint& from, const WorldPoint& to,
                                         bool includeObjects) const noexcept {
    const ClearanceSegment segment{from, to};
    double clearance = 1.0;
    segmentClearances(*this, {&segment, 1}, includeObjects, {&clearance, 1});
    return clearance;
}

bool GameplaySession::isSegmentClear(const WorldPoint& from, const WorldPoint& to,
                                     std::uint16_t room) const noexcept {
    constexpr double kClear = 0.995;
    if (segmentClearance(from, to, false) < kClear) {
        return false;
    }
    if (room >= worldModels_.size() ||
        std::find(roomModelList_.begin(), roomModelList_.end(), room) != roomModelList_.end()) {
        return true;
    }
    const WorldModelEntry& extra = worldModels_[room];
    return !segmentOverlapsBox(from, to, extra.bounds) ||
           modelClearance(extra.model, {from, to}, 1.0) >= kClear;
}

SurfaceHit GameplaySession::findNearestSurface(double x, double z, double reference,
                                               std::uint16_t room) const noexcept {
    const FloorHit floor = findFloor(x, z, reference);
    SurfaceHit surface;
    double best = std::numeric_limits<double>::max();
    if (floor.room < worldModels_.size()) {
        surface = {floor.height, true};
        best = std::abs(floor.height - reference);
    }
    if (room < worldModels_.size() &&
        std::find(roomModelList_.begin(), roomModelList_.end(), room) == roomModelList_.end() &&
        roomHolds(room, x, z)) {
        FloorHit extra;
        searchFloor(worldModels_[room].model, room, x, z, reference, best, extra);
        if (extra.room != kNoIndex) {
            surface = {extra.height, true};
        }
    }
    return surface;
}

std::uint8_t GameplaySession::zoneAt(double x, double z) const noexcept {
    const std::uint16_t current = currentRoom();
    if (current >= worldModels_.size()) {
        return 0;
    }
    const std::uint8_t own = worldModels_[current].zone();
    if (roomHolds(current, x, z)) {
        return own;
    }
    // The neighbours holding the point agree on a zone only when all of them are zone 0, or all zone 1;
    // models of higher zones take no part.
    bool seen[2]{};
    for (const std::uint16_t model : roomModelList_) {
        if (roomHolds(model, x, z)) {
            const std::uint8_t zone = worldModels_[model].zone();
            if (zone < 2) {
                seen[zone] = true;
            }
        }
    }
    if (seen[0] != seen[1]) {
        return seen[0] ? 0 : 1;
    }
    return own;
}

} // namespace cx::game
