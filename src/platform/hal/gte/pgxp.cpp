// The frame's list of precisely projected vertices and the precise FIFO, and the once-per-frame reset of all
// precise-geometry state.

#include "platform/hal/gte/pgxp.h"

#include "platform/hal/gte/pgxp_tables.h"

#include <algorithm>
#include <cmath>

namespace {

PGXP_VertexList vertexList;
PGXP_Fifo fifo;

// The UV bounds as bytes: the lower ones floored, the upper ones ceiled, clamped to 0..255; 0 for a NaN.
std::uint8_t floorByte(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
}

std::uint8_t ceilByte(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    const auto whole = static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>(whole + (static_cast<float>(whole) < value ? 1 : 0));
}

// The smaller and larger of two coordinates, passing over a NaN.
float lower(float a, float b) {
    return b < a || std::isnan(a) ? b : a;
}
float higher(float a, float b) {
    return b > a || std::isnan(a) ? b : a;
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
        // The vertices being projected now did not all go in: the list's last entries are not theirs.
        vertexList.filledThisFrame = false;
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
        packed = {floorByte(lower(lower(uv[0], uv[2]), uv[4])), floorByte(lower(lower(uv[1], uv[3]), uv[5])),
                  ceilByte(higher(higher(uv[0], uv[2]), uv[4])),
                  ceilByte(higher(higher(uv[1], uv[3]), uv[5]))};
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
