#pragma once

// The thermal scope's silhouettes: models drawn as flat, brightly coloured front-facing triangles, and in
// optic mode 3 the silhouettes of the last guest frames drawn again as fading motion trails, each older trail
// two buckets further in front. A model's silhouette may be recorded into an OpticSilhouetteList (screen
// words, precise vertices and depth together) and emitted, or either alone; the world build's history keeps
// one list per guest frame. Nothing here clips at the near plane: a triangle with a near corner is dropped
// whole. Main thread only; the precise-vertex list and its pending mark are the platform's process-wide
// state.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/models/optic_silhouette_list.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::game {
struct GmdModel;
struct HmdModel;
} // namespace cx::game

namespace cx::platform {

class WorldPacketStore;
struct WorldFrameStats;

// A projected-vertex count that stands for none.
inline constexpr std::uint32_t kNoProjectedVertexCount = 0xFFFF;

// The flat colour of a kind: green for subjects, orange for the rest, three blues down the trail's ages;
// black for a value outside the five.
std::array<std::uint8_t, 3> opticSilhouetteColour(OpticSilhouetteKind kind) noexcept;

// Appends one triangle with the precise vertices at count - 3 .. count - 1 of the frame's projected-vertex
// list, each copied only when the list holds it; none when `projectedCount` is kNoProjectedVertexCount or too
// small.
void recordOpticSilhouetteTriangle(OpticSilhouetteList& list, const std::array<std::uint32_t, 3>& xy,
                                   std::uint32_t depth, std::uint32_t projectedCount);

// A recorded list as a trail into "Optic motion trails": the kind's colour, the stored precise vertices
// appended again while the list has room, and the bucket max(1, depth - 2 * age - 2) held to 4095.
void drawOpticSilhouetteList(const OpticSilhouetteList& list, OpticSilhouetteKind kind, std::uint32_t age,
                             std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                             WorldFrameStats& stats);

// A skinned model's silhouette from its world vertices; nothing when their count is not the model's. Kinds 2
// to 4 go into "Optic motion trails", the others into "Optic subject silhouettes". Without `emit` triangles
// are only recorded, and rejections are not counted.
void drawHmdOpticSilhouette(const game::HmdModel& model, std::span<const math::PrecisePoint> vertices,
                            OpticSilhouetteKind kind, const math::GteMatrix& camera,
                            std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                            WorldFrameStats& stats, OpticSilhouetteList* list, bool emit);

// A mesh's silhouette at its placement, its drawn faces only; a mirrored placement keeps the faces that wind
// the other way on screen. Always into "Optic subject silhouettes".
void drawObjectOpticSilhouette(const game::GmdModel& model, const math::GteMatrix& placement,
                               OpticSilhouetteKind kind, const math::GteMatrix& camera,
                               std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                               WorldFrameStats& stats, OpticSilhouetteList* list, bool emit);

} // namespace cx::platform
