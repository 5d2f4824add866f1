#pragma once

// One posed HMD model (a character or another animated object) as Gouraud textured triangles in a world
// ordering table: each triangle lit per vertex with the frame's lights, tinted by the object's colour,
// depth-cued, texture-remapped to the resident pages, culled and projected by the host GTE with precise
// vertices, and linked at its depth. Triangles reaching through the near plane go through the near-plane
// submission instead, in double precision; those with a vertex beyond the GTE's 16-bit range are dropped,
// since its registers would wrap the vertex to the other side of the screen. Vertices the guest marked show
// in pure red.
//
// Main thread only; the caller has loaded the camera into the host GTE (loadCameraIntoGte) and set its screen
// offset and projection distance, as for every world pass. Nothing is allocated once the store's vectors have
// grown.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/models/guest_vertex_marks.h"
#include "render/models/skinned/hmd_skinning.h"

#include <cstdint>
#include <span>

namespace cx::platform {

struct WorldFrameStats;
class WorldPacketStore;

// Draws the model's triangles into the store's "Object triangles" buffer, linked into `table`.
//
// `textureBank`: the object's zone, 0 for bank 0 of the remap tables and anything else bank 1.
// `colourOverride`: 0xAABBGGRR; a non-zero AA puts (RR, GG, BB) in place of the slot's ambient colour.
// `vertices`, `normals`: the skinned model, one entry per model vertex; when `vertices` is empty the model is
// skinned first (skinHmdModel with the slot, pose and workspace) into the store's model scratch, and both spans
// are taken from there. A normal span shorter than the model, or a degenerate entry, falls back to the face
// normal. `semiTransparent`: code 0x36 and no depth cue. `marks`: the guest's red vertices, or null.
//
// Dropped triangles (behind the camera, nearer than 4 in depth, facing away, beyond the guard band or the
// 16-bit range, no packet left) are counted in stats.rejected. Throws cx::core::Error InvalidArgument "Skinned vertices do not cover
// the model" when a non-empty vertex span is shorter than the model's vertex list, and whatever skinning
// throws.
void drawSkinnedActorModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                           const HmdPoseFrames* pose, std::uint32_t textureBank, HmdPoseWorkspace& workspace,
                           const math::GteMatrix& camera, std::span<PacketTag, kOrderingTableEntries> table,
                           WorldPacketStore& store, WorldFrameStats& stats, std::uint32_t colourOverride,
                           std::span<const math::PrecisePoint> vertices,
                           std::span<const math::PrecisePoint> normals, bool semiTransparent,
                           const GuestVertexMarks* marks);

} // namespace cx::platform
