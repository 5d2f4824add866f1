#pragma once

// The guest's raw GPU primitives (dots, flat and Gouraud lines, flat triangles and quads, Gouraud triangles
// and textured glass fragments) turned back into host packets of the same format, and the line chains
// (tracers, lasers) among them laid along the native line from the muzzle to the target.
//
// An unanchored primitive keeps its guest screen place and sort depth in the guest primitive table; one
// anchored to a world point moves by the difference between its guest and native projections and sorts by its
// native depth; a chain segment goes through its chain's similarity transform. Every record is guest data:
// counts, indices and kinds are checked, and a record that cannot be drawn is skipped (and counted as
// rejected when it was to be placed). Main thread only; drawing allocates nothing (the chain tables live on
// the stack).

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/world/camera/camera_pose.h"
#include "render/world/passes/guest_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace cx::game {
class GameplaySession;
}

namespace cx::platform {

struct RenderSnapshot;
struct WorldFrameStats;
class WorldPacketStore;

// The screen point a chain ends at, with its depth.
struct ChainEnd {
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
};

// Where one chain's longest run of usable segments is laid: the guest start S maps to the native start N0
// through the rotation and scale (cos·scale, sin·scale).
struct GuestLineChainPlacement {
    std::int16_t chainId = -1;
    std::uint16_t chainCount = 0;
    std::uint16_t firstIndex = 0;
    std::uint16_t lastIndex = 0;
    double guestStartX = 0.0;
    double guestStartY = 0.0;
    double nativeStartX = 0.0;
    double nativeStartY = 0.0;
    double cosScale = 1.0;
    double sinScale = 0.0;
    double startDepth = 0.0;
    double endDepth = 0.0;
};

struct GuestLineChainTable {
    static constexpr std::size_t kCapacity = 160;
    static constexpr std::uint16_t kMaxChainCount = 160;

    std::array<GuestLineChainPlacement, kCapacity> placements{};
    std::uint64_t count = 0;

    const GuestLineChainPlacement* find(std::int16_t chainId, std::uint16_t chainCount) const noexcept;
};

// The placements of the chains among `records` (for the camera list, their primitives).
GuestLineChainTable placeGuestLineChains(const RenderSnapshot& snapshot,
                                         const std::optional<ChainEnd>& target,
                                         const std::optional<ChainEnd>& muzzle,
                                         std::span<const LegacyRawPrimitiveRecord> records) noexcept;
GuestLineChainTable placeCameraLineChains(const RenderSnapshot& snapshot,
                                          const std::optional<ChainEnd>& target,
                                          const std::optional<ChainEnd>& muzzle,
                                          std::span<const game::LegacyPrimitiveView> records) noexcept;

struct RawPrimitiveContext {
    const RenderSnapshot& snapshot;
    WorldFrameStats& stats;
    PacketTag* guestPrimitiveTable;
    PacketTag* mainTable;
    PacketTag* effectTable;
    const math::GteMatrix& camera;
    WorldPacketStore& store;
    const game::GameplaySession& session;
};

// Draws one record (a snapshot record with the snapshot's guest camera, a camera record with its own). Throws
// the packet store's emission-order error and buildLookAtBasis's "Degenerate camera vector".
void drawRetailRawPrimitives(const RawPrimitiveContext& context, const LegacyRawPrimitiveRecord& record,
                             const CameraPose& guestCamera, bool fromSnapshot,
                             const GuestLineChainTable& chains);

// The draw-mode word that a semi-transparent untextured raw primitive is drawn after.
inline constexpr std::uint32_t kRawPrimitiveDrawMode = 0xE1000700u;

} // namespace cx::platform
