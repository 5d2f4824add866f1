// Precise vertices: the per-frame list of precisely projected vertices replaces a polygon's integer-precision
// screen positions, but only when every vertex of the polygon has a matching entry, so that a polygon never
// mixes precise and snapped corners.
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/render/parse/gr_parse_packet.h"

#include <algorithm>
#include <cmath>

namespace gr_parse {

const PGXP_ProjectedVertex* matchingPreciseEntry(std::uint16_t reference, int vertexCount, int vertex,
                                                 std::uint32_t xyWord) {
    if (reference == kPacketNoPreciseVertex) {
        return nullptr;
    }
    const PGXP_VertexList& list = PGXP_GetVertexList();
    const int index = int{reference} - vertexCount + vertex;
    const auto count = std::min<std::size_t>(list.count, list.entries.size());
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        return nullptr;
    }
    const PGXP_ProjectedVertex& entry = list.entries[static_cast<std::size_t>(index)];
    const std::uint32_t packed = std::uint32_t{entry.screenX} | std::uint32_t{entry.screenY} << 16;
    if ((entry.alwaysMatch == 0 && packed != xyWord) || !(entry.depth > 0.0f)) {
        return nullptr;
    }
    return &entry;
}

// The entry was projected with the GTE screen offset; the packet positions are relative to the drawing
// offset. Only the offset's remainder within the target survives, as it does for the snapped positions.
Position precisePosition(const PGXP_ProjectedVertex& entry, const Target& target) {
    return {(entry.preciseScreenX - entry.offsetX + std::fmod(entry.offsetX, target.width) + target.offsetX) /
                    target.width -
                0.5f,
            (entry.preciseScreenY - entry.offsetY + std::fmod(entry.offsetY, target.height) + target.offsetY) /
                    target.height -
                0.5f};
}

} // namespace gr_parse

bool GR_HasPreciseVertex(std::uint16_t reference, int vertexCount, int vertex, std::uint32_t xyWord) {
    const PGXP_ProjectedVertex* entry = gr_parse::matchingPreciseEntry(reference, vertexCount, vertex, xyWord);
    return entry != nullptr && entry->w > 0.0f;
}
