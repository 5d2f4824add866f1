/*
 * Decodes a binary EMD model into sections of polygons and vertices, and works out which texture
 * pages its polygons use. parseEmdModel reads the list of section offsets, cuts the bytes into
 * sections and has parseEmdSection decode each one. Within a section the polygons are decoded
 * first, then the vertices, and then the degenerate and duplicate flags, which need both.
 * Malformed input throws, so no partly read model is returned. Later, texturePageMask passes the
 * selectors of the polygons that are still textured through resolveEmdTextureSelector.
 */
#include "formats/emd_model.h"

#include "core/byte_reader.h"

#include <algorithm>
#include <utility>

namespace cx::game {
namespace {

using core::ByteSpan;

// The section offsets fill bytes 4 to 127 (31 words of 4 bytes) and the page mask sits at 136, so
// a file of at least this size holds all the header fields read here.
constexpr std::uint64_t kHeaderSize = 160;
constexpr std::size_t kMaxSections = 31;
constexpr std::uint32_t kSectionListEnd = 0xFFFFFFFF;
constexpr std::uint64_t kSectionHeaderSize = 44;
constexpr std::uint64_t kPolygonSize = 16;
constexpr std::uint64_t kVertexSize = 8;
constexpr std::uint32_t kQuadFlag = 0x80000000u;
constexpr const char* kTruncated16 = "Truncated EMD 16-bit value";
constexpr const char* kTruncated32 = "Truncated EMD 32-bit value";

[[noreturn]] void fail(const char* message) {
    core::throwInvalidData(message);
}

std::uint16_t vertexIndex(std::uint8_t stored) {
    // The stored byte is three times the index: 6 means vertex 2, and 7 is refused. The largest
    // byte, 255, gives 85, so a polygon can't name a vertex beyond that.
    if (stored % 3 != 0) {
        fail("EMD polygon has an unaligned vertex index");
    }
    return static_cast<std::uint16_t>(stored / 3);
}

EmdUv packedUv(std::uint16_t word) {
    return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

EmdPolygon parseEmdPolygon(ByteSpan bytes, std::uint64_t entry) {
    core::requireRange(bytes, entry, kPolygonSize, kTruncated32);
    const std::uint8_t* b = bytes.data() + entry;
    const std::uint32_t w0 = core::loadLe32(b);
    EmdPolygon polygon;
    polygon.isQuad = (w0 & kQuadFlag) != 0;
    // The first word carries texture coordinates and the palette row besides the quad flag; if all
    // its other bits are zero, the polygon counts as untextured.
    polygon.textured = (w0 & ~kQuadFlag) != 0;
    const std::uint32_t clutRow = (w0 >> 22) & 31;

    polygon.vertexIndices[0] = vertexIndex(b[7]);
    polygon.vertexIndices[1] = vertexIndex(b[10]);
    polygon.vertexIndices[2] = vertexIndex(b[11]);
    if (polygon.isQuad) {
        // Bytes 8 and 9 have two meanings: the fourth vertex index and the flags in a quad, but
        // the third corner's (u, v) in a triangle.
        polygon.vertexIndices[3] = vertexIndex(b[8]);
        // A textured quad stores one corner; the other three lie a fixed step right of and below it, with the
        // additions made on the packed (v << 8 | u) word so that a u overflow carries into v.
        const std::uint8_t flags = b[9];
        const std::uint16_t du = (flags & 0x08) != 0 ? 15 : 31;
        const std::uint16_t dv = (flags & 0x01) != 0 ? 31 : 63;
        const std::uint16_t a = core::loadLe16(b);
        const EmdUv cornerA = packedUv(a);
        // With a = 0x10F8 and du = 15 the sum is 0x1107: u wraps from 0xF8 to 0x07 and v rises
        // from 0x10 to 0x11. The cast back to 16 bits lets v wrap in the same way.
        const EmdUv cornerB = packedUv(static_cast<std::uint16_t>(a + du));
        const EmdUv cornerC = packedUv(static_cast<std::uint16_t>(a + 256 * dv));
        const EmdUv cornerD = packedUv(static_cast<std::uint16_t>(a + du + 256 * dv));
        if ((flags & 0x02) == 0) {
            polygon.uv = {cornerA, cornerB, cornerC, cornerD};
        } else {
            polygon.uv = {cornerB, cornerA, cornerD, cornerC}; // mirrored horizontally
        }
    } else {
        polygon.uv = {EmdUv{b[0], b[1]}, EmdUv{b[4], b[5]}, EmdUv{b[8], b[9]}, EmdUv{}};
    }
    polygon.selector = b[6];
    // The row takes bits 6-10, which are clear in 0x7830, so row 3 gives 0x78F0.
    polygon.clut = static_cast<std::uint16_t>(0x7830 | (clutRow << 6));
    return polygon;
}

// The cross product of the two edges from the first corner is zero when the three points lie on
// one line or coincide. Edge components reach 65,535 and their products exceed 32 bits, hence the
// 64-bit values. A quad's fourth corner is not looked at. The vertex indices must have been
// checked before.
bool isDegenerate(const EmdPolygon& polygon, const std::vector<EmdVertex>& vertices) {
    const EmdVertex& p0 = vertices[polygon.vertexIndices[0]];
    const EmdVertex& p1 = vertices[polygon.vertexIndices[1]];
    const EmdVertex& p2 = vertices[polygon.vertexIndices[2]];
    const std::int64_t ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    const std::int64_t bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    return ay * bz - az * by == 0 && az * bx - ax * bz == 0 && ax * by - ay * bx == 0;
}

// Everything that makes two polygons the same picture: kind, palette, page and each corner's vertex (by
// value) and texture coordinate. A triangle's fourth corner stays zero.
using DuplicateKey = std::array<std::int32_t, 3 + 4 * 6>;

// Comparing vertices by value lets polygons match although they name different entries with equal
// contents. Corners are compared in stored order, so the same shape starting at another corner is
// not a repeat.
DuplicateKey duplicateKey(const EmdPolygon& polygon, const std::vector<EmdVertex>& vertices) {
    DuplicateKey key{};
    key[0] = polygon.isQuad ? 1 : 0;
    key[1] = polygon.clut;
    key[2] = polygon.selector;
    const std::size_t corners = polygon.isQuad ? 4 : 3;
    for (std::size_t c = 0; c < corners; ++c) {
        const EmdVertex& vertex = vertices[polygon.vertexIndices[c]];
        std::int32_t* out = key.data() + 3 + 6 * c;
        out[0] = vertex.x;
        out[1] = vertex.y;
        out[2] = vertex.z;
        out[3] = vertex.w;
        out[4] = polygon.uv[c].u;
        out[5] = polygon.uv[c].v;
    }
    return key;
}

// A textured, non-degenerate polygon that repeats an earlier one exactly loses its texture and is marked.
// Marked polygons are no longer textured, so every repeat matches the first occurrence: sorting the
// candidates by (key, index) finds the same marks as scanning all earlier polygons, in O(P log P) rather
// than O(P^2) on a hostile section of 65,535 polygons.
void markDuplicateEmdPolygons(EmdSection& section) {
    std::vector<std::pair<DuplicateKey, std::uint32_t>> candidates;
    candidates.reserve(section.polygons.size());
    for (std::size_t i = 0; i < section.polygons.size(); ++i) {
        const EmdPolygon& polygon = section.polygons[i];
        if (polygon.textured && !polygon.degenerate) {
            candidates.emplace_back(duplicateKey(polygon, section.vertices), static_cast<std::uint32_t>(i));
        }
    }
    std::sort(candidates.begin(), candidates.end());
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        // Equal keys lie next to each other with the lowest index first. If polygons 4, 9 and 12
        // are alike, 4 keeps its texture and 9 and 12 are marked. The keys are copies, so clearing
        // a flag here doesn't disturb the next comparison.
        if (candidates[i].first == candidates[i - 1].first) {
            EmdPolygon& repeat = section.polygons[candidates[i].second];
            repeat.textured = false;
            repeat.duplicate = true;
        }
    }
}

EmdSection parseEmdSection(ByteSpan bytes, std::uint64_t start, std::uint64_t end) {
    if (start > end || end > bytes.size() || end - start < kSectionHeaderSize) {
        fail("EMD section bounds are invalid");
    }
    const std::uint64_t size = end - start;
    const std::uint16_t polygonCount = core::readLe16(bytes, start + 4, kTruncated16);
    const std::uint16_t vertexCount = core::readLe16(bytes, start + 6, kTruncated16);
    const std::uint32_t vertexTable = core::readLe32(bytes, start + 36, kTruncated32);
    // Dividing the space available avoids multiplying untrusted counts, and the order matters:
    // vertexTable > size must be tested before size - vertexTable is formed, or the subtraction
    // would wrap. The vertex table may not overlap the polygons; with two of them it starts at 44
    // + 32 = 76 or later, counted from the section's start.
    if (polygonCount > (size - kSectionHeaderSize) / kPolygonSize || vertexTable > size ||
        vertexTable < kSectionHeaderSize + kPolygonSize * polygonCount ||
        vertexCount > (size - vertexTable) / kVertexSize) {
        fail("EMD section payload is truncated");
    }

    EmdSection section;
    const auto s16 = [&](std::uint64_t at) { return core::readLeS16(bytes, start + at, kTruncated16); };
    // The file stores x and z side by side and y after them, so the offsets are not in axis order.
    section.boundsMin = {s16(8), s16(16), s16(10)};
    section.boundsMax = {s16(12), s16(18), s16(14)};
    section.extraCount = core::readLe32(bytes, start + 20, kTruncated32);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (section.boundsMin[axis] > section.boundsMax[axis]) {
            fail("EMD section metadata is invalid");
        }
    }
    if (section.extraCount > polygonCount) {
        fail("EMD section metadata is invalid");
    }

    section.polygons.reserve(polygonCount);
    for (std::uint64_t i = 0; i < polygonCount; ++i) {
        EmdPolygon polygon = parseEmdPolygon(bytes, start + kSectionHeaderSize + kPolygonSize * i);
        const std::size_t corners = polygon.isQuad ? 4 : 3;
        for (std::size_t c = 0; c < corners; ++c) {
            // isDegenerate and duplicateKey index the vertices without a check and depend on this
            // one. A triangle's unused fourth index is left out.
            if (polygon.vertexIndices[c] >= vertexCount) {
                fail("EMD polygon vertex index is out of range");
            }
        }
        section.polygons.push_back(polygon);
    }

    section.vertices.reserve(vertexCount);
    for (std::uint64_t i = 0; i < vertexCount; ++i) {
        const std::uint64_t at = start + vertexTable + kVertexSize * i;
        core::requireRange(bytes, at, kVertexSize, kTruncated16);
        const std::uint8_t* v = bytes.data() + at;
        section.vertices.push_back({static_cast<std::int16_t>(core::loadLe16(v)),
                                    static_cast<std::int16_t>(core::loadLe16(v + 2)),
                                    static_cast<std::int16_t>(core::loadLe16(v + 4)),
                                    static_cast<std::int16_t>(core::loadLe16(v + 6))});
    }

    // This has to come before the duplicate marking, which passes over degenerate polygons.
    for (EmdPolygon& polygon : section.polygons) {
        polygon.degenerate = isDegenerate(polygon, section.vertices);
    }
    markDuplicateEmdPolygons(section);
    return section;
}

// The page must be below 32, or the shift is undefined; the caller masks it to five bits.
bool hasPage(std::uint32_t mask, unsigned page) {
    return ((mask >> page) & 1u) != 0;
}

} // namespace

EmdModel parseEmdModel(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        fail("EMD header is truncated");
    }
    std::vector<std::uint64_t> offsets;
    offsets.reserve(kMaxSections);
    for (std::size_t i = 0; i < kMaxSections; ++i) {
        const std::uint32_t offset = core::readLe32(bytes, 4 + 4 * i, kTruncated32);
        // The end marker is optional: a list that uses all 31 places simply runs out.
        if (offset == kSectionListEnd) {
            break;
        }
        // Offsets must rise strictly, because each section ends where the next begins and the last
        // one ends with the file.
        if (offset < kHeaderSize || offset >= bytes.size() ||
            (!offsets.empty() && offset <= offsets.back())) {
            fail("EMD section offsets are invalid");
        }
        offsets.push_back(offset);
    }
    if (offsets.empty()) {
        fail("EMD has no sections");
    }

    EmdModel model;
    model.sections.reserve(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : bytes.size();
        model.sections.push_back(parseEmdSection(bytes, offsets[i], end));
    }
    model.flagWord = core::readLe32(bytes, 0, kTruncated32);
    model.pageMask = core::readLe32(bytes, 136, kTruncated32);
    return model;
}

std::optional<std::uint8_t> resolveEmdTextureSelector(std::uint8_t selector, std::uint32_t pageMask,
                                                      std::uint32_t fallbackMask) {
    const unsigned page = selector & 31u;
    const unsigned nibble = selector & 15u;
    // Selectors 6-11 (in each half of the 32 pages) may also name the page six lower.
    const bool hasAlias = nibble >= 6 && nibble <= 11;
    // The subtraction can't wrap, since a low nibble of 6 or more means a page of at least 6.
    // Selector 23 has nibble 7 and may mean page 23 or 17.
    const unsigned alias = hasAlias ? page - 6 : page;
    // The fallback mask is consulted only when the model's own mask has neither candidate page.
    for (const std::uint32_t mask : {pageMask, fallbackMask}) {
        const bool pageSet = hasPage(mask, page);
        const bool aliasSet = hasAlias && hasPage(mask, alias);
        if (pageSet && aliasSet) {
            return std::nullopt; // ambiguous: a lower-priority mask cannot settle it
        }
        if (pageSet || aliasSet) {
            return static_cast<std::uint8_t>(pageSet ? page : alias);
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> EmdModel::texturePageMask(std::uint32_t fallbackMask) const {
    std::uint32_t result = pageMask;
    for (const EmdSection& section : sections) {
        for (const EmdPolygon& polygon : section.polygons) {
            // Repeats have already lost their textured flag, but the first occurrence has the same
            // selector and adds the same page.
            if (!polygon.textured || polygon.degenerate) {
                continue;
            }
            // Resolves against pageMask, not the growing result, so pages added by earlier
            // polygons can't make a later selector ambiguous and the order of polygons doesn't
            // matter.
            const std::optional<std::uint8_t> page = resolveEmdTextureSelector(
                static_cast<std::uint8_t>(polygon.selector), pageMask, fallbackMask);
            if (!page) {
                return std::nullopt;
            }
            result |= 1u << *page;
        }
    }
    return result;
}

std::size_t EmdModel::polygonCount() const {
    std::size_t count = 0;
    for (const EmdSection& section : sections) {
        count += section.polygons.size();
    }
    return count;
}

} // namespace cx::game
