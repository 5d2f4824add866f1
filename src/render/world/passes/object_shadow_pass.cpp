/*
 * Chooses which terrain chunks and props cast a shadow this frame and turns them into caster boxes
 * and triangles for the graphics layer. drawObjectShadows gathers candidates from the active rooms
 * and objects, scores and sorts them, then takes them in order within caster and triangle budgets.
 * Each chosen caster gets a box aligned with its own light, and its triangles are stored in camera
 * space. Everything is left in the packet store's objectShadowState, which submitObjectShadows
 * later hands over, so the choice has to run before the submission. The chosen keys stay in that
 * state and favour the same casters next frame.
 */
#include "render/world/passes/object_shadow_pass.h"

#include "core/error.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/effects/gr_object_shadows.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/culling/view_volume.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/shadow_light.h"
#include "render/world/passes/object_model_passes.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace cx::platform {
namespace {

// Chunks may take at most 4 of the 12 places, so terrain can't crowd out the props.
constexpr std::size_t kMaxCasters = 12;
constexpr std::size_t kMaxChunkCasters = 4;
// Three casters of the full 1024 triangles use up the whole frame budget of 3072.
constexpr std::size_t kMaxCasterTriangles = 1024;
constexpr std::size_t kMaxFrameCasterTriangles = 3072;
constexpr double kChunkMinimumExtent = 8.0;
constexpr double kChunkExtentRatio = 0.02;
constexpr double kPropMinimumExtent = 4.0;
constexpr double kPropExtentRatio = 0.01;
constexpr double kChunkRadiusLimit = 1024.0;
constexpr double kPropRadiusLimit = 2048.0;
constexpr double kPlayerReach = 6144.0;
// A lower score wins, so a factor below 1 favours a caster chosen last frame.
constexpr double kRepeatBonus = 0.8;
constexpr double kMinimumHalfExtent = 8.0;
// Applied to positions and lengths sent to the graphics layer, but not to the unit axes, which
// must keep length 1.
constexpr double kCameraSpaceScale = 1.0 / 128.0;
constexpr double kDegenerateLength = 0.0001;
// Prop keys are plain object indices, so this bit keeps section 5 of room 0 from sharing a key
// with object 5.
constexpr std::uint64_t kChunkKeyBit = std::uint64_t{1} << 63;

using Vec = math::PrecisePoint;

Vec minus(const Vec& a, const Vec& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(const Vec& a, const Vec& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(const Vec& a, const Vec& b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool finite(const Vec& v) noexcept {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The negated comparison also rejects a NaN length, which a plain "length <= limit" would let
// through.
Vec normalisedOrThrow(const Vec& v) {
    const double length = std::sqrt(dot(v, v));
    if (!(length > kDegenerateLength)) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Degenerate camera vector");
    }
    return {v.x / length, v.y / length, v.z / length};
}

// The shadow's reach and the padding of its box around a caster of this radius.
double casterRange(double radius) noexcept {
    // A radius of 30 gives 120 and is raised to 192, 100 gives 400, and 500 gives 2000 and is cut
    // to 1536.
    return std::clamp(4.0 * radius, 192.0, 1536.0);
}

Vec boxCentre(const game::Box16& box) noexcept {
    return {(box.minX + box.maxX) / 2.0, (box.minY + box.maxY) / 2.0, (box.minZ + box.maxZ) / 2.0};
}

game::Box16 chunkBox(const game::EmdSection& chunk) noexcept {
    return {chunk.boundsMin[0], chunk.boundsMin[1], chunk.boundsMin[2],
            chunk.boundsMax[0], chunk.boundsMax[1], chunk.boundsMax[2]};
}

game::Box16 unite(const game::Box16& a, const game::Box16& b) noexcept {
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::min(a.minZ, b.minZ),
            std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY), std::max(a.maxZ, b.maxZ)};
}

// The model's casting box: its stored bounds, else the union of an EMD model's sections, else a mesh's own.
std::optional<game::Box16> propBox(const game::MissionModelEntry& entry) noexcept {
    if (entry.hasBounds) {
        return entry.bounds;
    }
    if (const auto* emd = std::get_if<game::EmdModel>(&entry.model)) {
        // Without sections there is no first box to start the union from, so the model has no
        // casting box.
        if (emd->sections.empty()) {
            return std::nullopt;
        }
        game::Box16 box = chunkBox(emd->sections.front());
        for (const game::EmdSection& section : emd->sections) {
            box = unite(box, chunkBox(section));
        }
        return box;
    }
    if (const game::GmdModel* mesh = entry.meshModel()) {
        return game::Box16{mesh->boundsMin[0], mesh->boundsMin[1], mesh->boundsMin[2],
                           mesh->boundsMax[0], mesh->boundsMax[1], mesh->boundsMax[2]};
    }
    return std::nullopt;
}

// Calls visit(a, b, c) with the vertices of every casting triangle of the section: polygons that are not
// degenerate or repeated and whose indices lie inside the section.
template <typename Visit>
void forEachSectionTriangle(const game::EmdSection& section, Visit&& visit) {
    const std::size_t vertices = section.vertices.size();
    for (const game::EmdPolygon& polygon : section.polygons) {
        if (polygon.degenerate || polygon.duplicate) {
            continue;
        }
        // A triangle's fourth index is never looked at, so whatever it holds can't disqualify the
        // polygon.
        const std::size_t corners = polygon.isQuad ? 4 : 3;
        bool valid = true;
        for (std::size_t k = 0; k < corners; ++k) {
            valid = valid && polygon.vertexIndices[k] < vertices;
        }
        if (!valid) {
            continue;
        }
        const auto& v = section.vertices;
        const auto& i = polygon.vertexIndices;
        visit(v[i[0]], v[i[1]], v[i[2]]);
        if (polygon.isQuad) {
            // Quad corners are in strip order: the two triangles share the edge 1-2, and the order
            // 1, 3, 2 gives the second the same winding as 0, 1, 2.
            visit(v[i[1]], v[i[3]], v[i[2]]);
        }
    }
}

// The mesh counterpart, which also leaves out faces of drawKind 0. Counting and collecting both go
// through these walks, so a filter changed here changes both totals together.
template <typename Visit>
void forEachMeshTriangle(const game::GmdModel& mesh, Visit&& visit) {
    const std::size_t vertices = mesh.vertices.size();
    for (const game::GmdFace& face : mesh.faces) {
        const auto& i = face.vertexIndices;
        if (face.drawKind == 0 || face.degenerate || i[0] >= vertices || i[1] >= vertices ||
            i[2] >= vertices) {
            continue;
        }
        visit(mesh.vertices[i[0]], mesh.vertices[i[1]], mesh.vertices[i[2]]);
    }
}

std::size_t countSectionTriangles(const game::EmdSection& section) {
    std::size_t count = 0;
    forEachSectionTriangle(section, [&](const auto&, const auto&, const auto&) { ++count; });
    return count;
}

// Needs a model whenever the chunk is null. A model that is neither EMD nor a mesh counts 0, which
// later drops the candidate.
std::size_t countCasterTriangles(const ObjectShadowCandidate& candidate) {
    if (candidate.chunk != nullptr) {
        return countSectionTriangles(*candidate.chunk);
    }
    std::size_t count = 0;
    if (const auto* emd = std::get_if<game::EmdModel>(&candidate.model->model)) {
        for (const game::EmdSection& section : emd->sections) {
            count += countSectionTriangles(section);
        }
    } else if (const game::GmdModel* mesh = candidate.model->meshModel()) {
        forEachMeshTriangle(*mesh, [&](const auto&, const auto&, const auto&) { ++count; });
    }
    return count;
}

// Strict ordering for std::sort, which doesn't preserve the order of equal elements; the final key
// comparison keeps equal scores from swapping places between frames.
bool isBefore(const ObjectShadowCandidate& a, const ObjectShadowCandidate& b) noexcept {
    if (a.visible != b.visible) {
        return a.visible;
    }
    const bool propA = a.chunk == nullptr;
    const bool propB = b.chunk == nullptr;
    if (propA != propB) {
        return propA;
    }
    if (a.score != b.score) {
        return a.score < b.score;
    }
    return a.key < b.key;
}

// Projects onto the camera's right, up and forward axes without subtracting the eye: callers do
// that for positions and must not for directions.
std::array<float, 3> inCameraSpace(const Vec& v, const CameraBasis& basis, double scale) noexcept {
    return {static_cast<float>(dot(v, basis.right) * scale), static_cast<float>(dot(v, basis.up) * scale),
            static_cast<float>(dot(v, basis.forward) * scale)};
}

void copyInto(float (&out)[3], const std::array<float, 3>& in) noexcept {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// Only chunkCasters and triangles steer the choice; the other counts serve the log line.
struct FrameTally {
    std::size_t terrainCandidates = 0;
    std::size_t propCandidates = 0;
    std::size_t chunkCasters = 0;
    std::size_t propCasters = 0;
    std::size_t triangles = 0;
};

} // namespace

// Rejects boxes that are empty or too thin for their size. A box of 1000 x 600 x 12 fails with the
// chunk limits, whose floor is max(0.02 * 1000, 8) = 20, but passes with the prop limits, whose
// floor is max(0.01 * 1000, 4) = 10.
bool isUsableCasterBox(const game::Box16& box, double minimum, double ratio) noexcept {
    const std::array<double, 3> extents{double(box.maxX) - box.minX, double(box.maxY) - box.minY,
                                        double(box.maxZ) - box.minZ};
    const double largest = std::max({extents[0], extents[1], extents[2]});
    const double floor = std::max(ratio * largest, minimum);
    return std::all_of(extents.begin(), extents.end(),
                       [&](double e) { return std::isfinite(e) && e > 0.0 && e >= floor; });
}

// Encloses the placed box in a sphere around its transformed centre. Half extents of 10, 20 and 20
// under an unscaled rotation give a radius of 30. Returns nothing for a zero radius or a result
// that is not finite, so callers can divide by and compare the radius freely.
std::optional<CasterSphere> casterBoundingSphere(const game::Box16& box,
                                                 const math::GteMatrix& placement) noexcept {
    const Vec local = boxCentre(box);
    const Vec centre = math::transformPoint(local.x, local.y, local.z, placement);
    // The placed corners lie at centre +- R h for the half extents h; opposite corners are equally far, so
    // four sign patterns cover all eight.
    const Vec half{(double(box.maxX) - box.minX) / 2.0, (double(box.maxY) - box.minY) / 2.0,
                   (double(box.maxZ) - box.minZ) / 2.0};
    double radiusSquared = 0.0;
    for (int k = 0; k < 4; ++k) {
        // x keeps its sign while the bits of k flip y and z, giving one corner of each opposite
        // pair.
        const Vec h{half.x, (k & 1) != 0 ? -half.y : half.y, (k & 2) != 0 ? -half.z : half.z};
        const auto row = [&](int i) {
            // The matrix is fixed point with 4096 as 1.0. The translation is left out because only
            // the offset from the centre matters.
            return (placement.m[i][0] * h.x + placement.m[i][1] * h.y + placement.m[i][2] * h.z) / 4096.0;
        };
        const Vec offset{row(0), row(1), row(2)};
        radiusSquared = std::max(radiusSquared, dot(offset, offset));
    }
    const double radius = std::sqrt(radiusSquared);
    if (!finite(centre) || !std::isfinite(radius) || !(radius > 0.0)) {
        return std::nullopt;
    }
    return CasterSphere{centre, radius};
}

// Grows the box along its own axes, before any placement, rounding outwards so that it never ends
// up smaller than asked. Values are held to the 16-bit range: -32700 with a pad of 192 stops at
// -32768 instead of wrapping to a positive coordinate.
game::Box16 padCasterBox(const game::Box16& box, double pad) noexcept {
    const auto held = [](double v) {
        // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it
        // becomes 0 first.
        if (std::isnan(v)) {
            return std::int16_t{0};
        }
        return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    };
    return {held(std::floor(box.minX - pad)), held(std::floor(box.minY - pad)),
            held(std::floor(box.minZ - pad)), held(std::ceil(box.maxX + pad)),
            held(std::ceil(box.maxY + pad)),  held(std::ceil(box.maxZ + pad))};
}

// Appends three world-space points per casting triangle and returns the number of triangles, not
// points. The vector is not emptied here; the caller does that between casters.
std::size_t collectObjectCasterTriangles(const game::MissionModelEntry& model,
                                         const math::GteMatrix& placement,
                                         std::vector<math::PrecisePoint>& points) {
    std::size_t count = 0;
    const auto place = [&](const auto& a, const auto& b, const auto& c) {
        points.push_back(math::transformPoint(a[0], a[1], a[2], placement));
        points.push_back(math::transformPoint(b[0], b[1], b[2], placement));
        points.push_back(math::transformPoint(c[0], c[1], c[2], placement));
        ++count;
    };
    if (const auto* emd = std::get_if<game::EmdModel>(&model.model)) {
        for (const game::EmdSection& section : emd->sections) {
            forEachSectionTriangle(
                section, [&](const game::EmdVertex& a, const game::EmdVertex& b, const game::EmdVertex& c) {
                    // EMD vertices have named fields while the shared lambda indexes its
                    // arguments, as mesh vertices allow, hence the arrays.
                    place(std::array<double, 3>{double(a.x), double(a.y), double(a.z)},
                          std::array<double, 3>{double(b.x), double(b.y), double(b.z)},
                          std::array<double, 3>{double(c.x), double(c.y), double(c.z)});
                });
        }
    } else if (const game::GmdModel* mesh = model.meshModel()) {
        forEachMeshTriangle(*mesh, place);
    }
    return count;
}

// Chunk vertices are taken as world coordinates already, so unlike an object's they go through no
// placement.
std::size_t collectChunkCasterTriangles(const game::EmdSection& chunk,
                                        std::vector<math::PrecisePoint>& points) {
    std::size_t count = 0;
    forEachSectionTriangle(chunk,
                           [&](const game::EmdVertex& a, const game::EmdVertex& b, const game::EmdVertex& c) {
                               points.push_back({double(a.x), double(a.y), double(a.z)});
                               points.push_back({double(b.x), double(b.y), double(b.z)});
                               points.push_back({double(c.x), double(c.y), double(c.z)});
                               ++count;
                           });
    return count;
}

// Squared distance relative to squared size, so a large caster may be further away; lower is
// better. At distance 1000 with radius 100 the score is 1000000 / 10000 = 100, or 80 if it was
// chosen last frame. A rival of radius 200 at distance 1800 scores 81 and so doesn't displace it.
// The divisor is at least 1, which keeps tiny radii from inflating the score.
double shadowCandidateScore(const ObjectShadowCandidate& candidate,
                            std::span<const std::uint64_t> previousKeys) noexcept {
    const double score = candidate.distanceSquared / std::max(1.0, candidate.radius * candidate.radius);
    const bool repeated =
        std::find(previousKeys.begin(), previousKeys.end(), candidate.key) != previousKeys.end();
    return repeated ? score * kRepeatBonus : score;
}

// Fills the store's shadow state and draws nothing itself. The candidate, caster and vertex lists
// are only appended to, so they must be empty on entry: leftover casters would count towards the
// limit and leftover candidates would compete again. Throws InvalidArgument if a light direction
// is too short to normalise.
void drawObjectShadows(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                       std::span<const game::ObjectLightCandidate> objectCandidates,
                       const math::GteMatrix& camera, WorldPacketStore& store) {
    if (GR_ObjectShadowsEnabled == 0) {
        return;
    }
    ObjectShadowState& state = store.objectShadowState;
    const auto mission = static_cast<std::int32_t>(session.package().mission.index);

    // 1. Bookkeeping: another mission, or a guest frame that went back (a restore), forgets last frame's
    // choice.
    if (mission != state.previousMissionIndex ||
        (state.previousValid && snapshot.guestFrame < state.previousGuestFrame)) {
        // An equal frame number is not a step back, so drawing the same guest frame twice keeps
        // the favoured keys.
        state.previousCasterKeys.clear();
    }
    state.previousMissionIndex = mission;
    state.previousGuestFrame = snapshot.guestFrame;
    state.previousValid = true;
    const auto active = session.activeObjects();
    state.candidates.reserve(active.size() + 64);
    const ViewVolume view = buildViewVolume(camera, snapshot.camera.projectionDistance);
    const Vec player = snapshot.playerPosition;
    FrameTally tally;

    // A caster just outside the view can still throw its shadow into it: its padded box decides.
    const auto consider = [&](ObjectShadowCandidate candidate, bool boxOutside, const auto& paddedOutside) {
        // The padded test comes as a callable so that its cost is paid only when the plain box is
        // outside the view.
        if (boxOutside && paddedOutside()) {
            return false;
        }
        // A caster kept only for its padded box counts as not visible and sorts behind everything
        // on screen.
        candidate.visible = !boxOutside;
        const Vec offset = minus(candidate.centre, player);
        candidate.distanceSquared = dot(offset, offset);
        state.candidates.push_back(candidate);
        return true;
    };
    // Measures to the near side of the sphere: a caster of radius 500 is accepted up to 6644 from
    // the player.
    const auto nearPlayer = [&](const Vec& centre, double radius) {
        const Vec offset = minus(centre, player);
        return std::sqrt(dot(offset, offset)) <= radius + kPlayerReach;
    };

    // 2. Terrain chunks of the active rooms.
    const auto rooms = session.worldModels();
    for (const std::uint16_t room : session.activeWorldModels()) {
        if (room >= rooms.size()) {
            continue;
        }
        const auto& sections = rooms[room].model.sections;
        for (std::size_t index = 0; index < sections.size(); ++index) {
            const game::EmdSection& chunk = sections[index];
            const game::Box16 box = chunkBox(chunk);
            if (!isUsableCasterBox(box, kChunkMinimumExtent, kChunkExtentRatio)) {
                continue;
            }
            const Vec centre = boxCentre(box);
            const Vec half{(double(box.maxX) - box.minX) / 2.0, (double(box.maxY) - box.minY) / 2.0,
                           (double(box.maxZ) - box.minZ) / 2.0};
            // Half the box diagonal. The box is already in world axes, so no placement is needed
            // to find the sphere.
            const double radius = std::sqrt(dot(half, half));
            if (!(radius > 0.0) || radius > kChunkRadiusLimit || !nearPlayer(centre, radius)) {
                continue;
            }
            // Room 2, section 5 gets the key 0x8000000200000005. The chunk pointer refers into the
            // session's room models, which must stay put until the casters below are built.
            ObjectShadowCandidate candidate{.object = -1,
                                            .chunk = &chunk,
                                            .centre = centre,
                                            .radius = radius,
                                            .key = (std::uint64_t{room} << 32) | index | kChunkKeyBit};
            if (consider(candidate, isBoxOutsideView(view, box),
                         [&] { return isBoxOutsideView(view, padCasterBox(box, casterRange(radius))); })) {
                ++tally.terrainCandidates;
            }
        }
    }

    // 3. Props among the active objects.
    const auto sessionSlots = session.objectSlots();
    const auto mission32 = static_cast<std::uint32_t>(mission);
    for (const std::uint16_t object : active) {
        // The index is checked against both tables, because the live slot and the snapshot's slot
        // are both read below.
        if (object >= sessionSlots.size() || object >= snapshot.objects.size()) {
            continue;
        }
        // The live slot answers the scanner marker and keycard tests; the snapshot's slot supplies
        // the pose, so the shadow falls from where this frame shows the object.
        const game::MissionObjectSlot& live = sessionSlots[object];
        const game::MissionObjectSlot& slot = snapshot.objects[object];
        if (isHiddenScannerMarker(session, live, snapshot.guestScannerView)) {
            continue;
        }
        // What is not drawn as a model must not cast a shadow, hence the marker, undrawn model and
        // keycard tests. Other model kinds are dropped because the triangle walks handle only
        // meshes and EMD models.
        const game::MissionModelEntry* entry = session.objectModel(object);
        if (entry == nullptr || (entry->lightKind != 0 && entry->lightKind != 3) ||
            isUndrawnMissionModel(mission32, slot.objectClass, entry->name) ||
            isKeycardModel(live.objectClass, entry->name) ||
            (entry->kind() != game::MissionModelKind::Gmd && entry->kind() != game::MissionModelKind::Emd)) {
            continue;
        }
        const std::optional<game::Box16> box = propBox(*entry);
        if (!box || !isUsableCasterBox(*box, kPropMinimumExtent, kPropExtentRatio)) {
            continue;
        }
        // The prop's box is in model space, so the sphere and both view tests below need the pose.
        const std::optional<CasterSphere> sphere = casterBoundingSphere(*box, slot.pose);
        if (!sphere || sphere->radius > kPropRadiusLimit || !nearPlayer(sphere->centre, sphere->radius)) {
            continue;
        }
        ObjectShadowCandidate candidate{.object = object,
                                        .model = entry,
                                        .centre = sphere->centre,
                                        .radius = sphere->radius,
                                        .key = object};
        if (consider(candidate, isModelBoxOutsideView(view, *box, slot.pose), [&] {
                return isModelBoxOutsideView(view, padCasterBox(*box, casterRange(sphere->radius)),
                                             slot.pose);
            })) {
            ++tally.propCandidates;
        }
    }

    // 4. Order: visible first, props before chunks, then the nearest for their size, then the key.
    for (ObjectShadowCandidate& candidate : state.candidates) {
        // Scored once before sorting, so the comparison doesn't search last frame's keys each
        // time.
        candidate.score = shadowCandidateScore(candidate, state.previousCasterKeys);
    }
    std::sort(state.candidates.begin(), state.candidates.end(), isBefore);

    // 5. Casters.
    std::optional<CameraBasis> basis;
    std::array<std::uint64_t, kMaxCasters> chosenKeys{};
    std::size_t chosenCount = 0;
    const Vec eye = snapshot.camera.eye;
    for (const ObjectShadowCandidate& candidate : state.candidates) {
        if (state.casters.size() >= kMaxCasters) {
            break;
        }
        const bool chunk = candidate.chunk != nullptr;
        // Skips instead of stopping, because props outside the view sort after the visible chunks
        // and may still take a place.
        if (chunk && tally.chunkCasters >= kMaxChunkCasters) {
            continue;
        }
        const std::size_t triangles = countCasterTriangles(candidate);
        // A caster that doesn't fit is passed over and the search goes on: with 2900 triangles
        // used, one of 300 is skipped but a later one of 150 still fits.
        if (triangles == 0 || triangles > kMaxCasterTriangles ||
            tally.triangles + triangles > kMaxFrameCasterTriangles) {
            continue;
        }
        state.worldPoints.clear();
        const std::size_t collected =
            chunk ? collectChunkCasterTriangles(*candidate.chunk, state.worldPoints)
                  : collectObjectCasterTriangles(*candidate.model, snapshot.objects[candidate.object].pose,
                                                 state.worldPoints);
        // The count made for the budget also sizes the caster's point range below, so the two
        // walks have to agree exactly.
        if (collected != triangles || state.worldPoints.size() != 3 * triangles) {
            continue;
        }

        // The light is worked out at each caster's own centre, so neighbouring casters can throw
        // their shadows in different directions.
        game::ShadowLightDirection light;
        if (finite(candidate.centre) && std::isfinite(candidate.radius) && candidate.radius > 0.0) {
            const game::NativeLightSet lights =
                game::buildNativeLightSet(objectCandidates, {}, candidate.centre, {}, snapshot.guestFrame);
            light = game::computeShadowLightDirection(lights, candidate.centre, {0.0, 1.0, 0.0});
        }
        const Vec w = normalisedOrThrow(light.direction);
        // The helper axis must not be nearly parallel to w, or the cross product shrinks towards
        // zero and normalising it throws. Below 0.92 the product with z is at least about 0.39
        // long; above it, x is far enough from w.
        const Vec axis = std::abs(w.z) < 0.92 ? Vec{0.0, 0.0, 1.0} : Vec{1.0, 0.0, 0.0};
        const Vec u = normalisedOrThrow(cross(axis, w));
        const Vec v = normalisedOrThrow(cross(w, u));

        const double margin = std::max(4.0, 0.06 * candidate.radius);
        // Half sizes of a box centred on the caster, along u, v and the light direction w. Taking
        // the largest absolute offset keeps it symmetric, so each point fits on either side.
        std::array<double, 3> half{};
        for (const Vec& p : state.worldPoints) {
            const Vec offset = minus(p, candidate.centre);
            half[0] = std::max(half[0], std::abs(dot(offset, u)));
            half[1] = std::max(half[1], std::abs(dot(offset, v)));
            half[2] = std::max(half[2], std::abs(dot(offset, w)));
        }
        // Built for the first accepted caster and reused, so a frame without casters never needs
        // it.
        if (!basis) {
            basis = buildLookAtBasis(snapshot.camera);
        }

        GR_ShadowCaster caster{};
        // Counted in points, not floats, and read before this caster's vertices are appended, so
        // that it marks where they begin.
        caster.firstPoint = static_cast<std::int32_t>(state.casterVertices.size() / 3);
        caster.pointCount = static_cast<std::int32_t>(3 * triangles);
        // The centre is taken relative to the eye; the axes below are directions and are only
        // rotated.
        copyInto(caster.centre, inCameraSpace(minus(candidate.centre, eye), *basis, kCameraSpaceScale));
        copyInto(caster.axisU, inCameraSpace(u, *basis, 1.0));
        copyInto(caster.axisV, inCameraSpace(v, *basis, 1.0));
        copyInto(caster.axisW, inCameraSpace(w, *basis, 1.0));
        for (std::size_t k = 0; k < 3; ++k) {
            // The margin goes on before the minimum: a half size of 1 with a margin of 4 makes 5,
            // is raised to 8 and is stored as 8 / 128 = 0.0625.
            caster.halfExtent[k] =
                static_cast<float>(std::max(half[k] + margin, kMinimumHalfExtent) * kCameraSpaceScale);
        }
        caster.range = static_cast<float>(casterRange(candidate.radius) * kCameraSpaceScale);
        // Keeps faint lights noticeable and strong ones moderate: 0.1 gives 0.135 and is raised to
        // 0.24, 0.3 gives 0.405, and 0.5 gives 0.675 and is cut to 0.5.
        caster.strength = static_cast<float>(std::clamp(1.35 * light.strength, 0.24, 0.5));
        for (const Vec& p : state.worldPoints) {
            const std::array<float, 3> corner = inCameraSpace(minus(p, eye), *basis, kCameraSpaceScale);
            state.casterVertices.insert(state.casterVertices.end(), corner.begin(), corner.end());
        }
        state.casters.push_back(caster);
        // Stays within the array because each key goes with one pushed caster and the loop stops
        // at kMaxCasters.
        chosenKeys[chosenCount++] = candidate.key;
        tally.triangles += triangles;
        ++(chunk ? tally.chunkCasters : tally.propCasters);
    }

    // 6. The chosen keys steady the next frame's choice; the choice is logged once per room.
    state.previousCasterKeys.assign(chosenKeys.begin(),
                                    chosenKeys.begin() + static_cast<std::ptrdiff_t>(chosenCount));
    const std::uint16_t room = session.currentRoom();
    // Only the last logged room is remembered, so coming back to an earlier room logs again.
    if (std::int32_t{room} != state.lastLoggedRoom) {
        state.lastLoggedRoom = room;
        Hal_Log_Info("Object shadows: room=%u candidates=%zu terrain=%zu props=%zu submitted=%zu terrain=%zu "
                     "props=%zu triangles=%zu\n",
                     unsigned{room}, state.candidates.size(), tally.terrainCandidates, tally.propCandidates,
                     state.casters.size(), tally.chunkCasters, tally.propCasters, tally.triangles);
    }
}

// Hands over what drawObjectShadows left in the store, with the vertex total in points of three
// floats to match each caster's firstPoint and pointCount. The lists must not change between the
// two calls, or those ranges no longer fit the vertices.
void submitObjectShadows(const WorldPacketStore& store, std::int32_t projectionDistance) {
    const ObjectShadowState& state = store.objectShadowState;
    GR_DrawObjectShadows(state.casterVertices.data(), static_cast<int>(state.casterVertices.size() / 3),
                         state.casters.data(), static_cast<int>(state.casters.size()),
                         static_cast<float>(projectionDistance));
}

} // namespace cx::platform
