// The frame's list of precisely projected vertices and the precise FIFO, and the once-per-frame reset of all
// precise-geometry state.

#include "platform/hal/gte/pgxp.h"

#include "platform/hal/gte/pgxp_tables.h"

#include <algorithm>
#include <cmath>

namespace {

PGXP_VertexList vertexList;
PGXP_Fifo fifo;

// A UV bound as a byte: 0..255, and 0 for a NaN.
std::uint8_t uvByte(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
}

} // namespace

PGXP_VertexList& PGXP_GetVertexList() {
    return vertexList;
}

PGXP_Fifo& PGXP_GetFifo() {
    return fifo;
}

bool PGXP_AppendProjectedVertex(const PGXP_ProjectedVertex& vertex) {
    if (vertexList.count >= PGXP_VertexList::kCapacity) {
        return false;
    }
    vertexList.entries[vertexList.count] = vertex;
    ++vertexList.count;
    vertexList.filledThisFrame = true;
    return true;
}

void PGXP_PushFifo(const PGXP_FifoEntry& entry) {
    fifo.entries[0] = fifo.entries[1];
    fifo.entries[1] = fifo.entries[2];
    fifo.entries[2] = entry;
}

void PGXP_ApplyTriangleUVs(const std::array<float, 6>& uv, const std::array<std::uint8_t, 4>* bounds) {
    // Native passes append entries themselves, so the count is bounded here by the array it indexes.
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(vertexList.count, vertexList.entries.size()));
    if (!vertexList.filledThisFrame || count < 3) {
        return;
    }
    std::array<std::uint8_t, 4> packed{};
    if (bounds != nullptr) {
        packed = *bounds;
    } else {
        // fmin and fmax pass over a NaN coordinate.
        const float uMin = std::fmin(std::fmin(uv[0], uv[2]), uv[4]);
        const float vMin = std::fmin(std::fmin(uv[1], uv[3]), uv[5]);
        const float uMax = std::fmax(std::fmax(uv[0], uv[2]), uv[4]);
        const float vMax = std::fmax(std::fmax(uv[1], uv[3]), uv[5]);
        packed = {uvByte(std::floor(uMin)), uvByte(std::floor(vMin)), uvByte(std::ceil(uMax)),
                  uvByte(std::ceil(vMax))};
    }
    for (std::uint32_t corner = 0; corner < 3; ++corner) {
        PGXP_ProjectedVertex& entry = vertexList.entries[count - 3 + corner];
        entry.u = uv[2 * corner];
        entry.v = uv[2 * corner + 1];
        entry.uvBounds = packed;
        entry.hasUv = 1;
    }
}

void PGXP_ResetFrame() {
    vertexList.count = 0;
    vertexList.filledThisFrame = false;
    PGXP_ResetTables();
}
