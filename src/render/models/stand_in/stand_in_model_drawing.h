#pragma once

// The model drawing the world build runs with until the skinned actors, meshes, shadows and effects have
// their own drawers: each model is drawn as its bounding box, twelve flat triangles in the object's ambient
// colour, clipped at the near plane and projected like every world polygon, so a mission shows where its
// objects and actors stand. Queries answer that there is nothing (no node, no muzzle, no fire), and effects,
// shadows and silhouettes draw nothing.

#include "render/models/model_drawing.h"

#include <memory>

namespace cx::platform {

std::unique_ptr<ModelDrawing> makeStandInModelDrawing();

} // namespace cx::platform
