/*
 * Projects world points onto the guest screen, describes points already there as precise vertices,
 * and links finished packets into ordering tables. A caller registers the vertices of one packet
 * and then links that packet, which takes the reference to what was registered. The registration
 * list is therefore shared state, and vertices of two packets must not be mixed before the first
 * is linked.
 */
#include "render/world/passes/guest_screen.h"

#include "platform/hal/gte/hal_half_float.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/near_plane_submit.h"

#include <algorithm>
#include <cmath>

namespace cx::platform {
namespace {

double dotOffset(const math::PrecisePoint& axis, const math::PrecisePoint& d) noexcept {
    return axis.x * d.x + axis.y * d.y + axis.z * d.z;
}

} // namespace

double projectionDistanceOf(const CameraPose& pose) noexcept {
    return static_cast<double>(std::max(1, pose.projectionDistance));
}

// A point 50 to the right at depth 500 with a projection distance of 600 lands at 50 * 600 / 500 +
// 192 = 252.
std::optional<GuestScreenPoint> projectToGuestScreen(const CameraPose& pose,
                                                     const math::PrecisePoint& point) {
    const CameraBasis basis = buildLookAtBasis(pose);
    const math::PrecisePoint d{point.x - pose.eye.x, point.y - pose.eye.y, point.z - pose.eye.z};
    const double depth = dotOffset(basis.forward, d);
    // Written so that a NaN depth fails too.
    if (!(depth > worldNearDistance)) {
        return std::nullopt;
    }
    const double h = projectionDistanceOf(pose);
    const GuestScreenPoint screen{dotOffset(basis.right, d) * h / depth + kGuestScreenCentreX,
                                  dotOffset(basis.up, d) * h / depth + kGuestScreenCentreY, depth};
    // An infinite depth passes the near test above, so it has to be caught here.
    if (!std::isfinite(screen.x) || !std::isfinite(screen.y) || !std::isfinite(depth)) {
        return std::nullopt;
    }
    return screen;
}

std::uint32_t halfXyWord(double x, double y) noexcept {
    return std::uint32_t{Hal_FloatToHalf(static_cast<float>(x))} |
           std::uint32_t{Hal_FloatToHalf(static_cast<float>(y))} << 16;
}

// The tests are negated so that NaN fails the first and goes to 4095. Depth 1000 gives 250, depth
// 2 gives 0.5 and is raised to 1, and depth 10 gives 2.5, which lround takes to 3.
std::int32_t depthBucket(double depth) noexcept {
    const double quarter = depth * 0.25;
    if (!(quarter < 4095.0)) {
        return 4095;
    }
    if (!(quarter >= 1.0)) {
        return 1;
    }
    return static_cast<std::int32_t>(std::lround(quarter));
}

// Undoes the projection: with sx = 292, depth 1280 and h = 500, viewX is 100 * 1280 / 500 / 128 =
// 2 and depth is 10. Here h is a divisor and must not be zero; registerPreciseSpriteCorner holds
// it to at least 1.
PGXP_ProjectedVertex preciseScreenEntry(std::uint32_t xyWord, double sx, double sy, double depth, double h,
                                        double hField) noexcept {
    PGXP_ProjectedVertex entry;
    entry.screenX = static_cast<std::uint16_t>(xyWord);
    entry.screenY = static_cast<std::uint16_t>(xyWord >> 16);
    entry.viewX = static_cast<float>((sx - kGuestScreenCentreX) * depth / h / 128.0);
    entry.viewY = static_cast<float>((sy - kGuestScreenCentreY) * depth / h / 128.0);
    entry.depth = static_cast<float>(depth / 128.0);
    entry.preciseScreenX = static_cast<float>(sx);
    entry.preciseScreenY = static_cast<float>(sy);
    entry.w = static_cast<float>(hField);
    entry.offsetX = static_cast<float>(kGuestScreenCentreX);
    entry.offsetY = static_cast<float>(kGuestScreenCentreY);
    return entry;
}

void registerPreciseSpriteCorner(double depth, double projectionDistance, std::uint32_t xyWord,
                                 double screenX, double screenY) noexcept {
    const double h = std::max(1.0, projectionDistance);
    PGXP_AppendProjectedVertex(preciseScreenEntry(xyWord, screenX, screenY, depth, h, h));
}

void appendPreciseScreenVertex(const PreciseScreenContext& context, std::uint16_t x, std::uint16_t y,
                               double depth) noexcept {
    if (!context.registerVertex || context.snapshot == nullptr ||
        (context.chainSegment && context.snapshot->opticView)) {
        return;
    }
    // x and y are half-float bits, so they are decoded again for the precise point, which then
    // agrees with the rounded place in the xy word.
    const double h = projectionDistanceOf(context.snapshot->camera);
    registerPreciseSpriteCorner(depth, h, std::uint32_t{x} | std::uint32_t{y} << 16, Hal_HalfToFloat(x),
                                Hal_HalfToFloat(y));
}

void linkWithPreciseReference(PacketTag* table, std::int32_t bucket, PacketTag& packet) noexcept {
    PacketTag& head = table[std::clamp(bucket, 1, kOrderingTableEntries - 1)];
    // The packet must take over the old chain before the head is redirected, or the rest of the
    // bucket is lost. A packet linked later stands ahead of earlier ones in the same bucket.
    setNextTag(packet, nextTag(head));
    setNextTag(head, &packet);
    packet.preciseReference = takePacketPreciseReference();
}

} // namespace cx::platform
