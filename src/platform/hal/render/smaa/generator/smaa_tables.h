#pragma once

#include <cstdint>
#include <vector>

// The SMAA lookup tables, computed from the geometry of the technique rather than copied from anywhere: the
// area a revectorised silhouette line leaves on each side of an edge, for every pattern of crossing edges and
// every pair of distances to the line's ends, and the search-end table that decodes the shader's bilinear
// edge fetches. smaa_layout.h fixes where each value goes. Pure functions; the build runs them through
// smaa_table_generator and compiles its output in.

// A crossing edge at one end of an edge line, valued as round(4 e) of the shader's bilinear crossing fetch
// (which weighs this pixel's side 0.75 and the other side 0.25).
enum class GR_SMAACrossing : std::uint8_t { None = 0, OtherSide = 1, PixelSide = 3, Both = 4 };

// How much of a pixel's colour goes across one of its edges, from the revectorised line.
struct GR_SMAAArea {
    double pixel = 0.0; // the part of the pixel that takes the neighbour's colour
    double other = 0.0; // the part of the neighbour that takes the pixel's colour
};

// The area for the pixel that has the edge, with the line running from distance `before` behind it to
// `after` ahead of it (in pixels, 0 when the pixel ends the line). The line ends half a pixel towards the
// side of each single crossing edge, moved by `offset` (the subsample's offset); a line with crossing edges
// on opposite sides is one straight segment (Z), one with a single crossing edge or two on the same side
// bends to the edge at the line's middle (L, U); no crossing edge, or both sides, ends on the edge.
GR_SMAAArea GR_SMAAOrthogonalArea(GR_SMAACrossing first, GR_SMAACrossing second, double before, double after,
                                  double offset = 0.0);

// The crossing value of a cell index of the orthogonal grid (0..4); index 2 never occurs and reads None.
GR_SMAACrossing GR_SMAACrossingOfCell(int cell);

// How a diagonal line ends. A diagonal line is a run of staircase steps along a 45-degree edge; at each end
// the staircase either jogs by one pixel (one move too many to the side, Horizontal, or up, Vertical) and
// goes on shifted, or it stops or turns (None), or both moves are there (Both), which reads as None.
enum class GR_SMAAJog : std::uint8_t { None = 0, Horizontal = 1, Vertical = 2, Both = 3 };

// The areas of a diagonal line, in the frame of a staircase that climbs to the upper left (one that climbs to
// the upper right is its mirror image and has the same areas). A step of it is a pixel with an edge on its
// left and one below; the steps follow each other by (-1, +1). The line runs from the step `before` steps
// behind the pixel (towards the lower right) to the one `after` steps ahead. `pixel` is the part of the
// step's pixel that the revectorised line puts on the other side of the staircase, `other` the same of the
// pixel below it. The line ends half a pixel to the side of a single jog, in the middle of the jog's move,
// moved by `offset`; it is straight between jogs that shift the staircase to opposite sides and bends to the
// staircase's middle line at its middle otherwise. A line without a single jog at either end is no diagonal:
// both areas are 0 and the orthogonal areas take its edges.
GR_SMAAArea GR_SMAADiagonalArea(GR_SMAAJog backward, GR_SMAAJog forward, int before, int after,
                                double offset = 0.0);

// The whole area table, kGR_SMAAAreaBytes of RG8 rows (row 0 first).
std::vector<std::uint8_t> GR_SMAABuildAreaTable();

// The direction of an edge search: towards lower coordinates (left, down) or higher ones (right, up).
enum class GR_SMAASearchDirection : std::uint8_t { Backward = 0, Forward = 1 };

// How many pixels (0..2) of the last fetched pair still belong to the line. lineCode and crossCode are
// round(4 x) of the fetched line and crossing flags, where the pair's near pixel weighs 0.75 and its far
// pixel 0.25. Codes that no fetch produces give 0.
int GR_SMAASearchCount(GR_SMAASearchDirection direction, int lineCode, int crossCode);

// The whole search table, kGR_SMAASearchBytes of R8 rows (row 0 first).
std::vector<std::uint8_t> GR_SMAABuildSearchTable();
