// Lines (codes 0x40-0x5F): every segment becomes a quadrilateral one pixel thick, drawn untextured.
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/parse/gr_parse_corners.h"
#include "platform/hal/render/parse/gr_parse_packet.h"

#include <cstdlib>

namespace gr_parse {

namespace {

struct LinePoint {
    float x = 0.0f;
    float y = 0.0f;
    int colour = 0; // byte offset of the point's r, g, b
};

// A coordinate difference as a packet would carry it.
float throughHalf(float value) { return Hal_HalfToFloat(Hal_FloatToHalf(value)); }

void emitSegment(LinePoint a, LinePoint b, const PacketView& packet, const Target& target) {
    if (b.x < a.x || (b.x == a.x && b.y < a.y)) {
        std::swap(a, b);
    }
    const float dx = throughHalf(b.x - a.x);
    const float dy = throughHalf(b.y - a.y);
    // Corners: a, the far end, b's outer corner, the near end, drawn as the triangles 0, 1, 3 and 1, 3, 2; the
    // pixel row or column the segment runs along is filled on the side away from the origin.
    GR_Vertex* const written = GR_ReserveVertices(6);
    if (written == nullptr) {
        return;
    }
    const bool shallow = saturatedInt(dx) > std::abs(saturatedInt(dy));
    const TargetLanes lanes = target.lanes();
    Corners corners;
    const Float4 nearCorners = {a.x, a.y, b.x + (shallow ? 1.0f : 0.0f), b.y + (shallow ? 0.0f : 1.0f)};
    const Float4 farCorners = {b.x + 1.0f, b.y + 1.0f, a.x + (shallow ? 0.0f : 1.0f),
                               a.y + (shallow ? 1.0f : 0.0f)};
    corners.positions = {lanes.normalise(nearCorners), lanes.normalise(farCorners)};
    corners.texels = {};
    corners.pageAndClut = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        corners.depth[i] = Float4{0.0f, 0.0f, 0.0f, 0.0f};
        const int colour = i == 0 || i == 3 ? a.colour : b.colour;
        corners.attributes[i] =
            U64x2{attributesLow(0, 1, 0, packet.word(colour)), attributesHigh(0, false, false, false)};
    }
    storeCorners<0, 1, 3, 1, 3, 2>(written, corners);
}

} // namespace

void parseLine(const PacketView& packet) {
    const std::uint8_t code = packet.code();
    // Gouraud lines of three and four points are counted but not drawn.
    if ((code & 0xF8) == 0x58) {
        return;
    }
    Target target;
    if (!targetOf(GR_DrawEnv(), target)) {
        return;
    }
    std::array<LinePoint, 4> points{};
    int pointCount = 2;
    if ((code & 0x10) != 0) {
        points[0] = {packet.coordinate(16), packet.coordinate(18), 12};
        points[1] = {packet.coordinate(24), packet.coordinate(26), 20};
    } else {
        pointCount = (code & 0x0C) == 0x08 ? 3 : (code & 0x0C) == 0x0C ? 4 : 2;
        for (int i = 0; i < pointCount; ++i) {
            const int offset = 16 + 4 * i;
            points[static_cast<std::size_t>(i)] = {packet.coordinate(offset), packet.coordinate(offset + 2), 12};
        }
    }
    addSplit(packet.semiTransparent(), false, kGR_FilterNone);
    for (int i = 0; i + 1 < pointCount; ++i) {
        emitSegment(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(i + 1)], packet, target);
    }
}

} // namespace gr_parse
