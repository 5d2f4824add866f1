#pragma once

// What every combat effect packet shares on its way into a table: world points projected three at a time
// (RTPT) and a fourth alone (RTPS), their exact values recorded for the precise list, and the emission rule:
// a projection whose last depth SZ3 is below 4 emits nothing; otherwise the packet is linked at its bucket,
// takes the precise reference of the vertices just projected and is reported to the statistics. The camera
// is in the GTE as the world build leaves it.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packets.h"
#include "render/models/model_drawing.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/world/submit/world_frame_stats.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::platform::combat {

// Three points projected with one RTPT: their screen words, oldest first, and SZ3 / 4 of the third.
struct ProjectedTriple {
    std::array<std::uint32_t, 3> xy{};
    std::int32_t depth = 0;
};
ProjectedTriple projectThree(const math::PrecisePoint& a, const math::PrecisePoint& b,
                             const math::PrecisePoint& c) noexcept;

// One point projected with RTPS after a triple, so that the precise list holds the four in order: its screen
// word; SZ3 / 4 is then its depth.
std::uint32_t projectFourth(const math::PrecisePoint& point) noexcept;
std::int32_t lastDepth() noexcept;
// The GTE's error flags of the last projection are set (a coordinate saturated).
bool lastProjectionFailed() noexcept;

// Links a packet at `bucket` (held to 1..4095) with its precise reference, reporting `statsDepth`.
void linkAt(PacketTag& tag, OrderingTableSpan table, std::int32_t bucket, std::int32_t statsDepth,
            std::span<const std::uint32_t> xy, WorldFrameStats& stats) noexcept;

// The emission rule's bucket: min(depth, 4095).
inline void linkAtDepth(PacketTag& tag, OrderingTableSpan table, std::int32_t depth,
                        std::span<const std::uint32_t> xy, WorldFrameStats& stats) noexcept {
    linkAt(tag, table, depth, depth, xy, stats);
}

// Weapon slots of the weapon tables; a slot beyond them names no weapon.
inline constexpr std::uint32_t kWeaponSlots = 26;

// A texture coordinate of an effect rectangle as a packet byte.
inline std::uint8_t texelByte(double value) noexcept {
    return static_cast<std::uint8_t>(value >= 255.0 ? 255.0 : (value > 0.0 ? value : 0.0));
}

// Puts four screen xy words (x in the low half) into a quad packet's four vertex positions, in packet order.
template <typename QuadPacket>
void setQuadScreenWords(QuadPacket& packet, const std::array<std::uint32_t, 4>& xy) noexcept {
    packet.x0 = static_cast<std::uint16_t>(xy[0]);
    packet.y0 = static_cast<std::uint16_t>(xy[0] >> 16);
    packet.x1 = static_cast<std::uint16_t>(xy[1]);
    packet.y1 = static_cast<std::uint16_t>(xy[1] >> 16);
    packet.x2 = static_cast<std::uint16_t>(xy[2]);
    packet.y2 = static_cast<std::uint16_t>(xy[2] >> 16);
    packet.x3 = static_cast<std::uint16_t>(xy[3]);
    packet.y3 = static_cast<std::uint16_t>(xy[3] >> 16);
}

// A flat textured, semi-transparent quad (tag length 9, code 0x2E) in one colour over the whole of `texture`:
// vertices 0 to 3 at (left, top), (right, top), (left, bottom), (right, bottom); the CLUT with vertex 0 and
// the page with vertex 1.
void fillFlatTexturedQuad(FlatTexturedQuadPacket& packet, const std::array<std::uint32_t, 4>& xy,
                          const game::EffectTextureRect& texture, const game::LegacyRgb& colour) noexcept;

// A guest-space point (y down) in native space (y up).
constexpr math::PrecisePoint nativePoint(const std::array<std::int32_t, 3>& guest) noexcept {
    return {static_cast<double>(guest[0]), -static_cast<double>(guest[1]), static_cast<double>(guest[2])};
}

constexpr math::PrecisePoint operator+(const math::PrecisePoint& a, const math::PrecisePoint& b) noexcept {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr math::PrecisePoint operator-(const math::PrecisePoint& a, const math::PrecisePoint& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr math::PrecisePoint operator*(const math::PrecisePoint& a, double s) noexcept {
    return {a.x * s, a.y * s, a.z * s};
}
constexpr double dot(const math::PrecisePoint& a, const math::PrecisePoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr math::PrecisePoint cross(const math::PrecisePoint& a, const math::PrecisePoint& b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool isFinite(const math::PrecisePoint& p) noexcept;

} // namespace cx::platform::combat
