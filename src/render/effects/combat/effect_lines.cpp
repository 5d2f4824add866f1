/*
 * Turns the guest's effect records into line and triangle packets linked into the ordering table
 * by depth. Two independent passes share the small helpers at the top: drawEffectLines settles the
 * two ends of each line by its kind and hands them to drawEffectLine, which cuts, projects and
 * packs them, while drawGuestEffectList builds its shapes around a point in the camera's right and
 * up directions and packs them itself. Sizes given in screen units become world units through
 * depth over projection distance. Both passes write to the frame's packet store and count what
 * they drop during projection or packing in the frame's stats.
 */
#include "render/effects/combat/effect_lines.h"

#include "game/session/gameplay_session.h"
#include "render/effects/combat/combat_projection.h"
#include "render/models/skinned/attachment_points.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace cx::platform {

namespace {

using combat::nativePoint;
using math::PrecisePoint;

constexpr std::uint8_t kStreakLine = 2;
constexpr std::uint8_t kTracerLine = 4;
constexpr std::uint8_t kItemLine = 6;
constexpr std::uint8_t kItemTriangle = 9;
// Compared with a squared distance, which spares a square root: 384 * 384 = 147456.
constexpr double kTracerReachSquared = 147456.0; // 384 units
constexpr double kItemLineLength = 4.0;          // screen units
constexpr double kTurn = 2.0 * std::numbers::pi;

// The projection distance as the effects scale by it: at least 1.
double effectProjectionDistance(const CameraPose& pose) noexcept {
    // Callers divide by this value, so a pose with distance 0 must not reach them as it is.
    return pose.projectionDistance < 1 ? 1.0 : static_cast<double>(pose.projectionDistance);
}

// Guest angles count 4096 units to a full turn, so 1024 gives a quarter turn, pi / 2. Values
// beyond one turn need no wrapping, since the result goes to cosine and sine.
double angleOf(std::int32_t units) noexcept { return static_cast<double>(units) * kTurn / 4096.0; }

// Angle 0 points along the camera's right and a quarter turn points along its up, so a shape built
// from these directions faces the camera.
PrecisePoint screenDirection(const CameraBasis& basis, double angle) noexcept {
    using combat::operator+;
    using combat::operator*;
    return basis.right * std::cos(angle) + basis.up * std::sin(angle);
}

// One end of a line while it is being cut. The colour is held as doubles so that interpolation
// rounds once, when the packet is filled.
struct LineEnd {
    PrecisePoint point;
    std::array<double, 3> colour;
};

// `from` moved along the line toward `to` until it lies at the near distance.
LineEnd cutAtNear(const LineEnd& from, double fromDepth, const LineEnd& to, double toDepth) noexcept {
    // Needs `from` nearer than the near distance and `to` at or beyond it, which keeps the divisor
    // above zero and t within 0..1. With `from` 30 units short of the near distance and `to` 90
    // units past it, t = 30 / 120 = 0.25, and a channel running from 0 to 200 becomes 50.
    const double t = (worldNearDistance - fromDepth) / (toDepth - fromDepth);
    LineEnd cut;
    cut.point = {std::lerp(from.point.x, to.point.x, t), std::lerp(from.point.y, to.point.y, t),
                 std::lerp(from.point.z, to.point.z, t)};
    for (std::size_t i = 0; i < 3; ++i) {
        cut.colour[i] = std::lerp(from.colour[i], to.colour[i], t);
    }
    return cut;
}

// The clamp comes before the rounding, so the narrowing to a byte cannot wrap: 300 gives 255, and
// 127.5 rounds up to 128.
std::uint8_t colourByte(double value) noexcept {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

} // namespace

TracerShooter findTracerShooter(const EffectLineRecord& line, std::span<const game::LegacyWeaponEvent> events,
                                std::uint32_t currentWeapon) noexcept {
    using combat::operator+;
    using combat::operator-;
    using combat::operator*;
    const PrecisePoint end = nativePoint(line.end);
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        // The slot bound also matters to the caller, which passes a matched slot on to the muzzle
        // lookup.
        if (event->kind != 0 || event->weaponSlot >= combat::kWeaponSlots) {
            continue;
        }
        if (line.sourceActor >= 0) {
            if (event->shooterIndex == line.sourceActor) {
                return {.shooterId = line.sourceActor, .weaponSlot = event->weaponSlot, .matched = true};
            }
            // A line that names its shooter is not matched by geometry: events of other shooters
            // are passed over even when their aim runs close by.
            continue;
        }
        const PrecisePoint a = nativePoint(event->playerPosition);
        const PrecisePoint ab = nativePoint(event->secondPoint) - a;
        const double lengthSquared = combat::dot(ab, ab);
        // Written as a negated comparison so that a NaN length is refused too. It also keeps the
        // division below away from zero.
        if (!(lengthSquared > 1.0)) {
            continue;
        }
        // t is where the line's end falls along the aim segment, 0 at the player position and 1 at
        // the second point. For a segment from (0, 0, 0) to (1000, 0, 0) and an end at (1040, 0,
        // 300), t is 1.04 and the squared offset 90000, so the event matches; an end at x = 1060
        // gives 1.06 and is refused.
        const double t = combat::dot(end - a, ab) / lengthSquared;
        if (!(t >= -0.05 && t <= 1.05)) {
            continue;
        }
        const PrecisePoint off = end - (a + ab * t);
        if (combat::dot(off, off) <= kTracerReachSquared) {
            return {.shooterId = event->shooterIndex, .weaponSlot = event->weaponSlot, .matched = true};
        }
    }
    // The fallback weapon goes with a known shooter as well, so a caller that needs certainty must
    // look at `matched`.
    return {.shooterId = line.sourceActor >= 0 ? line.sourceActor : kUnknownShooter,
            .weaponSlot = currentWeapon,
            .matched = false};
}

void drawEffectLine(const PrecisePoint& start, const PrecisePoint& end, const game::LegacyRgb& startColour,
                    const game::LegacyRgb& endColour, const math::GteMatrix& camera, OrderingTableSpan table,
                    WorldPacketStore& store, WorldFrameStats& stats, bool blend) {
    LineEnd a{start, {double(startColour[0]), double(startColour[1]), double(startColour[2])}};
    LineEnd b{end, {double(endColour[0]), double(endColour[1]), double(endColour[2])}};
    const double startDepth = viewDepth(camera, start.x, start.y, start.z);
    const double endDepth = viewDepth(camera, end.x, end.y, end.z);
    const bool startInFront = startDepth >= worldNearDistance;
    const bool endInFront = endDepth >= worldNearDistance;
    // NaN depths compare false against the near distance, so such a line falls under the first
    // test. The finite tests catch points whose depth alone would not show the problem.
    if ((!startInFront && !endInFront) || !combat::isFinite(start) || !combat::isFinite(end)) {
        ++stats.rejected; // wholly behind the near plane, or not a point
        return;
    }
    // A line reaching behind the camera would otherwise project its near end to the wrong side of the screen.
    if (!startInFront) {
        // At most one end is cut, since the case of both ends being too near has already returned.
        // The near end is always passed first, as cutAtNear requires.
        a = cutAtNear(a, startDepth, b, endDepth);
    } else if (!endInFront) {
        b = cutAtNear(b, endDepth, a, startDepth);
    }
    // The projection takes three points, so the end is given twice; the returned depth belongs to
    // the last one and sorts the whole line by its end.
    const combat::ProjectedTriple projected = combat::projectThree(a.point, b.point, b.point);
    if (projected.depth == 0) {
        ++stats.rejected;
        return;
    }
    GouraudLinePacket* slot = store.effectLines.emplace();
    if (slot == nullptr) {
        ++stats.rejected;
        return;
    }
    GouraudLinePacket& packet = *slot;
    // Four words follow the tag: first colour with the code, first point, second colour, second
    // point.
    packet.tag.length = 4;
    packet.code = blend ? 0x52 : 0x50;
    packet.r0 = colourByte(a.colour[0]);
    packet.g0 = colourByte(a.colour[1]);
    packet.b0 = colourByte(a.colour[2]);
    // A projected word holds x in its low half and y in its high half, so the narrowing cast keeps
    // x and the shift brings down y.
    packet.x0 = static_cast<std::uint16_t>(projected.xy[0]);
    packet.y0 = static_cast<std::uint16_t>(projected.xy[0] >> 16);
    packet.r1 = colourByte(b.colour[0]);
    packet.g1 = colourByte(b.colour[1]);
    packet.b1 = colourByte(b.colour[2]);
    packet.x1 = static_cast<std::uint16_t>(projected.xy[1]);
    packet.y1 = static_cast<std::uint16_t>(projected.xy[1] >> 16);
    const std::array<std::uint32_t, 2> xy{projected.xy[0], projected.xy[1]};
    combat::linkAtDepth(packet.tag, table, projected.depth, xy, stats);
}

void drawEffectLines(const CombatEffectFrame& frame) {
    const std::span<const EffectLineRecord> lines = newestEntries(frame.effectLines, kMaxEffectLines);
    if (lines.empty()) {
        return;
    }
    const RenderSnapshot& snapshot = frame.snapshot;
    const std::span<const game::LegacyWeaponEvent> events =
        newestEntries(frame.weaponEvents, kMaxFlashWeaponEvents);
    const std::uint32_t currentWeapon = frame.session.locomotion().inventory.currentWeapon;
    std::optional<CameraBasis> basis; // taken once, by the first streak
    for (const EffectLineRecord& line : lines) {
        PrecisePoint start = nativePoint(line.start);
        PrecisePoint end = nativePoint(line.end);
        if (line.kind == kStreakLine) {
            const double depth = viewDepth(frame.camera, start.x, start.y, start.z);
            // Looser than the near plane test, which drawEffectLine still applies to the finished
            // ends. Here the depth has to be positive because it scales the length below.
            if (!(depth > 0.0)) {
                continue;
            }
            if (!basis) {
                basis = buildLookAtBasis(snapshot.camera);
            }
            // Undoes the perspective division so the streak keeps its screen length at any depth:
            // a half length of 10 at depth 1000 with projection distance 500 becomes 20 world
            // units.
            const double half = line.halfLength * depth / effectProjectionDistance(snapshot.camera);
            const PrecisePoint point = start;
            // Both ends keep the y of the start and use just the x and z of the camera's right
            // vector, so the streak stays level in the world. The midpoint is copied first because
            // `start` is overwritten before `end` is worked out.
            start = {point.x - basis->right.x * half, point.y, point.z - basis->right.z * half};
            end = {point.x + basis->right.x * half, point.y, point.z + basis->right.z * half};
        } else if (line.kind == kTracerLine) {
            const TracerShooter shooter = findTracerShooter(line, events, currentWeapon);
            // The end is left alone, and without a muzzle the start also stays at the guest's
            // position, so an unmatched tracer is still drawn.
            if (const std::optional<PrecisePoint> muzzle = frame.points.findShooterMuzzlePoint(
                    frame.session, frame.catalogue, &snapshot, shooter.shooterId, shooter.weaponSlot)) {
                start = *muzzle;
            }
        }
        drawEffectLine(start, end, line.colourA, line.colourB, frame.camera, frame.effectTable, frame.store,
                       frame.stats, line.semiTransparent != 0);
    }
}

void drawGuestEffectList(const CombatEffectFrame& frame) {
    using combat::operator+;
    using combat::operator-;
    using combat::operator*;
    const std::span<const GuestEffectItem> items = newestEntries(frame.guestEffectItems, kMaxGuestEffectItems);
    if (items.empty()) {
        return;
    }
    const RenderSnapshot& snapshot = frame.snapshot;
    const CameraBasis basis = buildLookAtBasis(snapshot.camera);
    const PrecisePoint& eye = snapshot.camera.eye;
    const double h = effectProjectionDistance(snapshot.camera);
    for (const GuestEffectItem& item : items) {
        if (item.kind != kItemLine && item.kind != kItemTriangle) {
            continue;
        }
        PrecisePoint p = nativePoint(item.position);
        if (item.kind == kItemTriangle && item.attachedActor >= 0) {
            // The guest placed the item on its object as the session last saw it; the frame shows the object
            // where the snapshot has it.
            const std::optional<PrecisePoint> shown =
                findObjectPlacementPoint(frame.session, &snapshot, item.attachedActor);
            // Passing no snapshot asks for the session's own placement. With the object at x = 100
            // there and at 104 in the snapshot, an item at x = 110 moves to 114, keeping its
            // offset from the object.
            const std::optional<PrecisePoint> stepped =
                findObjectPlacementPoint(frame.session, nullptr, item.attachedActor);
            if (shown && stepped) {
                p = p + (*shown - *stepped);
            }
        }
        const double depth = combat::dot(p - eye, basis.forward);
        // The shape extends from here along the camera's right and up, not along its forward
        // direction, so testing the point stands in for testing each corner. Nothing is cut at the
        // near plane in this pass.
        if (!(depth > worldNearDistance)) {
            continue;
        }
        // World units per screen unit at this depth: 800 over a projection distance of 400 gives
        // 2, so the 4-unit line below is 8 world units long.
        const double w = depth / h;
        if (item.kind == kItemLine) {
            const PrecisePoint far = p + screenDirection(basis, angleOf(item.angle)) * (kItemLineLength * w);
            const combat::ProjectedTriple projected = combat::projectThree(p, far, far);
            if (projected.depth == 0) {
                ++frame.stats.rejected;
                continue;
            }
            FlatLinePacket* slot = frame.store.combatEffectLines.emplace();
            if (slot == nullptr) {
                ++frame.stats.rejected;
                continue;
            }
            FlatLinePacket& packet = *slot;
            // A flat line has one colour for both ends, hence three words after the tag instead of
            // the four of a Gouraud line.
            packet.tag.length = 3;
            packet.code = 0x40;
            packet.r0 = item.colour[0];
            packet.g0 = item.colour[1];
            packet.b0 = item.colour[2];
            packet.x0 = static_cast<std::uint16_t>(projected.xy[0]);
            packet.y0 = static_cast<std::uint16_t>(projected.xy[0] >> 16);
            packet.x1 = static_cast<std::uint16_t>(projected.xy[1]);
            packet.y1 = static_cast<std::uint16_t>(projected.xy[1] >> 16);
            const std::array<std::uint32_t, 2> xy{projected.xy[0], projected.xy[1]};
            combat::linkAtDepth(packet.tag, frame.effectTable, projected.depth, xy, frame.stats);
            continue;
        }
        const double reach = item.size * w;
        const std::int32_t angle = item.angle;
        const PrecisePoint c0 = p + screenDirection(basis, angleOf(angle)) * reach;
        // The offsets are added to the item's angle before conversion, so changing that angle
        // turns the triangle as a whole. Offsets of 1365 and 2731 would put the corners about 120
        // degrees apart.
        const PrecisePoint c1 = p + screenDirection(basis, angleOf(angle + item.angleOffsetA)) * reach;
        const PrecisePoint c2 = p + screenDirection(basis, angleOf(angle + item.angleOffsetB)) * reach;
        const combat::ProjectedTriple projected = combat::projectThree(c0, c1, c2);
        if (projected.depth == 0) {
            ++frame.stats.rejected;
            continue;
        }
        FlatTrianglePacket* slot = frame.store.combatEffectTriangles.emplace();
        if (slot == nullptr) {
            ++frame.stats.rejected;
            continue;
        }
        FlatTrianglePacket& packet = *slot;
        packet.tag.length = 4;
        // Bit 0x02 of the code selects semi-transparency, as it does for the Gouraud lines.
        packet.code = item.semiTransparent != 0 ? 0x22 : 0x20;
        packet.r0 = item.colour[0];
        packet.g0 = item.colour[1];
        packet.b0 = item.colour[2];
        setTriangleScreenWords(packet, projected.xy);
        combat::linkAtDepth(packet.tag, frame.effectTable, projected.depth, projected.xy, frame.stats);
    }
}

} // namespace cx::platform
