#pragma once

#include <cstddef>
#include <iterator>

// The shape of the SMAA lookup tables, shared by the table generator, the decoder and the shader, so that the
// three cannot drift apart. The numbers are macros only so that the GLSL below can spell them too.
//
// Area table: 160 x 560 texels of two 8-bit channels. Columns 0..79 hold the orthogonal patterns, 80..159 the
// diagonal ones; rows come in seven bands of 80, one per subsample offset, of which SMAA 1x reads the first.
// An orthogonal band is a 5 x 5 grid of 16 x 16 cells: the cell is picked by the crossing edges at the line's
// two ends (round(4 e) of the bilinear crossing fetch: 0 none, 1 on the other pixel's side, 3 on this pixel's
// side, 4 both), the texel inside it by the square roots of the distances to the two ends, which stretches
// the 16 texels over lines of up to 225 pixels. A diagonal band is a 4 x 4 grid of 20 x 20 cells, picked by
// the two-bit jog patterns of the diagonal's ends (column: behind the line, row: ahead of it; 1 a horizontal
// jog, 2 a vertical one, 3 both), the texel by the distances in steps themselves. A diagonal texel holds the
// areas of a step's pixel and of the pixel below it.
// R is how much the pixel takes its neighbour's colour across the edge, G how much the neighbour takes the
// pixel's.
//
// Search table: 64 x 16 texels of one 8-bit channel; it turns the last bilinear fetch of an edge search into
// the number of pixels (0, 1 or 2) of the fetched pair that still belong to the line, stored as 64 per pixel.
// Columns 0..31 answer searches towards lower coordinates, 32..63 towards higher ones; the column within the
// half is round(4 x) of the fetched line flags, the row round(4 x) of the fetched crossing flags.

#define CX_SMAA_AREA_WIDTH 160
#define CX_SMAA_AREA_HEIGHT 560
#define CX_SMAA_AREA_MAX_DISTANCE 16
#define CX_SMAA_AREA_MAX_DISTANCE_DIAG 20
#define CX_SMAA_AREA_BAND_ROWS 80
#define CX_SMAA_AREA_DIAGONAL_COLUMN 80
#define CX_SMAA_SEARCH_WIDTH 64
#define CX_SMAA_SEARCH_HEIGHT 16
#define CX_SMAA_SEARCH_HALF 32
#define CX_SMAA_SEARCH_UNIT 64

inline constexpr int kGR_SMAAAreaWidth = CX_SMAA_AREA_WIDTH;
inline constexpr int kGR_SMAAAreaHeight = CX_SMAA_AREA_HEIGHT;
inline constexpr std::size_t kGR_SMAAAreaRowBytes = std::size_t(CX_SMAA_AREA_WIDTH) * 2;
inline constexpr std::size_t kGR_SMAAAreaBytes = kGR_SMAAAreaRowBytes * CX_SMAA_AREA_HEIGHT; // 179,200
inline constexpr int kGR_SMAAAreaMaxDistance = CX_SMAA_AREA_MAX_DISTANCE;
inline constexpr int kGR_SMAAAreaMaxDistanceDiag = CX_SMAA_AREA_MAX_DISTANCE_DIAG;
inline constexpr int kGR_SMAAAreaBandRows = CX_SMAA_AREA_BAND_ROWS;
inline constexpr int kGR_SMAAAreaBands = CX_SMAA_AREA_HEIGHT / CX_SMAA_AREA_BAND_ROWS;
inline constexpr int kGR_SMAAAreaDiagonalColumn = CX_SMAA_AREA_DIAGONAL_COLUMN;
inline constexpr int kGR_SMAASearchWidth = CX_SMAA_SEARCH_WIDTH;
inline constexpr int kGR_SMAASearchHeight = CX_SMAA_SEARCH_HEIGHT;
inline constexpr int kGR_SMAASearchHalf = CX_SMAA_SEARCH_HALF;
inline constexpr int kGR_SMAASearchUnit = CX_SMAA_SEARCH_UNIT;
inline constexpr std::size_t kGR_SMAASearchBytes = std::size_t(CX_SMAA_SEARCH_WIDTH) * CX_SMAA_SEARCH_HEIGHT;

static_assert(kGR_SMAAAreaBytes == 179200 && kGR_SMAASearchBytes == 1024);
static_assert(5 * kGR_SMAAAreaMaxDistance == kGR_SMAAAreaBandRows &&
              4 * kGR_SMAAAreaMaxDistanceDiag == kGR_SMAAAreaBandRows);

// The vertical offsets of the subsample bands, in pixels; band 0 (no offset) is the one SMAA 1x reads.
inline constexpr double kGR_SMAASubsampleOffsets[] = {0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375};
static_assert(std::size(kGR_SMAASubsampleOffsets) ==
              std::size_t(CX_SMAA_AREA_HEIGHT / CX_SMAA_AREA_BAND_ROWS));

#define CX_SMAA_STR2(x) #x
#define CX_SMAA_STR(x) CX_SMAA_STR2(x)

// The same shape for the shader.
// clang-format off
inline constexpr char kGR_SMAALayoutGlsl[] =
    "#define SMAA_AREATEX_SIZE vec2(" CX_SMAA_STR(CX_SMAA_AREA_WIDTH) ".0, " CX_SMAA_STR(CX_SMAA_AREA_HEIGHT) ".0)\n"
    "#define SMAA_AREATEX_MAX_DISTANCE " CX_SMAA_STR(CX_SMAA_AREA_MAX_DISTANCE) ".0\n"
    "#define SMAA_AREATEX_MAX_DISTANCE_DIAG " CX_SMAA_STR(CX_SMAA_AREA_MAX_DISTANCE_DIAG) ".0\n"
    "#define SMAA_AREATEX_BAND_ROWS " CX_SMAA_STR(CX_SMAA_AREA_BAND_ROWS) ".0\n"
    "#define SMAA_AREATEX_DIAGONAL_COLUMN " CX_SMAA_STR(CX_SMAA_AREA_DIAGONAL_COLUMN) ".0\n"
    "#define SMAA_SEARCHTEX_SIZE vec2(" CX_SMAA_STR(CX_SMAA_SEARCH_WIDTH) ".0, " CX_SMAA_STR(CX_SMAA_SEARCH_HEIGHT) ".0)\n"
    "#define SMAA_SEARCHTEX_HALF " CX_SMAA_STR(CX_SMAA_SEARCH_HALF) ".0\n"
    "#define SMAA_SEARCHTEX_UNIT " CX_SMAA_STR(CX_SMAA_SEARCH_UNIT) ".0\n";
// clang-format on
