/*
 * Draws object meshes as gouraud textured triangles, replacing glowing or burning parts with
 * sprite volumes where those are taken. drawObjectModel resolves the light kind, offers the
 * volumes first, and hands what is left to MeshDraw. MeshDraw places the vertices and normals once
 * into a MeshFrame, which the faces then share. A face with one or two corners nearer than the
 * near distance goes through the clipper; one with none goes straight into a packet that is lit,
 * fogged and linked into the ordering table.
 */
#include "render/models/mesh/object_model_drawing.h"

#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "render/models/mesh/flame_sprite.h"
#include "render/models/mesh/glow_tint.h"
#include "render/models/mesh/mesh_projection.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/lit_packets.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/screen_facing.h"
#include "render/world/submit/textured_packet_builders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace cx::platform {

namespace {

using math::GteMatrix;
using math::GteShortVector;
using math::PrecisePoint;

// Faces index vertices and normals with bytes.
constexpr std::size_t kMaxMeshVertices = 256;
constexpr std::size_t kMaxMeshNormals = 256;
constexpr std::uint8_t kMeshTriangleCode = 0x34;
constexpr std::uint8_t kMeshTriangleWords = 9;
// Set in the packet code for semi-transparent faces: 0x34 with this bit becomes 0x36.
constexpr std::uint8_t kSemiTransparentBit = 0x02;
// Compared with a strict greater-than, so a factor of 4095 itself still draws.
constexpr std::int32_t kFullFog = 4095;
constexpr double kTinyLength = 1e-6;
constexpr double kMinimumGlowExtent = 8.0;
constexpr double kMinimumFlameExtent = 8.0;
// What a mesh may add to the precise list besides its vertices: each face re-appends its three corners.
constexpr std::uint64_t kPreciseEntriesPerFace = 3;

// The glow walk, the flame walk and the mesh draw share this filter, so a volume is measured over
// the same faces it stands in for.
bool isDrawnFace(const game::GmdFace& face) noexcept {
    return face.drawKind != 0 && !face.degenerate;
}

// A semi-transparent face of a lamp glows; every face of a glow light does.
bool isGlowFace(ObjectLightKind kind, const game::GmdFace& face) noexcept {
    return kind == ObjectLightKind::GlowLight || (kind == ObjectLightKind::Lamp && face.flag);
}

// Lit faces are also the depth-cued ones: plain meshes, smoke and vapour, and a lamp's opaque faces.
bool isLitFace(ObjectLightKind kind, const game::GmdFace& face) noexcept {
    switch (kind) {
    case ObjectLightKind::None:
    case ObjectLightKind::Smoke:
    case ObjectLightKind::Vapour:
        return true;
    case ObjectLightKind::Lamp:
        return !face.flag;
    // The kinds not listed, such as Fire and Light, keep the colour given to the draw and are
    // neither relit nor fogged.
    default:
        return false;
    }
}

double lengthOf(const PrecisePoint& p) noexcept {
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

double dotOf(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

PrecisePoint minus(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The direction rotated by the placement's rows at 1/4096 and made unit; zero when that is not finite or
// nearly zero.
PrecisePoint rotatedUnit(const GteMatrix& placement, double x, double y, double z) noexcept {
    const auto row = [&](int i) {
        return (placement.m[i][0] * x + placement.m[i][1] * y + placement.m[i][2] * z) / 4096.0;
    };
    const PrecisePoint rotated{row(0), row(1), row(2)};
    const double length = lengthOf(rotated);
    // The finite test is needed besides the length test: a length that is not a number fails the
    // comparison and would otherwise be divided by.
    if (!std::isfinite(length) || length <= kTinyLength) {
        return {};
    }
    return {rotated.x / length, rotated.y / length, rotated.z / length};
}

// The limit applies to the squared length here, so a normal must be longer than about 0.001.
// Results of rotatedUnit are either unit length or zero and fall clearly on one side.
bool usableNormal(const PrecisePoint& n) noexcept {
    const double squared = dotOf(n, n);
    return std::isfinite(squared) && squared > kTinyLength;
}

// There is no bounds check: the index must lie inside model.vertices. The same holds for
// placedVertex and billboardPoint, which build on it.
PrecisePoint vertexOf(const game::GmdModel& model, std::size_t index) noexcept {
    const auto& v = model.vertices[index];
    return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

PrecisePoint placedVertex(const game::GmdModel& model, std::size_t index,
                          const GteMatrix& placement) noexcept {
    const PrecisePoint v = vertexOf(model, index);
    return math::transformPoint(v.x, v.y, v.z, placement);
}

// The world position of a glow light's vertex on its camera-facing plane, before rounding.
PrecisePoint billboardPoint(const game::GmdModel& model, std::size_t vertex, const GteMatrix& placement,
                            const CameraBasis& camera) noexcept {
    const std::array<double, 3> centre{(model.boundsMin[0] + model.boundsMax[0]) / 2.0,
                                       (model.boundsMin[1] + model.boundsMax[1]) / 2.0,
                                       (model.boundsMin[2] + model.boundsMax[2]) / 2.0};
    const PrecisePoint world = math::transformPoint(centre[0], centre[1], centre[2], placement);
    // The height comes from the vertex under its normal placement. Only x and z are turned toward
    // the camera, so the glow stays upright however the camera is pitched.
    const double height = placedVertex(model, vertex, placement).y;
    // The wider horizontal side of the model becomes the width of the plane; on a tie that is x.
    const std::size_t axis =
        (model.boundsMax[2] - model.boundsMin[2]) > (model.boundsMax[0] - model.boundsMin[0]) ? 2 : 0;
    // The length of the placement's column is the scale along the chosen axis, with 4096 standing
    // for 1. For a column of length 8192, a vertex at 30 and a centre at 10, the scale is 2 and
    // the offset along the camera's right is 40.
    const double column = std::sqrt(double(placement.m[0][axis]) * placement.m[0][axis] +
                                    double(placement.m[1][axis]) * placement.m[1][axis] +
                                    double(placement.m[2][axis]) * placement.m[2][axis]) /
                          4096.0;
    const double offset = column * (model.vertices[vertex][axis] - centre[axis]);
    return {world.x + camera.right.x * offset, height, world.z + camera.right.z * offset};
}

// The axis-aligned box of some world points.
struct PointBox {
    // The box starts inside out, so the first point added sets both corners. Test any before
    // calling centre: with no points the infinities of opposite sign would add up to a value that
    // is not a number.
    PrecisePoint low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()};
    PrecisePoint high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()};
    bool any = false;

    void add(const PrecisePoint& p) noexcept {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        any = true;
    }
    PrecisePoint centre() const noexcept {
        return {(low.x + high.x) / 2.0, (low.y + high.y) / 2.0, (low.z + high.z) / 2.0};
    }
};

// Walks the world points of a light's glow faces: a glow light's on its camera-facing plane (as the packed
// vectors hold them), a lamp's under its placement.
template <typename Visit>
void forEachGlowPoint(const game::GmdModel& model, const GteMatrix& placement, ObjectLightKind kind,
                      const CameraBasis* camera, Visit&& visit) {
    // A vertex shared by several faces is visited once for each of them, so a visitor must not
    // mind repeats; taking minima and maxima does not. For a glow light the camera pointer is
    // dereferenced and must not be null.
    for (const game::GmdFace& face : model.faces) {
        if (!isDrawnFace(face) || !isGlowFace(kind, face)) {
            continue;
        }
        for (const std::uint8_t index : face.vertexIndices) {
            if (index >= model.vertices.size()) {
                continue;
            }
            if (kind == ObjectLightKind::GlowLight) {
                visit(mesh::pointOf(mesh::packedVertex(billboardPoint(model, index, placement, *camera))));
            } else {
                visit(placedVertex(model, index, placement));
            }
        }
    }
}

// What one draw of a mesh keeps for all its faces: the placed vertices (exact and packed) and the placed
// normals, filled once.
struct MeshFrame {
    std::array<PrecisePoint, kMaxMeshVertices> world;
    std::array<GteShortVector, kMaxMeshVertices> packed;
    std::array<double, kMaxMeshVertices> depth;
    std::array<PrecisePoint, kMaxMeshNormals> normals;
    // Each vertex in front of the near plane projected once, while the precise list has room for the model:
    // faces then take their corners' projections instead of projecting them again.
    std::array<TerrainVertexProjection, kMaxMeshVertices> projections;
    // Only entries below the counts are filled. Check an index against vertexCount or normalCount
    // before reading the arrays.
    std::size_t vertexCount = 0;
    std::size_t normalCount = 0;
    // While this is false the projections array must not be consulted, and faces project their own
    // corners.
    bool projected = false;
};

// The decisions for one face, gathered by drawFace so that both submit paths work from the same
// answers. The corners have been checked against the frame's vertexCount by the time a submit
// method sees them.
struct FaceDraw {
    const game::GmdFace* face = nullptr;
    std::array<std::size_t, 3> corners{};
    std::array<PrecisePoint, 3> normals{};
    std::array<std::uint8_t, 3> colour{};
    bool lit = false;
    bool cued = false;
    bool semiTransparent = false; // the packet's: the face's own flag or the draw's
    bool doubleSided = false;
};

// Draws the faces of one mesh. It keeps references to the model, slot, camera, store and stats, so
// it must not outlive them; drawObjectModel uses it as a temporary within one call.
class MeshDraw {
public:
    // Any non-zero bank becomes 1, so the value takes a single bit in the packet attributes.
    // Whether the placement mirrors and whether the model is flat are worked out once here, as
    // they hold for the whole mesh.
    MeshDraw(const game::GmdModel& model, const game::MissionObjectSlot& slot, ObjectLightKind kind,
             std::uint32_t bank, const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
             WorldFrameStats& stats, ModelColour colour, bool semiTransparent) noexcept
        : model_(model)
        , slot_(slot)
        , kind_(kind)
        , bank_(bank == 0 ? 0u : 1u)
        , camera_(camera)
        , table_(table)
        , store_(store)
        , stats_(stats)
        , colour_(colour)
        , semiTransparent_(semiTransparent)
        , mirrored_(mesh::isMirroredPlacement(slot.pose))
        , flat_(model.boundsMin[0] == model.boundsMax[0] || model.boundsMin[1] == model.boundsMax[1] ||
                model.boundsMin[2] == model.boundsMax[2]) {}

    // The basis must be given for a glow light, whose vertices are laid on the camera-facing
    // plane; for other kinds it is not read. Vertices are placed before any face is drawn, because
    // the faces read their corners, depths and projections from the frame.
    void draw(MeshFrame& frame, const CameraBasis* basis, bool skipGlowFaces) {
        placeVertices(frame, basis);
        // A glow light shades its faces with their own normals, so the stored ones are left out
        // and normalCount stays 0.
        if (kind_ != ObjectLightKind::GlowLight) {
            placeNormals(frame);
        }
        for (std::size_t f = 0; f < model_.faces.size(); ++f) {
            const game::GmdFace& face = model_.faces[f];
            if (!isDrawnFace(face)) {
                continue;
            }
            const bool glow = isGlowFace(kind_, face);
            // A glow sprite has already taken the place of these faces. The opaque faces of a lamp
            // still go through.
            if (glow && skipGlowFaces) {
                continue;
            }
            drawFace(frame, f, glow);
        }
    }

private:
    void placeVertices(MeshFrame& frame, const CameraBasis* basis) {
        // The clamp keeps the frame's arrays in bounds. Since faces index vertices with bytes,
        // nothing past the first 256 could be referred to anyway.
        frame.vertexCount = std::min(model_.vertices.size(), kMaxMeshVertices);
        const ViewDepthRow depthRow = viewDepthRow(camera_);
        for (std::size_t i = 0; i < frame.vertexCount; ++i) {
            frame.world[i] = kind_ == ObjectLightKind::GlowLight
                                 ? billboardPoint(model_, i, slot_.pose, *basis)
                                 : placedVertex(model_, i, slot_.pose);
            frame.packed[i] = mesh::packedVertex(frame.world[i]);
            // The depth is measured at the packed position, the one submitNear clips, so the near
            // test and the clipper judge the same point. The exact position in frame.world serves
            // the projection instead.
            const PrecisePoint p = mesh::pointOf(frame.packed[i]);
            frame.depth[i] = depthRow(p.x, p.y, p.z);
        }
        projectVertices(frame);
    }

    // Every vertex of a face is shared by several: projected once here, each face's packet then refers to
    // copies of its corners' precise entries appended after them, as a projection of the face would append
    // them. Only while the list has room for the vertices and three entries a face.
    void projectVertices(MeshFrame& frame) {
        frame.projected = mesh::projectSharedVertices(
            std::span(frame.world).first(frame.vertexCount), std::span(frame.depth).first(frame.vertexCount),
            model_.faces.size(), kPreciseEntriesPerFace, frame.projections);
    }

    void placeNormals(MeshFrame& frame) {
        frame.normalCount = std::min(model_.normals.size(), kMaxMeshNormals);
        for (std::size_t i = 0; i < frame.normalCount; ++i) {
            const auto& n = model_.normals[i];
            // The stored components are read as signed bytes: 0x81 counts as -127. Scale does not
            // matter, as the result is made unit; a zero normal stays zero and vertexNormal then
            // passes over it.
            frame.normals[i] = rotatedUnit(slot_.pose, static_cast<std::int8_t>(n[0]),
                                           static_cast<std::int8_t>(n[1]), static_cast<std::int8_t>(n[2]));
        }
    }

    // Checks the corners, settles the face's flags, colour and normals, then picks a submit path
    // by how many corners are too near.
    void drawFace(const MeshFrame& frame, std::size_t faceIndex, bool glow) {
        const game::GmdFace& face = model_.faces[faceIndex];
        FaceDraw d;
        d.face = &face;
        for (std::size_t k = 0; k < 3; ++k) {
            d.corners[k] = face.vertexIndices[k];
            if (d.corners[k] >= frame.vertexCount) {
                ++stats_
                      .rejected; // the reader holds indices to its vertices; a model built elsewhere may not
                return;
            }
        }
        d.lit = isLitFace(kind_, face);
        d.cued = d.lit;
        // The packet blends if either the face or the whole draw asks for it. Fogging looks only
        // at the draw's flag, so a face that blends by its own flag is still fogged.
        d.semiTransparent = face.flag || semiTransparent_;
        // A model with no thickness on some axis has no other side to show from behind, so its
        // flagged faces skip the facing test.
        d.doubleSided = flat_ && face.flag;
        d.colour = colour_;
        const std::array<GteShortVector, 3> packed{frame.packed[d.corners[0]], frame.packed[d.corners[1]],
                                                   frame.packed[d.corners[2]]};
        // Computed for each face, since it is the last resort of vertexNormal and the only normal
        // a glow light uses.
        const PrecisePoint faceNormal = faceNormalTowardViewer(packed[0], packed[1], packed[2]);
        if (glow) {
            fadeGlow(d, packed);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            d.normals[k] = kind_ == ObjectLightKind::GlowLight
                               ? faceNormal
                               : vertexNormal(frame, faceIndex, k, faceNormal);
        }
        // Counts the corners nearer than the near distance. Three drop the face, one or two send
        // it to the clipper, and none lets it be projected directly. A corner exactly at the
        // distance counts as far enough.
        std::size_t near = 0;
        for (const std::size_t corner : d.corners) {
            near += frame.depth[corner] < worldNearDistance ? 1 : 0;
        }
        if (near == 3) {
            ++stats_.rejected;
            return;
        }
        if (near > 0) {
            submitNear(d, packed);
        } else {
            submitDirect(frame, d, packed);
        }
    }

    // A glow face dims with its average depth, to nothing at the far end of the fog.
    void fadeGlow(FaceDraw& d, const std::array<GteShortVector, 3>& packed) const noexcept {
        // fixedDepthRow leaves out the camera's translation, so it is added once for each of the
        // three corners. With rows of 900, 1000 and 1100 and a translation of 500 the sum is 4500
        // and the average depth 1500. The 64-bit sum leaves room for all six terms.
        std::int64_t sum = 3 * std::int64_t{camera_.t[2]};
        for (const GteShortVector& v : packed) {
            sum += mesh::fixedDepthRow(camera_, v);
        }
        const double fade = smoothFade(depthCueFactor(static_cast<double>(sum) / 3.0));
        // Only the face's copy of the colour is dimmed, so the next face starts again from the
        // full one. A channel of 128 at a fade of 0.5 becomes 64.
        for (std::uint8_t& channel : d.colour) {
            channel = static_cast<std::uint8_t>(std::clamp(std::round(channel * fade), 0.0, 255.0));
        }
    }

    // The stored normal of the corner, else the face's smoothed one turned to the face's side, else the
    // face's own.
    PrecisePoint vertexNormal(const MeshFrame& frame, std::size_t faceIndex, std::size_t corner,
                              const PrecisePoint& faceNormal) const noexcept {
        // An index past the placed normals, or one whose normal came out as zero, is not an error:
        // the search simply moves on to the next source.
        const std::size_t index = model_.faces[faceIndex].normalIndices[corner];
        if (index < frame.normalCount && usableNormal(frame.normals[index])) {
            return frame.normals[index];
        }
        if (faceIndex < model_.smoothNormals.size()) {
            const auto& n = model_.smoothNormals[faceIndex][corner];
            PrecisePoint smoothed = rotatedUnit(slot_.pose, n[0], n[1], n[2]);
            // Only the smoothed normal is turned round when it points away from the face normal; a
            // stored one is used as it is. A zero vector gives a dot product of 0, is not turned,
            // and then fails the usable test.
            if (dotOf(smoothed, faceNormal) < 0.0) {
                smoothed = {-smoothed.x, -smoothed.y, -smoothed.z};
            }
            if (usableNormal(smoothed)) {
                return smoothed;
            }
        }
        return faceNormal;
    }

    TexturedPacketAttributes attributesOf(const FaceDraw& d) const noexcept {
        // Packs the attributes into one word: the top byte is 0xFF, the bank sits at bit 48, the
        // blend flag at bit 32, the clut from bit 16 and the texture page at the bottom. Bank 1
        // with blending gives 0xFF010001 in the upper half. The upper fields are widened to 64
        // bits before shifting, as a shift of 32 or more on a 32-bit value is undefined.
        return (std::uint64_t{0xFF} << 56) | (std::uint64_t{bank_} << 48) |
               (std::uint64_t{d.semiTransparent ? 1u : 0u} << 32) | (std::uint64_t{d.face->clut} << 16) |
               d.face->texturePage;
    }

    // All three corners get the same face colour; differences between them come later from light
    // and fog.
    ClipVertex clipVertexOf(const FaceDraw& d, std::size_t k, const PrecisePoint& position) const noexcept {
        const auto& uv = d.face->uv[k];
        return {position.x,
                position.y,
                position.z,
                static_cast<double>(uv[0]),
                static_cast<double>(uv[1]),
                static_cast<double>(d.colour[0]),
                static_cast<double>(d.colour[1]),
                static_cast<double>(d.colour[2])};
    }

    // Handles faces that cross the near distance. It works from the packed corners, and lit
    // corners take their normals into makeLitClipVertex before the cut, whereas submitDirect
    // relights the finished packet.
    void submitNear(const FaceDraw& d, const std::array<GteShortVector, 3>& packed) {
        std::array<ClipVertex, 3> triangle{};
        for (std::size_t k = 0; k < 3; ++k) {
            if (d.lit) {
                const auto& uv = d.face->uv[k];
                // Texture coordinates go into one word with u in the low byte: u 0x10 and v 0x20
                // give 0x2010.
                triangle[k] = makeLitClipVertex(packed[k], static_cast<std::uint16_t>(uv[0] | (uv[1] << 8)),
                                                {d.colour[0], d.colour[1], d.colour[2]}, true, d.normals[k]);
            } else {
                triangle[k] = clipVertexOf(d, k, mesh::pointOf(packed[k]));
            }
        }
        // Fog is left out when the whole draw is semi-transparent, by the same rule as in
        // submitDirect.
        const bool cued = d.cued && !semiTransparent_;
        submitNearClippedTriangle(triangle, attributesOf(d), d.doubleSided, mirrored_, camera_, table_,
                                  store_.objectTriangles, stats_, identityDepth, false, cued, 0, true);
    }

    // The face's corners as the vertices' own projections gave them: false when the face is culled.
    bool takeProjectedCorners(const MeshFrame& frame, const FaceDraw& d, std::array<std::uint32_t, 3>& xy,
                              std::int32_t& depth) const noexcept {
        std::array<const TerrainVertexProjection*, 3> corners{};
        std::array<std::array<float, 2>, 3> points{};
        for (std::size_t k = 0; k < 3; ++k) {
            corners[k] = &frame.projections[d.corners[k]];
            xy[k] = corners[k]->xy;
            points[k] = {corners[k]->precise.preciseScreenX, corners[k]->precise.preciseScreenY};
        }
        // The third corner's depth stands for the whole face in the ordering table, and a depth of
        // 0 culls it.
        depth = corners[2]->otDepth;
        // A mirrored placement reverses the winding of every face, so the facing result is
        // compared with mirrored_ instead of being used directly: a triangle that tests as front
        // facing is dropped when the mesh is mirrored.
        return depth != 0 &&
               (d.doubleSided ||
                isProjectedTriangleFrontFacing(*corners[0], *corners[1], *corners[2]) != mirrored_) &&
               !arePointsOutsideGuardBand(points);
    }

    // Projects the face's corners afresh: false when the face is culled.
    bool projectCorners(const FaceDraw& d, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                        std::array<std::uint32_t, 3>& xy, std::int32_t& depth) const noexcept {
        // Only this face's projections may give its packet a precise reference.
        PGXP_GetVertexList().filledThisFrame = false;
        // The projection leaves its results behind for the next two calls to read, so no other
        // projection may come between them.
        projectTriangle(a, b, c);
        xy = projectedScreenWords();
        depth = mesh::projectedDepthBase();
        return depth != 0 &&
               (d.doubleSided || isScreenTriangleFrontFacing(xy[0], xy[1], xy[2], 3) != mirrored_) &&
               !isTriangleOutsideGuardBand(xy[0], xy[1], xy[2]);
    }

    // Emits one packet for a face with no corner too near. Culling comes before a packet is taken
    // from the store, so a face out of view uses up none.
    void submitDirect(const MeshFrame& frame, const FaceDraw& d,
                      const std::array<GteShortVector, 3>& packed) {
        // The corners are the exact world positions rather than the packed ones, so a fresh
        // projection starts from unrounded values.
        const ClipVertex a = clipVertexOf(d, 0, frame.world[d.corners[0]]);
        const ClipVertex b = clipVertexOf(d, 1, frame.world[d.corners[1]]);
        const ClipVertex c = clipVertexOf(d, 2, frame.world[d.corners[2]]);
        // The vertex projections are used only if all three corners have one; with a single one
        // absent the whole face is projected afresh. frame.projected is tested first because the
        // array is not to be relied on without it.
        const bool shared = frame.projected && frame.projections[d.corners[0]].present &&
                            frame.projections[d.corners[1]].present &&
                            frame.projections[d.corners[2]].present;
        std::array<std::uint32_t, 3> xy{};
        std::int32_t depth = 0;
        if (!(shared ? takeProjectedCorners(frame, d, xy, depth) : projectCorners(d, a, b, c, xy, depth))) {
            ++stats_.rejected;
            return;
        }
        std::array<std::int32_t, 3> factors{};
        const bool cued = d.cued && !semiTransparent_;
        if (cued) {
            // Each corner has its own fog factor from its own depth, so fog can vary across a
            // face. Negative factors are raised to 0, which cue takes as no change.
            for (std::size_t k = 0; k < 3; ++k) {
                factors[k] = std::max(depthCueFactor(static_cast<double>(
                                          mesh::fixedDepthRow(camera_, packed[k]) + camera_.t[2])),
                                      0);
            }
            // A flagged face goes only when all three corners lie beyond full fog: 4096, 4096 and
            // 4095 still draws. Faces without the flag are kept even when fully fogged, so they go
            // on covering what lies behind them.
            if (d.face->flag && std::all_of(factors.begin(), factors.end(),
                                            [](std::int32_t factor) { return factor > kFullFog; })) {
                ++stats_.rejected;
                return;
            }
        }
        // Null means the store gave no packet. The face is dropped and counted, and the rest of
        // the mesh carries on.
        GouraudTexturedTrianglePacket* packet = store_.objectTriangles.emplace();
        if (packet == nullptr) {
            ++stats_.rejected;
            return;
        }
        buildTrianglePacketFromClipVertices(*packet, a, b, c, attributesOf(d));
        // The length and code are set after the builder has run, so these values are the ones that
        // stay in the packet.
        packet->tag.length = kMeshTriangleWords;
        packet->code =
            static_cast<std::uint8_t>(kMeshTriangleCode | (d.semiTransparent ? kSemiTransparentBit : 0));
        // Light comes before fog: cue works on the colours already in the packet, and relighting
        // afterwards would lose the fog.
        if (d.lit) {
            relightTrianglePacket(*packet, packed, d.normals);
        }
        // Each screen word holds x in its low half and y in its high half: 0x00500064 gives x 100
        // and y 80.
        packet->x0 = static_cast<std::uint16_t>(xy[0]), packet->y0 = static_cast<std::uint16_t>(xy[0] >> 16);
        packet->x1 = static_cast<std::uint16_t>(xy[1]), packet->y1 = static_cast<std::uint16_t>(xy[1] >> 16);
        packet->x2 = static_cast<std::uint16_t>(xy[2]), packet->y2 = static_cast<std::uint16_t>(xy[2] >> 16);
        if (cued) {
            cue(packet->r0, packet->g0, packet->b0, factors[0]);
            cue(packet->r1, packet->g1, packet->b1, factors[1]);
            cue(packet->r2, packet->g2, packet->b2, factors[2]);
        }
        // Only faces that passed culling get here, so a culled one uses none of the three entries
        // counted for it. A face projected by projectCorners needs no copies, as its own
        // projection has just supplied its entries.
        if (shared) {
            const std::array<const TerrainVertexProjection*, 3> corners{&frame.projections[d.corners[0]],
                                                                        &frame.projections[d.corners[1]],
                                                                        &frame.projections[d.corners[2]]};
            mesh::appendCornerEntries(corners);
        }
        // Depths beyond the table are held at its last entry, so a very far face is still linked.
        // Depth 0 was culled above and does not reach this point.
        mesh::linkPacket(packet->tag, table_, std::min(depth, kOrderingTableEntries - 1), xy, stats_);
    }

    // A factor of 0 leaves the colour as it is, so the GTE is not asked.
    static void cue(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::int32_t factor) noexcept {
        if (factor > 0) {
            applyDepthCue(r, g, b, factor);
        }
    }

    const game::GmdModel& model_;
    const game::MissionObjectSlot& slot_;
    ObjectLightKind kind_;
    std::uint32_t bank_;
    const GteMatrix& camera_;
    OrderingTableSpan table_;
    WorldPacketStore& store_;
    WorldFrameStats& stats_;
    ModelColour colour_;
    bool semiTransparent_;
    // Both culling tests compare their facing result with this.
    bool mirrored_;
    // True when the model's bounds have no extent on at least one axis. Together with a face's
    // flag it makes that face double sided.
    bool flat_;
};

// A mesh's volumes: one glow for a light's glowing faces, one flame for a fire, smoke or vapour model.
// Answers whether each was taken.
struct TakenVolumes {
    // A taken glow replaces only the glowing faces, while a taken flame replaces the entire model.
    bool glow = false;
    bool flame = false;
};

TakenVolumes offerVolumes(const game::GmdModel& model, const game::MissionObjectSlot& slot,
                          ObjectLightKind kind, const CameraPose& cameraPose, WorldPacketStore& store,
                          ModelColour colour) {
    TakenVolumes taken;
    // The seed is made from the slot's own fields alone, so an object gets the same one on every
    // draw for as long as those fields stay the same.
    const std::uint32_t seed32 = (std::uint32_t{slot.definitionIndex} * 0x9E3779B1u) ^
                                 (std::uint32_t{slot.modelIndex} << 16) ^ slot.objectClass;
    const auto seed = static_cast<std::uint16_t>(seed32);
    if (kind == ObjectLightKind::GlowLight || kind == ObjectLightKind::Lamp) {
        const ObjectGlowBounds glow = collectFireGlowPoints(model, slot, kind, cameraPose);
        if (glow.valid) {
            const GlowTint tint = computeGlowTint({128, 128, 128}, {128, 128, 128});
            const double size = tint.curve[0];
            // The sprite's depth is 0.26 of its larger scaled side, but at least 8. With a size of
            // 1, half extents of 100 and 40 give a depth of 26, while 20 and 10 would give 5.2 and
            // are raised to 8.
            const PrecisePoint extents{
                glow.halfExtents.x * size, glow.halfExtents.y * size,
                std::max(8.0, size * std::max(glow.halfExtents.x, glow.halfExtents.y) * 0.26)};
            // Any other answer leaves glow false, and MeshDraw then draws the glowing faces as
            // ordinary triangles.
            taken.glow =
                drawFlameSprite(glow.centre, extents, FlameVolumeKind::Glow, tint.ratio[0], tint.ratio[1],
                                tint.ratio[2], tint.curve[1], tint.curve[2], 0.0, seed, cameraPose,
                                store.flameSprites, 1.0, nullptr, 0) == kFlameVolumeTaken;
        }
    }
    // The bounds are valid only for fire, smoke and vapour, so a glow light or lamp goes no
    // further than its glow.
    const FlameSpriteBounds flame = collectFlameSpritePoints(model, slot, kind);
    if (flame.valid) {
        PrecisePoint centre = flame.centre;
        PrecisePoint extents = flame.halfExtents;
        const FlameBasis identity;
        if (kind == ObjectLightKind::Fire) {
            const double width = std::max(1.0, extents.x);
            const double height = std::max(1.0, extents.y);
            centre.y += extents.y - height; // the base stays where it was
            // Fire is given a depth of at least 0.82 of its width, so that it does not look thin
            // from the side. Half extents of 50, 80 and 32 become 50, 80 and 41.
            extents = {width, height, std::max(1.0, std::max(extents.z, 0.82 * width))};
            taken.flame = drawFlameSprite(centre, extents, FlameVolumeKind::Fire, 1.0, 0.42, 0.08, 1.3, 1.2,
                                          0.0, seed, cameraPose, store.flameSprites, 1.0, &identity,
                                          kFlameVolumeFire) == kFlameVolumeTaken;
        } else {
            // Smoke and vapour take their tint from the object's colour, where 128 stands for 1.0
            // and 64 for 0.5; fire uses fixed tints instead. Smoke also passes the identity basis,
            // while vapour passes none.
            const bool smoke = kind == ObjectLightKind::Smoke;
            taken.flame =
                drawFlameSprite(centre, extents, smoke ? FlameVolumeKind::Smoke : FlameVolumeKind::Vapour,
                                colour[0] / 128.0, colour[1] / 128.0, colour[2] / 128.0, smoke ? 0.68 : 0.48,
                                0.0, 0.0, seed, cameraPose, store.flameSprites, 1.0,
                                smoke ? &identity : nullptr, 0) == kFlameVolumeTaken;
        }
    }
    return taken;
}

} // namespace

// Bytes 0 to 6 are the enumerator values themselves, 7 is mapped by name, and anything higher
// counts as None. A byte of 9 therefore draws as a plain lit mesh.
ObjectLightKind objectLightKindOf(std::uint8_t lightKind) noexcept {
    if (lightKind == 7) {
        return ObjectLightKind::Light;
    }
    return lightKind <= 6 ? static_cast<ObjectLightKind>(lightKind) : ObjectLightKind::None;
}

// Gives the same plane position MeshDraw uses for glow lights, as a packed vector. The vertex
// index is not checked and must lie inside the model.
GteShortVector billboardGlowVertex(const game::GmdModel& model, std::size_t vertex,
                                   const GteMatrix& placement, const CameraBasis& camera) {
    const PrecisePoint p = billboardPoint(model, vertex, placement, camera);
    return makePreciseSvector(p.x, p.y, p.z);
}

// Measures the glowing faces in two passes over the same points: the first finds the centre of
// their world box, the second the furthest reach from it along the camera's right, up and forward
// axes. Invalid for other kinds and for a model without a glowing face.
ObjectGlowBounds collectFireGlowPoints(const game::GmdModel& model, const game::MissionObjectSlot& slot,
                                       ObjectLightKind kind, const CameraPose& cameraPose) {
    if (kind != ObjectLightKind::GlowLight && kind != ObjectLightKind::Lamp) {
        return {};
    }
    const CameraBasis basis = buildLookAtBasis(cameraPose);
    PointBox box;
    forEachGlowPoint(model, slot.pose, kind, &basis, [&](const PrecisePoint& p) { box.add(p); });
    if (!box.any) {
        return {};
    }
    const PrecisePoint c = box.centre();
    double u = 0.0, v = 0.0, w = 0.0;
    forEachGlowPoint(model, slot.pose, kind, &basis, [&](const PrecisePoint& p) {
        const PrecisePoint d = minus(p, c);
        u = std::max(u, std::fabs(dotOf(basis.right, d)));
        v = std::max(v, std::fabs(dotOf(basis.up, d)));
        w = std::max(w, std::fabs(dotOf(basis.forward, d)));
    });
    // No half extent may fall below 0.3 of the largest, nor below 8. A flat glow with reaches of
    // 100, 20 and 0 comes out as 100, 30 and 30.
    const double least = std::max(0.3 * std::max({u, v, w}), kMinimumGlowExtent);
    return {c, {std::max(least, u), std::max(least, v), std::max(least, w)}, true};
}

// Works like collectFireGlowPoints but over all drawn faces, and it measures along the world axes,
// so the result does not depend on the camera.
FlameSpriteBounds collectFlameSpritePoints(const game::GmdModel& model, const game::MissionObjectSlot& slot,
                                           ObjectLightKind kind) noexcept {
    if (kind != ObjectLightKind::Smoke && kind != ObjectLightKind::Fire && kind != ObjectLightKind::Vapour) {
        return {};
    }
    PointBox box;
    // Called twice, since the centre must be known before the reach from it can be measured.
    const auto forEachPoint = [&](auto&& visit) {
        for (const game::GmdFace& face : model.faces) {
            if (!isDrawnFace(face)) {
                continue;
            }
            for (const std::uint8_t index : face.vertexIndices) {
                if (index < model.vertices.size()) {
                    visit(placedVertex(model, index, slot.pose));
                }
            }
        }
    };
    forEachPoint([&](const PrecisePoint& p) { box.add(p); });
    if (!box.any) {
        return {};
    }
    const PrecisePoint c = box.centre();
    PrecisePoint reach;
    forEachPoint([&](const PrecisePoint& p) {
        reach = {std::max(reach.x, std::fabs(p.x - c.x)), std::max(reach.y, std::fabs(p.y - c.y)),
                 std::max(reach.z, std::fabs(p.z - c.z))};
    });
    // Width and height are at least 8, and depth at least 0.4 of the larger of them: reaches of
    // 50, 80 and 5 give 50, 80 and 32.
    const double hx = std::max(kMinimumFlameExtent, reach.x);
    const double hy = std::max(kMinimumFlameExtent, reach.y);
    return {c, {hx, hy, std::max(0.4 * std::max(hx, hy), reach.z)}, true};
}

void drawObjectModel(const game::GmdModel& model, const game::MissionObjectSlot& slot, std::uint8_t lightKind,
                     std::uint32_t textureBank, const CameraPose& cameraPose, const GteMatrix& camera,
                     OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                     ModelColour colour, bool semiTransparent) {
    const ObjectLightKind kind = objectLightKindOf(lightKind);
    // The volumes must be offered before the mesh is drawn, because their answer decides which
    // faces are left for it.
    const TakenVolumes taken = offerVolumes(model, slot, kind, cameraPose, store, colour);
    if (taken.flame) {
        return; // the flame stands for the whole model
    }
    // Stays empty for other kinds. MeshDraw then gets a null basis, which it reads for glow lights
    // only.
    std::optional<CameraBasis> basis;
    if (kind == ObjectLightKind::GlowLight) {
        basis = buildLookAtBasis(cameraPose);
    }
    // Scratch space for this one draw; nothing in it is kept for the next.
    MeshFrame frame;
    MeshDraw(model, slot, kind, textureBank, camera, table, store, stats, colour, semiTransparent)
        .draw(frame, basis ? &*basis : nullptr, taken.glow);
}

// Draws a held weapon through the ordinary object path with light kind 0 and bank 0. Without a
// weapon or its model it does nothing.
void drawObjectModelDefaultPose(const HeldWeaponPose& weapon, const game::MissionObjectSlot& actorSlot,
                                const CameraPose& cameraPose, const GteMatrix& camera,
                                OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                                bool semiTransparent) {
    if (!weapon.present || weapon.weaponModel == nullptr) {
        return;
    }
    // A stand-alone slot that carries only the weapon's placement; its other fields keep their
    // defaults. The colour is therefore taken from the actor's slot, so the weapon is tinted like
    // the one holding it.
    game::MissionObjectSlot header;
    header.pose = weapon.placement;
    drawObjectModel(*weapon.weaponModel, header, 0, 0, cameraPose, camera, table, store, stats,
                    objectAmbientColour(actorSlot), semiTransparent);
}

} // namespace cx::platform
