#pragma once

// Items lying in the world (weapons by id, the armour vest) and keycards drawn as camera-facing billboards of
// their HUD icons, one to three flat textured quads side by side, scaled so that the icon group spans the
// item model's largest extent, pulsing in brightness with the guest frame, and hidden when the eye cannot see
// the spot. Items close together fan out in rows of five. Thrown weapons in flight (projectile_sprites.h) are
// laid out the same way. Main thread only, inside the world build; nothing is allocated.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "platform/hal/render/parse/packets.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/submit/packet_buffer.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace cx::game {
class GameplaySession;
struct MissionModelEntry;
} // namespace cx::game

namespace cx::platform {

class HudAtlas;
class ModelDrawing;
struct RenderSnapshot;
struct WorldFrameStats;
class WorldPacketStore;

// The HUD icons of one item laid side by side: each icon's texture place and size, its left offset from the
// row's middle, and the row's extent.
struct HudIcon {
    std::uint32_t width = 0;  // texels
    std::uint32_t height = 0; // rows
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint16_t texturePage = 0;
    std::uint16_t clut = 0;
};
struct HudIconRow {
    std::array<HudIcon, 3> icons{};
    std::array<std::int32_t, 3> offsets{};
    std::size_t count = 0;
    double left = 0.0;
    double right = 0.0;
    double width = 1.0;  // right - left, at least 1
    double height = 0.0; // the tallest icon's
};
// Throws HudAtlas::find's NotFound for a name the atlas does not hold.
HudIconRow layoutHudIcons(const HudAtlas& atlas, std::span<const std::string_view> names);

// One icon's quad in `colour` (grey) over the screen rectangle, its corners registered as precise vertices at
// `depth`, linked at `bucket` and counted in `submitted` (bounds untouched). A used-up buffer counts it as
// rejected instead.
void emitHudIconQuad(PacketBuffer<FlatTexturedQuadPacket>& buffer, const HudIcon& icon, std::uint8_t colour,
                     double x0, double y0, double x1, double y1, double depth, double projectionDistance,
                     PacketTag* table, std::int32_t bucket, WorldFrameStats& stats);

// The brightness of every pickup of a guest frame: 160 to 208 and back over 24 frames.
std::uint8_t pickupBrightness(std::uint64_t guestFrame) noexcept;

struct PickupSpriteContext {
    const game::GameplaySession& session;
    math::PrecisePoint eye;
    const math::GteMatrix& camera;
    CameraBasis basis;
    double projectionDistance = 1.0;
    const HudAtlas& hudAtlas;
    WorldPacketStore& store;
    std::uint8_t brightness = 160;
    PacketTag* table;
    WorldFrameStats& stats;
};

// One item at world point (x, y, z) (y down) in `room` (0xFFFF none), moved on screen by the offsets.
void drawPickupSprite(const PickupSpriteContext& context, std::uint16_t type, double x, double y, double z,
                      std::uint16_t room, const game::MissionModelEntry* model, double offsetX,
                      double offsetY);

// The pass: the snapshot's items, then the session's active keycards. Throws HudAtlas::find's NotFound and
// buildLookAtBasis's "Degenerate camera vector".
void drawPickupSprites(const HudAtlas& hudAtlas, const game::GameplaySession& session,
                       const RenderSnapshot& snapshot, const math::GteMatrix& camera, PacketTag* mainTable,
                       WorldPacketStore& store, WorldFrameStats& stats, const ModelDrawing& drawing);

// The keycard is drawn with the icons of this weapon row.
inline constexpr std::uint16_t kKeycardPickupType = 23;

} // namespace cx::platform
