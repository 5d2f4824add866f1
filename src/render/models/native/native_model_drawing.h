#pragma once

// The program's own model drawing: skinned actors posed and drawn with their guest marks, and the points
// found on posed bodies (hand transforms, muzzles, aim points), over the mission's one skinning workspace;
// object meshes, held weapons and EMD models drawn textured, with the ground colour, keycard, fire-object,
// glow-tint and screen-quad questions answered by the mesh drawing; the mission's fire emitters, ticked once
// per guest step and rebuilt on every resynchronisation, with their flames, the guest flame sprites and the
// fire sources of the fire drawing; the actors' ground shadows, the thermal silhouettes and the glass shards by
// the effects drawing; the combat effects, the weapons' muzzle flashes and the flamethrower's shift drawn and
// answered by the combat effect library. The operations not built yet answer as the stand-in does.

#include "render/models/model_drawing.h"

#include <cstdint>
#include <memory>

namespace cx::platform {

// `vlfPageMask` is the mission's stored VLF pages (MissionTextureResidency::vlfPageMask), which decide the
// EMD selectors a model's own pages leave open.
std::unique_ptr<ModelDrawing> makeModelDrawing(std::uint32_t vlfPageMask);

} // namespace cx::platform
