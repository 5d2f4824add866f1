#pragma once

// The thermal view's silhouettes as recorded triangles: a frame's silhouettes are kept, screen positions and
// precise vertices together, so that later frames can draw them again as fading motion trails.

#include "platform/hal/gte/pgxp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace cx::platform {

// One front-facing triangle as its projection left it.
struct OpticSilhouetteTriangle {
    std::array<std::uint32_t, 3>
        xy{}; // screen xy words: two half floats, x in the low half; vertices a, b, c
    std::array<PGXP_ProjectedVertex, 3> precise{};
    std::array<std::uint8_t, 3> hasPrecise{}; // the precise vertex at the same position was captured
    std::uint32_t depth = 0;                  // ordering-table depth: SZ3 >> 2 of the projection
};
static_assert(std::is_trivially_copyable_v<OpticSilhouetteTriangle> &&
              sizeof(OpticSilhouetteTriangle) == 188);

struct OpticSilhouetteList {
    std::vector<OpticSilhouetteTriangle> triangles;
};

// The silhouette kinds: the current frame's and the three ages of the motion trail. Their colours belong to
// the drawing.
enum class OpticSilhouetteKind : std::uint8_t {
    Subject = 0, // actors and animated objects in optic mode 3
    Other = 1,   // every other silhouette of the current frame
    TrailNewest = 2,
    TrailMiddle = 3,
    TrailOldest = 4,
};

} // namespace cx::platform
