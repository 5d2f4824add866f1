#pragma once

// What the guest-screen passes share: a world point projected the way the guest projects it (onto the 384 x
// 240 guest screen around (192, 120)), precise-vertex entries for points already on that screen, and the
// linking of a packet at a bucket of an ordering table with the precise reference of the vertices registered
// for it. Main thread only; nothing here allocates.

#include "math/gte_matrix.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/world/camera/camera_pose.h"

#include <cstdint>
#include <optional>

namespace cx::platform {

struct RenderSnapshot;

inline constexpr double kGuestScreenCentreX = 192.0;
inline constexpr double kGuestScreenCentreY = 120.0;

// A point on the guest screen with its depth in front of the camera that projected it.
struct GuestScreenPoint {
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;

    bool operator==(const GuestScreenPoint&) const = default;
};

// The point as a camera at `pose` sees it on the guest screen: nothing when it lies at or before the near
// distance (worldNearDistance) or the projection is not finite. Throws buildLookAtBasis's "Degenerate camera
// vector" for a degenerate pose.
std::optional<GuestScreenPoint> projectToGuestScreen(const CameraPose& pose, const math::PrecisePoint& point);

// H of a pose: its projection distance, at least 1.
double projectionDistanceOf(const CameraPose& pose) noexcept;

// The xy word of two half floats.
std::uint32_t halfXyWord(double x, double y) noexcept;

// The bucket of a view depth: lround(depth / 4) held to 1..4095 (a depth that is not finite goes to 4095).
std::int32_t depthBucket(double depth) noexcept;

// The precise-vertex entry of a guest-screen point at `depth` under projection distance h (the H field holds
// `hField`): the view point ((sx - 192) d / h, (sy - 120) d / h, d) / 128, the screen point and the centre.
PGXP_ProjectedVertex preciseScreenEntry(std::uint32_t xyWord, double sx, double sy, double depth, double h,
                                        double hField) noexcept;

// Appends one sprite corner to the frame's precise-vertex list (nothing when it is full).
void registerPreciseSpriteCorner(double depth, double projectionDistance, std::uint32_t xyWord,
                                 double screenX, double screenY) noexcept;

// The registration rule of the guest primitives: a vertex goes into the list only when `registerVertex` is
// set, and a chain segment's not while the snapshot's optic view is on. H is the snapshot camera's.
struct PreciseScreenContext {
    bool registerVertex = false;
    bool chainSegment = false;
    const RenderSnapshot* snapshot = nullptr;
};
void appendPreciseScreenVertex(const PreciseScreenContext& context, std::uint16_t x, std::uint16_t y,
                               double depth) noexcept;

// Links the packet at the head of `bucket` (1..4095) and gives it the precise reference of the vertices
// registered since the last packet took one (kPacketNoPreciseVertex without).
void linkWithPreciseReference(PacketTag* table, std::int32_t bucket, PacketTag& packet) noexcept;

} // namespace cx::platform
