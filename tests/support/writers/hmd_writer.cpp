/*
 * Lays out an HMD model as a 36-byte header, 16-byte faces, variable-size parts and one 32-byte
 * bounds record per part, and separately encodes animation keys and clips. partSize is the shared
 * measure of a part: writeHmd stores it in the part and hmdPartOffset sums it, so it has to match
 * the bytes the part loop appends. The key encoders return loose bytes that fit a frame's body,
 * which writeHmdClip copies unchanged.
 */
#include "support/writers/hmd_writer.h"

#include "support/writers/le_bytes.h"

#include <stdexcept>

namespace cx::test {
namespace {

// Takes exactly 8 bytes: a longer name is cut, and one of 8 characters has no terminating zero.
void appendName(std::vector<std::uint8_t>& out, const std::string& name) {
    for (std::size_t i = 0; i < 8; ++i) {
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    }
}

void appendPoint(std::vector<std::uint8_t>& out, const std::array<std::int16_t, 3>& point) {
    for (std::int16_t value : point) {
        appendLe16(out, static_cast<std::uint16_t>(value));
    }
}

// Table entries: x, y, z and two unread bytes; entries past the given points are zero.
void appendTable(std::vector<std::uint8_t>& out, const std::vector<std::array<std::int16_t, 3>>& points,
                 std::uint64_t entries) {
    for (std::uint64_t i = 0; i < entries; ++i) {
        appendPoint(out, i < points.size() ? points[i] : std::array<std::int16_t, 3>{});
        appendLe16(out, 0);
    }
}

// Rounds up, so 4 vertices need 2 triples, which is 6 table entries with 2 of them zero. No
// vertices give no triples.
std::uint32_t defaultTriples(std::size_t vertices) {
    return static_cast<std::uint32_t>((vertices + 2) / 3);
}

// The fixed fields of a part take 68 bytes, and a triple is three 8-byte entries. With 4 vertices
// and default tables this is 68 + 24 * (2 + 2) = 164.
std::uint64_t partSize(const HmdPartSpec& part) {
    const std::uint64_t triples = part.vertexTriples.value_or(defaultTriples(part.vertices.size())) +
                                  part.normalTriples.value_or(defaultTriples(part.vertices.size()));
    return 68 + 24 * triples;
}

} // namespace

// An index equal to the part count gives the end of the last part, where the bounds table starts;
// a larger one makes at() throw.
std::size_t hmdPartOffset(const HmdFileSpec& fixture, std::size_t index) {
    std::size_t offset = 36 + 16 * fixture.faces.size();
    for (std::size_t i = 0; i < index; ++i) {
        offset += partSize(fixture.parts.at(i));
    }
    return offset;
}

std::vector<std::uint8_t> writeHmd(const HmdFileSpec& fixture) {
    // Faces store byte distances instead of indices: vertex 5 becomes 40 with stride 8 and 60 with
    // stride 12. The product must stay below 65536 to fit its 16-bit field.
    const std::uint32_t stride = (fixture.identifier & 1) != 0 ? 8 : 12;
    std::vector<std::uint8_t> out;
    appendLe32(out, fixture.identifier);
    appendLe32(out, static_cast<std::uint32_t>(fixture.parts.size()));
    appendLe32(out, static_cast<std::uint32_t>(4 * fixture.faces.size()));
    appendLe32(out, 0);
    appendLe32(out, 0);
    appendLe32(out, 0); // bounds-table offset, set below
    appendLe32(out, 0);
    appendName(out, fixture.name);
    for (const HmdFaceSpec& face : fixture.faces) {
        for (std::size_t corner = 0; corner < 3; ++corner) {
            out.push_back(face.uv[corner][0]);
            out.push_back(face.uv[corner][1]);
            if (corner == 0) {
                appendLe16(out, face.clut);
            } else if (corner == 1) {
                appendLe16(out, face.texturePage);
            }
        }
        for (std::uint16_t index : face.vertexIndices) {
            appendLe16(out, static_cast<std::uint16_t>(index * stride));
        }
    }
    for (const HmdPartSpec& part : fixture.parts) {
        const std::size_t start = out.size();
        const std::uint32_t vertexTriples = part.vertexTriples.value_or(defaultTriples(part.vertices.size()));
        const std::uint32_t normalTriples = part.normalTriples.value_or(defaultTriples(part.vertices.size()));
        appendLe32(out, static_cast<std::uint32_t>(partSize(part)));
        // Each part repeats the face count of the whole file, not a share of its own.
        appendLe32(out, static_cast<std::uint32_t>(fixture.faces.size()));
        appendLe32(out, vertexTriples);
        appendLe32(out, normalTriples);
        for (std::int16_t value : part.rotation) {
            appendLe16(out, static_cast<std::uint16_t>(value));
        }
        appendPoint(out, part.translation);
        appendName(out, part.name);
        appendLe32(out, part.attributeA);
        // This is the real number of vertices, even when vertexTriples makes the table shorter or
        // longer than that.
        appendLe16(out, static_cast<std::uint16_t>(part.vertices.size()));
        appendLe16(out, part.secondaryCount);
        appendLe16(out, static_cast<std::uint16_t>(part.parent));
        appendLe16(out, static_cast<std::uint16_t>(part.auxiliary));
        appendLe32(out, part.attributeB);
        // The normal table's offset counts from the start of the file. For a first part at 36 with
        // 2 vertex triples it is 36 + 68 + 48 = 152.
        appendLe32(out, static_cast<std::uint32_t>(start + 68 + 24 * std::uint64_t{vertexTriples}));
        appendTable(out, part.vertices, 3 * std::uint64_t{vertexTriples});
        appendTable(out, part.normals, 3 * std::uint64_t{normalTriples});
    }
    // The bounds table begins at the current end, which is known only once all parts are written,
    // so the header word at 20 is filled in now, before the bounds are appended.
    putLe32(out, 20, static_cast<std::uint32_t>(out.size()));
    for (const HmdPartSpec& part : fixture.parts) {
        for (std::size_t half = 0; half < 2; ++half) {
            for (std::int32_t value : half == 0 ? part.boundsMin : part.boundsMax) {
                appendLe32(out, static_cast<std::uint32_t>(value));
            }
            appendLe32(out, 0);
        }
    }
    return out;
}

// Packs 48 bits, highest byte first: the tag 101, 13 bits of x, then 16 each of y and z. The casts
// to uint16_t stop a negative y or z from spreading its sign into the fields above. (-1, 0, 1)
// gives BF FF 00 00 00 01.
std::vector<std::uint8_t> hmdAbsoluteKey(std::int16_t x, std::int16_t y, std::int16_t z) {
    const std::uint64_t word = (std::uint64_t{0b101} << 45) |
                               ((std::uint64_t(std::uint16_t(x)) & 0x1FFF) << 32) |
                               (std::uint64_t(std::uint16_t(y)) << 16) | std::uint16_t(z);
    std::vector<std::uint8_t> key;
    for (int shift = 40; shift >= 0; shift -= 8) {
        key.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return key;
}

std::vector<std::uint8_t> hmdRelativeKey(int x, int y, int z) {
    const auto fits = [&](int bits) {
        const int limit = 1 << (bits - 1);
        return x >= -limit && x < limit && y >= -limit && y < limit && z >= -limit && z < limit;
    };
    // Ordered from short to long, so the first form that holds all three values is the shortest.
    // The leading bits 0, 100 and 11 differ from each other and from the 101 of an absolute key.
    const struct {
        int bits;
        std::uint32_t tag;
        int length;
    } forms[] = {{5, 0, 2}, {7, 0b100u << 21, 3}, {10, 0b11u << 30, 4}};
    // (1, -1, 0) fits 5 bits and gives 07 E0. (16, 0, 0) exceeds the 5-bit maximum of 15 and takes
    // the 7-bit form, 84 00 00.
    for (const auto& form : forms) {
        if (!fits(form.bits)) {
            continue;
        }
        const std::uint32_t fieldMask = (1u << form.bits) - 1;
        const std::uint32_t word = form.tag | ((std::uint32_t(x) & fieldMask) << (2 * form.bits)) |
                                   ((std::uint32_t(y) & fieldMask) << form.bits) |
                                   (std::uint32_t(z) & fieldMask);
        std::vector<std::uint8_t> key;
        for (int i = form.length - 1; i >= 0; --i) {
            key.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
        return key;
    }
    throw std::invalid_argument("relative HMD key out of range");
}

std::vector<std::uint8_t>
writeHmdClip(const std::vector<HmdClipFrame>& frames,
             const std::optional<std::vector<std::array<std::int8_t, 4>>>& rootMotion) {
    std::vector<std::uint8_t> out;
    if (rootMotion) {
        out.push_back(0xEA);
        // The length covers the whole block, the 4 bytes before the records and the 4 after them:
        // two records give 16. An empty record list still writes a block of 8.
        appendLe16(out, static_cast<std::uint16_t>(8 + 4 * rootMotion->size()));
        out.push_back(0);
        for (const auto& record : *rootMotion) {
            out.insert(out.end(), record.begin(), record.end());
        }
        out.insert(out.end(), {0xEF, 0xEF, 0, 0});
    }
    for (const HmdClipFrame& frame : frames) {
        // The mask goes high byte first, unlike the little-endian length above.
        out.insert(out.end(), {0xFA, frame.number, static_cast<std::uint8_t>(frame.mask >> 8),
                               static_cast<std::uint8_t>(frame.mask)});
        out.insert(out.end(), frame.body.begin(), frame.body.end());
    }
    // A frame numbered 0xFC would start with these same two bytes.
    out.insert(out.end(), {0xFA, 0xFC});
    return out;
}

} // namespace cx::test
