#include "formats/gmd_model.h"

#include "core/byte_reader.h"

#include <algorithm>
#include <cmath>

namespace cx::game {
namespace {

using core::ByteSpan;
using core::throwInvalidData;
using Vec3 = std::array<double, 3>;

constexpr std::uint32_t kGmdIdentifier = 123;
constexpr std::uint64_t kGmdHeaderSize = 24;
constexpr std::uint64_t kGmdFaceSize = 16;
constexpr std::uint64_t kMaxVertices = 256;
constexpr std::uint16_t kClutBase = 0x7830; // CLUT word of VRAM x 768, y 480
constexpr double kSmoothingCosine = 0.5;    // creases sharper than 60 degrees stay sharp
constexpr double kMinimumLength = 1e-6;

constexpr const char* kGmdTruncated16 = "Truncated GMD 16-bit value";
constexpr const char* kGmdTruncated32 = "Truncated GMD 32-bit value";

std::int16_t signExtend(std::uint32_t value, unsigned bits) {
    const std::int32_t sign = std::int32_t{1} << (bits - 1);
    return static_cast<std::int16_t>((static_cast<std::int32_t>(value & ((1u << bits) - 1)) ^ sign) - sign);
}

// x in bits 0-9 and y in bits 10-19 (signed 10-bit), z in bits 20-31 (signed 12-bit).
std::array<std::int16_t, 3> decodeVertex(std::uint32_t word) {
    return {signExtend(word, 10), signExtend(word >> 10, 10), signExtend(word >> 20, 12)};
}

bool isDegenerate(const std::array<std::int16_t, 3>& a, const std::array<std::int16_t, 3>& b,
                  const std::array<std::int16_t, 3>& c) {
    std::array<std::int64_t, 3> u{}, v{};
    for (std::size_t i = 0; i < 3; ++i) {
        u[i] = std::int64_t{b[i]} - a[i];
        v[i] = std::int64_t{c[i]} - a[i];
    }
    return u[1] * v[2] - u[2] * v[1] == 0 && u[2] * v[0] - u[0] * v[2] == 0 && u[0] * v[1] - u[1] * v[0] == 0;
}

Vec3 subtract(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
bool usableLength(double length) {
    return std::isfinite(length) && length > kMinimumLength;
}

// The angle at p between q - p and r - p, in radians; 0 when either side has no length.
double cornerAngle(const Vec3& p, const Vec3& q, const Vec3& r) {
    const Vec3 u = subtract(q, p);
    const Vec3 v = subtract(r, p);
    const double lengths = std::sqrt(dot(u, u)) * std::sqrt(dot(v, v));
    if (!usableLength(lengths)) {
        return 0.0;
    }
    return std::acos(std::clamp(dot(u, v) / lengths, -1.0, 1.0));
}

bool isDrawn(const GmdFace& face) {
    return face.drawKind != 0 && !face.degenerate;
}

// What the blending test needs of one face at one of its vertices, kept compact because a vertex can be
// shared by thousands of corners.
struct CornerAtVertex {
    Vec3 normal{};                        // the face's unit normal
    Vec3 weighted{};                      // the normal times the face's angle at this corner
    std::uint64_t surface;                // CLUT, page, draw kind and flag
    std::uint16_t uv;                     // (u, v) at this vertex
    std::array<std::uint8_t, 2> others;   // the face's two other vertices
    std::array<std::uint16_t, 2> otherUv; // and their (u, v)
};

std::uint64_t surfaceKey(const GmdFace& face) {
    return face.clut | (std::uint64_t{face.texturePage} << 16) | (std::uint64_t{face.drawKind} << 32) |
           (std::uint64_t{face.flag} << 40);
}

std::uint16_t packUv(const std::array<std::uint8_t, 2>& uv) {
    return static_cast<std::uint16_t>(uv[0] | (uv[1] << 8));
}

// Two faces at a vertex they share blend when their normals lie within the threshold, they are of one
// surface, and every vertex they share has the same (u, v) in both, so texture seams stay sharp. The test
// is symmetric. The faces' corners are distinct vertices, so besides this vertex only their other corners
// can meet.
bool blends(const CornerAtVertex& a, const CornerAtVertex& b, double threshold) {
    if (a.surface != b.surface || a.uv != b.uv || dot(a.normal, b.normal) < threshold) {
        return false;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
            if (a.others[i] == b.others[j] && a.otherUv[i] != b.otherUv[j]) {
                return false;
            }
        }
    }
    return true;
}

void addTo(Vec3& sum, const Vec3& term) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        sum[axis] += term[axis];
    }
}

// Per-corner normals weighted by the corner angle of every adjacent face of the same surface whose normal
// lies within the threshold. The work is bounded by the format: at most 256 vertices and, with 16-bit table
// offsets, at most 4,030 faces beside them; each pair of corners at a vertex is tested once.
std::vector<GmdCornerNormals> smoothGmdNormals(const std::vector<std::array<std::int16_t, 3>>& vertices,
                                               const std::vector<GmdFace>& faces, double cosineThreshold) {
    const double threshold = std::clamp(cosineThreshold, -1.0, 1.0);
    struct Incidence {
        std::uint32_t face;
        std::uint32_t corner;
    };
    struct Taking {
        bool takes = false;
        Vec3 normal{};
        Vec3 angles{};
    };
    std::vector<Taking> taking(faces.size());
    std::vector<std::vector<Incidence>> byVertex(vertices.size());
    bool any = false;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const GmdFace& face = faces[f];
        if (!isDrawn(face)) {
            continue;
        }
        std::array<Vec3, 3> corner{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& v = vertices[face.vertexIndices[k]];
            corner[k] = {double(v[0]), double(v[1]), double(v[2])};
        }
        const Vec3 normal = cross(subtract(corner[1], corner[0]), subtract(corner[2], corner[0]));
        const double length = std::sqrt(dot(normal, normal));
        if (!usableLength(length)) {
            continue;
        }
        taking[f] = {true,
                     {normal[0] / length, normal[1] / length, normal[2] / length},
                     {cornerAngle(corner[0], corner[1], corner[2]),
                      cornerAngle(corner[1], corner[2], corner[0]),
                      cornerAngle(corner[2], corner[0], corner[1])}};
        for (std::uint32_t k = 0; k < 3; ++k) {
            byVertex[face.vertexIndices[k]].push_back({static_cast<std::uint32_t>(f), k});
        }
        any = true;
    }
    if (!any) {
        return {};
    }

    // Every (face, corner) sits in the list of exactly one vertex, so summing per vertex list fills every
    // corner of every face that took part. Each sum takes its terms in list order.
    std::vector<GmdCornerNormals> result(faces.size());
    std::vector<CornerAtVertex> corners;
    std::vector<Vec3> sums;
    for (const std::vector<Incidence>& list : byVertex) {
        corners.clear();
        for (const Incidence& entry : list) {
            const GmdFace& face = faces[entry.face];
            const Taking& own = taking[entry.face];
            const std::size_t next = (entry.corner + 1) % 3;
            const std::size_t last = (entry.corner + 2) % 3;
            const double angle = own.angles[entry.corner];
            corners.push_back({own.normal,
                               {own.normal[0] * angle, own.normal[1] * angle, own.normal[2] * angle},
                               surfaceKey(face),
                               packUv(face.uv[entry.corner]),
                               {face.vertexIndices[next], face.vertexIndices[last]},
                               {packUv(face.uv[next]), packUv(face.uv[last])}});
        }
        sums.assign(corners.size(), Vec3{});
        for (std::size_t i = 0; i < corners.size(); ++i) {
            addTo(sums[i], corners[i].weighted);
            for (std::size_t j = i + 1; j < corners.size(); ++j) {
                if (blends(corners[i], corners[j], threshold)) {
                    addTo(sums[i], corners[j].weighted);
                    addTo(sums[j], corners[i].weighted);
                }
            }
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Vec3& sum = sums[i];
            const double length = std::sqrt(dot(sum, sum));
            result[list[i].face][list[i].corner] =
                usableLength(length) ? Vec3{sum[0] / length, sum[1] / length, sum[2] / length}
                                     : corners[i].normal;
        }
    }
    return result;
}

} // namespace

GmdModel parseGmdModel(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kGmdHeaderSize || core::readLe32(bytes, 0, kGmdTruncated32) != kGmdIdentifier) {
        throwInvalidData("Invalid GMD header");
    }
    const std::uint64_t faceCount = core::readLe16(bytes, 4, kGmdTruncated16);
    const std::uint64_t vertexOffset = core::readLe16(bytes, 6, kGmdTruncated16);
    const std::uint64_t normalOffset = core::readLe16(bytes, 8, kGmdTruncated16);
    if (faceCount == 0 || vertexOffset != kGmdHeaderSize + kGmdFaceSize * faceCount ||
        normalOffset < vertexOffset || normalOffset > bytes.size() ||
        (normalOffset - vertexOffset) % 4 != 0) {
        throwInvalidData("Invalid GMD table offsets");
    }
    const std::uint64_t vertexCount = (normalOffset - vertexOffset) / 4;
    if (vertexCount == 0 || vertexCount > kMaxVertices) {
        throwInvalidData("Invalid GMD vertex count");
    }

    GmdModel model;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        model.boundsMin[axis] = core::readLeS16(bytes, 10 + 2 * axis, kGmdTruncated16);
        model.boundsMax[axis] = core::readLeS16(bytes, 16 + 2 * axis, kGmdTruncated16);
        if (model.boundsMin[axis] > model.boundsMax[axis]) {
            throwInvalidData("Invalid GMD bounds");
        }
    }

    model.vertices.reserve(vertexCount);
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        model.vertices.push_back(decodeVertex(core::readLe32(bytes, vertexOffset + 4 * v, kGmdTruncated32)));
    }

    std::uint64_t normalCount = 0;
    model.faces.reserve(faceCount);
    for (std::uint64_t f = 0; f < faceCount; ++f) {
        const std::uint64_t base = kGmdHeaderSize + kGmdFaceSize * f;
        core::requireRange(bytes, base, kGmdFaceSize, kGmdTruncated16);
        const std::uint8_t* record = bytes.data() + base;
        if (record[15] != 0) {
            throwInvalidData("Invalid GMD normal-index padding");
        }
        GmdFace face;
        face.uv = {{{record[0], record[1]}, {record[4], record[5]}, {record[6], record[7]}}};
        face.texturePage = record[2];
        face.clut = static_cast<std::uint16_t>(kClutBase | ((record[3] & 0x1F) << 6));
        face.flag = (record[3] & 0x80) != 0;
        face.drawKind = record[11] & 0x7F;
        for (std::size_t corner = 0; corner < 3; ++corner) {
            face.normalIndices[corner] = record[12 + corner];
            normalCount = std::max<std::uint64_t>(normalCount, face.normalIndices[corner] + 1u);
        }
        for (std::size_t corner = 0; corner < 3; ++corner) {
            face.vertexIndices[corner] = record[8 + corner];
            if (face.vertexIndices[corner] >= vertexCount) {
                throwInvalidData("GMD vertex index is out of range");
            }
        }
        face.degenerate =
            isDegenerate(model.vertices[face.vertexIndices[0]], model.vertices[face.vertexIndices[1]],
                         model.vertices[face.vertexIndices[2]]);
        const std::uint32_t pageBit = 1u << (face.texturePage & 31u);
        model.pageMask |= pageBit;
        if (isDrawn(face)) {
            model.drawnPageMask |= pageBit;
        }
        model.faces.push_back(face);
    }

    if ((bytes.size() - normalOffset) / 4 < normalCount) {
        throwInvalidData("GMD normal index is out of range");
    }
    model.normals.reserve(normalCount);
    for (std::uint64_t n = 0; n < normalCount; ++n) {
        const std::uint8_t* record = bytes.data() + normalOffset + 4 * n;
        if (record[3] != 0) {
            throwInvalidData("Invalid GMD normal padding");
        }
        model.normals.push_back({record[0], record[1], record[2]});
    }

    const bool onlyZeroNormals =
        std::all_of(model.faces.begin(), model.faces.end(), [&](const GmdFace& face) {
            return !isDrawn(face) ||
                   std::all_of(face.normalIndices.begin(), face.normalIndices.end(),
                               [&](auto n) { return model.normals[n] == std::array<std::uint8_t, 3>{}; });
        });
    if (onlyZeroNormals) {
        model.smoothNormals = smoothGmdNormals(model.vertices, model.faces, kSmoothingCosine);
    }
    return model;
}

} // namespace cx::game
