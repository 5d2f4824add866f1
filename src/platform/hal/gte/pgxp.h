#pragma once

// Precise geometry for one presented frame. The native drawing code hands the host GTE 16-bit vertices and
// matrices, which makes the picture jitter as the console's does; beside each integer value it keeps the
// double it was rounded from, and every projection records the precise view and screen position of its vertex
// in a per-frame list that the primitives point into. Everything here is process-wide, main thread only, and
// reset once per frame by Hal_EndFrame (PGXP_ResetFrame). The tables grow over the first frames and are then
// reused without allocating.

#include "math/gte_matrix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// One precisely projected vertex. Native passes fill entries themselves in this exact layout.
struct PGXP_ProjectedVertex {
    std::uint16_t screenX = 0; // half float: the precise screen position; with screenY the packed xy word
    std::uint16_t screenY = 0;
    float viewX = 0.0f; // view-space position / 128
    float viewY = 0.0f;
    float depth = 0.0f; // view-space z / 128, positive in front of the camera
    float preciseScreenX = 0.0f;
    float preciseScreenY = 0.0f;
    float w = 0.0f; // positive for a perspective vertex: the projection distance H
    float offsetX = 0.0f; // OFX / 65536
    float offsetY = 0.0f; // OFY / 65536
    float u = 0.0f;       // 0 until PGXP_ApplyTriangleUVs
    float v = 0.0f;
    std::array<std::uint8_t, 4> uvBounds{}; // umin, vmin, umax, vmax
    std::uint32_t hasUv = 0;
    std::uint32_t alwaysMatch = 0; // the view position came from the precise transform
};
static_assert(std::is_trivially_copyable_v<PGXP_ProjectedVertex> && sizeof(PGXP_ProjectedVertex) == 56);
static_assert(offsetof(PGXP_ProjectedVertex, viewX) == 4 && offsetof(PGXP_ProjectedVertex, w) == 24 &&
              offsetof(PGXP_ProjectedVertex, u) == 36 && offsetof(PGXP_ProjectedVertex, uvBounds) == 44 &&
              offsetof(PGXP_ProjectedVertex, alwaysMatch) == 52);

// The frame's projected vertices. Index 0xFFFF in a packet means "no precise vertex", so at most 65,535
// entries are used.
struct PGXP_VertexList {
    static constexpr std::uint32_t kCapacity = 65535;

    std::array<PGXP_ProjectedVertex, 65536> entries{};
    std::uint32_t count = 0;
    // The last projection appended its vertices and the list took every one of them (an append that finds the
    // list full clears it); callers may clear it once they took a packet's reference from count.
    bool filledThisFrame = false;
};

// One entry of the three-vertex precise FIFO that every projection pushes.
struct PGXP_FifoEntry {
    float viewX = 0.0f; // view-space position / 128
    float viewY = 0.0f;
    float viewZ = 0.0f;
    std::uint16_t screenX = 0; // half floats: precise screen x and y, and view z / 65536 (0 when not in front)
    std::uint16_t screenY = 0;
    std::uint16_t depth = 0;
};

struct PGXP_Fifo {
    std::array<PGXP_FifoEntry, 3> entries{}; // oldest, middle, newest
};

// A precise rotation: nine doubles, row by row.
struct PGXP_PreciseMatrix {
    std::array<double, 9> m{};
};

// The precise transform the host GTE projects with, valid while its integer keys equal RT and TR.
struct PGXP_ActiveTransform {
    bool rotationActive = false;
    std::array<std::int16_t, 9> rotationKey{};
    PGXP_PreciseMatrix rotation;
    bool translationActive = false;
    std::array<std::int32_t, 3> translationKey{};
    std::array<double, 3> translation{};
};

// The precise value loaded for one GTE input vertex slot, valid while its key equals VXYs and VZs.
struct PGXP_LoadedVertex {
    bool loaded = false;
    std::array<std::int16_t, 3> key{};
    std::array<double, 3> precise{};
};

// The process-wide state that the host GTE's projection reads and appends to.
PGXP_VertexList& PGXP_GetVertexList();
PGXP_Fifo& PGXP_GetFifo();
const PGXP_ActiveTransform& PGXP_GetActiveTransform();
const std::array<PGXP_LoadedVertex, 3>& PGXP_GetLoadedVertices();

// Appends an entry when the list has room (count below 65,535) and sets filledThisFrame; when full, clears
// filledThisFrame and answers false.
bool PGXP_AppendProjectedVertex(const PGXP_ProjectedVertex& vertex);
// Pushes the FIFO: oldest <- middle <- newest <- entry.
void PGXP_PushFifo(const PGXP_FifoEntry& entry);

// The tables. A null address or output does nothing (or returns false).
void PGXP_StoreVertex(const cx::math::GteShortVector* vector, std::int16_t x, std::int16_t y, std::int16_t z,
                      double preciseX, double preciseY, double preciseZ);
void PGXP_StoreVertexIfExact(const cx::math::GteShortVector* vector, double preciseX, double preciseY,
                             double preciseZ);
void PGXP_StoreMatrix(const cx::math::GteMatrix* matrix, const PGXP_PreciseMatrix& precise);
// The camera registration's entry point: the precise translation of a matrix, keyed by its current t[3].
void PGXP_StoreTranslation(const cx::math::GteMatrix* matrix, double x, double y, double z);
bool PGXP_FindMatrix(const cx::math::GteMatrix* matrix, PGXP_PreciseMatrix* out);
// A count that changes whenever the matrix or translation table may answer differently: at every store into
// either and at every frame reset. What was found for a matrix holds while this count and the matrix's
// integers stay the same.
std::uint64_t PGXP_MatrixTablesVersion();
bool PGXP_FindTranslation(const cx::math::GteMatrix* matrix, double* out3);
// Activate a stored precise rotation or translation when its integers equal the matrix's and the host GTE's
// RT (or TRX, TRY, TRZ) registers; otherwise none is active.
void PGXP_UseRotation(const cx::math::GteMatrix* matrix);
void PGXP_UseTranslation(const cx::math::GteMatrix* matrix);
void PGXP_LoadVertex(const cx::math::GteShortVector* vector, int slot);
// For a caller that holds its vertex only for one projection: records the precise point for the integers as
// PGXP_StoreVertex does, and loads it into input slot 0..2 as PGXP_LoadVertex would load the vector just
// stored (when the slot's registers hold those integers), without a record keyed by the address of a vector
// that ends with the caller. The point must round to the integers.
void PGXP_StoreAndLoadVertex(int slot, std::int16_t x, std::int16_t y, std::int16_t z, double preciseX,
                             double preciseY, double preciseZ);
// Gives the last three list entries (oldest first) precise texture coordinates and UV bounds; bounds null
// takes them from the coordinates.
void PGXP_ApplyTriangleUVs(const std::array<float, 6>& uv, const std::array<std::uint8_t, 4>* bounds);

// Once per frame: empties the list and the matrix and translation tables, ages the precision tables by one
// generation, and clears the active transform and the loaded vertices.
void PGXP_ResetFrame();
