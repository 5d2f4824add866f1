#pragma once

// EMD models drawn under a placement: the EMD objects of the object passes and the SCRIM backdrop of the
// world build. Polygons carry 15-bit vertex colours instead of normals; their texture selectors are resolved
// to the page that owns the texels, first by the model's own page mask and then by the mission's.
//
// The frame is as the world build leaves it for its passes (see object_model_drawing.h); "Object triangles"
// and "Object quads" are reserved and locked. Main thread only; nothing is allocated.

#include "formats/emd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "math/gte_matrix.h"
#include "render/models/model_drawing.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <cstdint>

namespace cx::platform {

// The model at the slot's placement (only the placement is read). `textureBank` 0 selects bank 0 of the remap
// tables, anything else bank 1; `unlit` keeps the vertex colours as they are, without lights or depth cue
// (the SCRIM); `semiTransparent` draws every polygon translucent and without depth cue. `vlfPageMask` is the
// mission's stored pages, which decide a selector the model's own mask leaves open.
//
// A quad wholly in front of the near plane is one packet in "Object quads" linked at the depth of its fourth
// vertex; a triangle one packet in "Object triangles"; a polygon reaching across the plane is clipped as
// (0, 1, 2) and, for a quad, (1, 3, 2). A polygon whose selector names no single page is not drawn: it is
// counted as rejected and the model is named once in the log. Every dropped polygon counts as rejected.
void drawEmdModel(const game::EmdModel& model, const game::MissionObjectSlot& slot, std::uint32_t textureBank,
                  const math::GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                  WorldFrameStats& stats, bool unlit, bool semiTransparent, std::uint32_t vlfPageMask);

} // namespace cx::platform
