/*
 * Validates a hierarchical model file and joins its parts into shared vertex and normal lists. The
 * file holds a 36-byte header, the face records, the parts packed back to back and a bounds table
 * that ends the file. parseHmdModel checks these boundaries first, because readPart relies on them
 * for its arithmetic. Faces are decoded after the parts, since their corners index the joined
 * vertex list and can be range-checked only when it is complete.
 */
#include "formats/hmd_model.h"

#include "core/byte_reader.h"

#include <algorithm>

namespace cx::game {
namespace {

using core::ByteSpan;
using core::throwInvalidData;

constexpr std::uint32_t kHmdIdentifier = 0x48000000u;
constexpr std::uint32_t kStrideFlag = 1u; // set: 8 bytes per stored vertex index step, clear: 12
constexpr std::uint64_t kHmdHeaderSize = 36;
constexpr std::uint64_t kPartHeaderSize = 68;
constexpr std::uint64_t kTableEntrySize = 8; // x, y, z and two unread bytes
constexpr std::uint64_t kTripleSize = 24;    // three table entries
constexpr std::uint64_t kBoundsEntrySize = 32;
constexpr std::uint64_t kHmdFaceSize = 16;
// Keeps each part index within the signed 16-bit parent field.
constexpr std::uint32_t kHmdMaxParts = 32767;
constexpr std::uint64_t kMaxJoinedVertices = 65535; // face corners address them with 16-bit offsets

constexpr const char* kHmdTruncated16 = "Truncated HMD 16-bit value";
constexpr const char* kHmdTruncated32 = "Truncated HMD 32-bit value";

std::uint16_t u16(ByteSpan bytes, std::uint64_t offset) {
    return core::readLe16(bytes, offset, kHmdTruncated16);
}
std::int16_t s16(ByteSpan bytes, std::uint64_t offset) {
    return core::readLeS16(bytes, offset, kHmdTruncated16);
}
std::uint32_t u32(ByteSpan bytes, std::uint64_t offset) {
    return core::readLe32(bytes, offset, kHmdTruncated32);
}
std::int32_t s32(ByteSpan bytes, std::uint64_t offset) {
    return core::readLeS32(bytes, offset, kHmdTruncated32);
}

// A name takes up to 8 printable characters and ends at the first zero; one that fills all 8 has
// no terminator. Bytes after the zero are not checked.
std::string readHmdName(ByteSpan bytes, std::uint64_t offset) {
    if (!core::rangeInside(bytes, offset, 8)) {
        throwInvalidData("Truncated HMD name");
    }
    std::string name;
    for (std::uint64_t i = 0; i < 8; ++i) {
        const std::uint8_t c = bytes[offset + i];
        if (c == 0) {
            break;
        }
        if (c < 0x20 || c > 0x7E) {
            throwInvalidData("HMD name is not ASCII");
        }
        name.push_back(static_cast<char>(c));
    }
    if (name.empty()) {
        throwInvalidData("HMD name is empty");
    }
    return name;
}

std::array<std::int16_t, 3> readHmdPoint(ByteSpan bytes, std::uint64_t offset) {
    return {s16(bytes, offset), s16(bytes, offset + 2), s16(bytes, offset + 4)};
}

// The parts must form one tree: valid parent indices, one root, no chain of parents that loops.
void checkHmdHierarchy(const std::vector<HmdPart>& parts) {
    const std::size_t count = parts.size();
    for (const HmdPart& part : parts) {
        // Clamping -1 to 0 lets the root pass the upper test, while anything below -1 is rejected
        // before the clamp could hide it.
        if (part.parent < -1 || static_cast<std::size_t>(std::max<int>(part.parent, 0)) >= count) {
            throwInvalidData("HMD parent index is invalid");
        }
    }
    const auto roots =
        std::count_if(parts.begin(), parts.end(), [](const HmdPart& p) { return p.parent == -1; });
    // With one root and no loops, every chain of parents must end at that root, which makes the
    // parts a single tree.
    if (roots != 1) {
        throwInvalidData("HMD must have one root part");
    }
    // Each part is walked once: a walk stops at the root or at a part an earlier walk finished, and meeting a
    // part of the walk in progress means the chain loops.
    enum : std::uint8_t { Unvisited, Walking, Finished };
    std::vector<std::uint8_t> state(count, Unvisited);
    for (std::size_t start = 0; start < count; ++start) {
        // With parents -1, 2, 1, the walk from part 1 goes to part 2 and back to part 1, still
        // marked Walking, and throws.
        for (std::size_t i = start; state[i] != Finished;) {
            if (state[i] == Walking) {
                throwInvalidData("HMD hierarchy contains a cycle");
            }
            state[i] = Walking;
            if (parts[i].parent < 0) {
                break;
            }
            i = static_cast<std::size_t>(parts[i].parent);
        }
        // Retraces the same path to mark it Finished. Without this, a later walk that joined the
        // path would mistake it for a loop.
        for (std::size_t i = start; state[i] == Walking;) {
            state[i] = Finished;
            if (parts[i].parent < 0) {
                break;
            }
            i = static_cast<std::size_t>(parts[i].parent);
        }
    }
}

// Reads the part at e, appends its vertices and normals to the model's joined lists and returns its size.
std::uint64_t readPart(ByteSpan bytes, std::uint64_t e, std::uint64_t boundsOffset, std::uint64_t faceCount,
                       std::uint16_t index, HmdModel& model) {
    // The subtraction cannot wrap: the caller starts e at or below boundsOffset, and each accepted
    // part size fits in what remains.
    if (boundsOffset - e < kPartHeaderSize) {
        throwInvalidData("HMD part header is truncated");
    }
    // Each part repeats the face count of the whole file.
    if (u32(bytes, e + 4) != faceCount) {
        throwInvalidData("Invalid HMD part counts");
    }
    const std::uint64_t vertexTriples = u32(bytes, e + 8);
    const std::uint64_t normalTriples = u32(bytes, e + 12);
    std::uint64_t partSize = 0;
    // Two vertex triples and two normal triples give 4 * 24 + 68 = 164 bytes.
    if (__builtin_mul_overflow(vertexTriples + normalTriples, kTripleSize, &partSize) ||
        __builtin_add_overflow(partSize, kPartHeaderSize, &partSize)) {
        throwInvalidData("HMD part size overflows");
    }
    // Once the stored size matches and fits before the bounds table, both of the part's tables are
    // known to lie inside the file.
    if (u32(bytes, e) != partSize || partSize > boundsOffset - e) {
        throwInvalidData("Invalid HMD part size");
    }
    // Guards the narrowing of both capacities to 32 bits below.
    if (3 * vertexTriples > 0xFFFFFFFFu || 3 * normalTriples > 0xFFFFFFFFu) {
        throwInvalidData("HMD padded table is too large");
    }

    HmdPart part;
    part.name = readHmdName(bytes, e + 40);
    for (std::size_t i = 0; i < part.rotation.size(); ++i) {
        part.rotation[i] = s16(bytes, e + 16 + 2 * i);
    }
    part.translation = readHmdPoint(bytes, e + 34);
    part.vertexCount = u16(bytes, e + 52);
    part.secondaryCount = u16(bytes, e + 54);
    part.vertexCapacity = static_cast<std::uint32_t>(3 * vertexTriples);
    part.normalCapacity = static_cast<std::uint32_t>(3 * normalTriples);
    const std::uint64_t count = part.vertexCount;
    // Tables are padded to whole triples, so 10 vertices need at least 4 triples, a capacity of
    // 12. The vertex count must also fit the normal table because one normal is read per vertex.
    if (count > part.vertexCapacity || part.secondaryCount > part.normalCapacity ||
        count > part.normalCapacity) {
        throwInvalidData("Invalid HMD declared vertex counts");
    }
    // Comparing against the limit minus count avoids adding first; count comes from 16 bits, so
    // the subtraction cannot go below zero.
    if (model.vertices.size() > kMaxJoinedVertices - count ||
        model.normals.size() > kMaxJoinedVertices - count) {
        throwInvalidData("HMD vertex table is too large");
    }
    part.parent = s16(bytes, e + 56);
    part.auxiliary = s16(bytes, e + 58);
    part.attributeA = u32(bytes, e + 48);
    part.attributeB = u32(bytes, e + 60);
    // Both start indices must be taken before the loops below append this part's entries.
    part.firstVertex = static_cast<std::uint32_t>(model.vertices.size());
    part.firstNormal = static_cast<std::uint32_t>(model.normals.size());
    part.normalCount = part.vertexCount;

    // The stored offset counts from the start of the file, not of the part, and it follows the
    // padded vertex table rather than the declared vertices.
    const std::uint64_t normalOffset = e + kPartHeaderSize + kTripleSize * vertexTriples;
    if (u32(bytes, e + 64) != normalOffset) {
        throwInvalidData("Invalid HMD normal-table offset");
    }
    // Only the declared entries are joined; padding entries are left out, so the joined lists have
    // no gaps between parts.
    for (std::uint64_t v = 0; v < count; ++v) {
        model.vertices.push_back(readHmdPoint(bytes, e + kPartHeaderSize + kTableEntrySize * v));
        model.vertexParts.push_back(index);
    }
    for (std::uint64_t v = 0; v < count; ++v) {
        model.normals.push_back(readHmdPoint(bytes, normalOffset + kTableEntrySize * v));
    }
    model.parts.push_back(std::move(part));
    return partSize;
}

} // namespace

HmdModel parseHmdModel(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHmdHeaderSize) {
        throwInvalidData("HMD header is truncated");
    }
    HmdModel model;
    model.identifier = u32(bytes, 0);
    if ((model.identifier & ~kStrideFlag) != kHmdIdentifier) {
        throwInvalidData("Invalid HMD identifier or flags");
    }
    const std::uint32_t partCount = u32(bytes, 4);
    const std::uint32_t faceWords = u32(bytes, 8);
    // faceWords counts 32-bit words, four to a 16-byte face: 40 words are 10 faces, which puts the
    // part table at 36 + 160 = 196.
    if (partCount == 0 || partCount > kHmdMaxParts || faceWords == 0 || faceWords % 4 != 0 ||
        u32(bytes, 12) != 0 || u32(bytes, 16) != 0 || u32(bytes, 24) != 0) {
        throwInvalidData("Invalid HMD header fields");
    }
    const std::uint64_t faceCount = faceWords / 4;
    const std::uint64_t partTable = kHmdHeaderSize + 4ull * faceWords;
    const std::uint64_t boundsOffset = u32(bytes, 20);
    const std::uint64_t boundsSize = kBoundsEntrySize * partCount;
    // The offset is compared with the file size before it is subtracted from it, which would
    // otherwise wrap.
    if (boundsOffset < partTable || boundsOffset > bytes.size() || bytes.size() - boundsOffset < boundsSize ||
        bytes.size() != boundsOffset + boundsSize) {
        throwInvalidData("Invalid HMD table boundaries");
    }

    // Every part and face size is now bounded by the file, so the reservations below are too.
    model.parts.reserve(partCount);
    std::uint64_t e = partTable;
    for (std::uint32_t index = 0; index < partCount; ++index) {
        e += readPart(bytes, e, boundsOffset, faceCount, static_cast<std::uint16_t>(index), model);
    }
    // The parts must fill the space up to the bounds table exactly; a gap is rejected.
    if (e != boundsOffset) {
        throwInvalidData("HMD part table does not reach its boundary");
    }

    for (std::size_t index = 0; index < model.parts.size(); ++index) {
        HmdPart& part = model.parts[index];
        const std::uint64_t entry = boundsOffset + kBoundsEntrySize * index;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // An entry holds the minimum at bytes 0 to 11 and the maximum at 16 to 27; the 4 bytes
            // after each are not read.
            part.boundsMin[axis] = s32(bytes, entry + 4 * axis);
            part.boundsMax[axis] = s32(bytes, entry + 16 + 4 * axis);
            if (part.boundsMin[axis] > part.boundsMax[axis]) {
                throwInvalidData("Invalid HMD part bounds");
            }
        }
    }

    // Runs after all parts are read because a parent may come later in the file than its child.
    checkHmdHierarchy(model.parts);

    // Face corners store a scaled offset, not an index: 24 means vertex 3 with a stride of 8 and
    // vertex 2 with a stride of 12.
    const std::uint32_t stride = (model.identifier & kStrideFlag) != 0 ? 8 : 12;
    model.faces.reserve(faceCount);
    for (std::uint64_t f = 0; f < faceCount; ++f) {
        const std::uint64_t base = kHmdHeaderSize + kHmdFaceSize * f;
        core::requireRange(bytes, base, kHmdFaceSize, kHmdTruncated16);
        const std::uint8_t* record = bytes.data() + base;
        HmdFace face;
        // Each corner's texture coordinates open a 4-byte group; the palette word fills the rest
        // of the first group and the page word the rest of the second.
        face.uv = {{{record[0], record[1]}, {record[4], record[5]}, {record[8], record[9]}}};
        face.clut = core::loadLe16(record + 2);
        face.texturePage = core::loadLe16(record + 6);
        for (std::size_t corner = 0; corner < 3; ++corner) {
            const std::uint16_t offset = core::loadLe16(record + 10 + 2 * corner);
            if (offset % stride != 0) {
                throwInvalidData("Misaligned HMD vertex index");
            }
            if (offset / stride >= model.vertices.size()) {
                throwInvalidData("HMD vertex index is out of range");
            }
            face.vertexIndices[corner] = static_cast<std::uint16_t>(offset / stride);
        }
        // Masking to five bits keeps the shift below 32: page word 0x25 sets bit 5.
        model.pageMask |= 1u << (face.texturePage & 31u);
        model.faces.push_back(face);
    }

    model.name = readHmdName(bytes, 28);
    return model;
}

} // namespace cx::game
