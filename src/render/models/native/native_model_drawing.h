#pragma once

// The program's own model drawing: skinned actors posed and drawn with their guest marks, and the points
// found on posed bodies (hand transforms, muzzles, aim points), over the mission's one skinning workspace.
// The operations whose drawers are not built yet answer as the stand-in does (boxes, no effects).

#include "render/models/model_drawing.h"

#include <memory>

namespace cx::platform {

std::unique_ptr<ModelDrawing> makeModelDrawing();

} // namespace cx::platform
