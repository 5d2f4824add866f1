#include "render/models/effects/actor_ground_shadow.h"

#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packets.h"
#include "render/models/effects/actor_shadow_cache.h"
#include "render/models/effects/short_vector_range.h"
#include "render/models/mesh/mesh_projection.h"
#include "render/world/camera/view_depth.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/shadow_light.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace cx::platform {

namespace {

using math::PrecisePoint;

constexpr std::uint8_t kShadowTriangleCode = 0x22; // flat triangle, semi-transparent
constexpr std::uint8_t kFlatTriangleWords = 4;
constexpr std::int32_t kLastShadowBucket = kOrderingTableEntries - 1;
constexpr double kShortestShadowVector = 1e-6;

double dotOf(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

PrecisePoint blendOf(const PrecisePoint& a, const PrecisePoint& b, double t) noexcept {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The unit vector, or nothing when it is not finite or (nearly) zero.
std::optional<PrecisePoint> unitOf(const PrecisePoint& v) noexcept {
    const double length = std::sqrt(dotOf(v, v));
    if (!std::isfinite(length) || !(length > kShortestShadowVector)) {
        return std::nullopt;
    }
    return PrecisePoint{v.x / length, v.y / length, v.z / length};
}

// Samples the floor under the actor and follows it with the record's track; with a valid track the light at
// the body's mid-height is smoothed into the record.
void sampleGroundAndLight(const ShadowFloor& ground, ActorShadowRecord& record, const PrecisePoint& position,
                          double middleY, std::uint64_t guestFrame) {
    const game::FloorHit floor = ground.findFloor(position.x, position.z, position.y);
    ShadowGroundSample sample;
    sample.hit =
        floor.room < ground.roomCount() && std::fabs(floor.height - position.y) <= kShadowGroundReach;
    sample.point = {position.x, floor.height, position.z};
    sample.normal = {floor.normal.x, floor.normal.y, floor.normal.z};
    // Y grows downwards: the tracked normal points into the ground.
    if (sample.normal.y < 0.0) {
        sample.normal = {-sample.normal.x, -sample.normal.y, -sample.normal.z};
    }
    sample.kind = 0;
    trackShadowGroundPlane(record.ground, sample, guestFrame);
    if (!record.ground.valid) {
        return;
    }
    const game::ShadowLightDirection light = game::computeShadowLightDirection(
        game::gPlayerLightSet, {position.x, middleY, position.z}, record.ground.current.normal);
    record.light = game::smoothShadowLightDirection(record.light, light, guestFrame);
}

// Links one projected shadow triangle, given its screen words and SZ3 / 4, unless its depth is 0, a corner is
// off the usable screen or its doubled area is (nearly) none. With `corners` (the corners projected once
// for the whole shadow) their precise entries are appended again for the packet to refer to; without, the
// projection just made left them.
void linkShadowTriangle(const std::array<std::uint32_t, 3>& xy, std::int32_t depth,
                        const std::array<const TerrainVertexProjection*, 3>* corners,
                        const ShadowEmission& emission) {
    if (depth == 0 || !isShadowScreenPointUsable(xy[0]) || !isShadowScreenPointUsable(xy[1]) ||
        !isShadowScreenPointUsable(xy[2])) {
        ++emission.stats.rejected;
        return;
    }
    const auto half = [](std::uint32_t word, int shift) {
        return Hal_HalfToFloat(static_cast<std::uint16_t>(word >> shift));
    };
    const float ax = half(xy[0], 0), ay = half(xy[0], 16);
    const float area =
        (half(xy[1], 0) - ax) * (half(xy[2], 16) - ay) - (half(xy[2], 0) - ax) * (half(xy[1], 16) - ay);
    if (!std::isfinite(area) || std::fabs(area) < kShadowMinimumDoubledArea) {
        ++emission.stats.rejected;
        return;
    }
    FlatTrianglePacket* packet = emission.store.dynamicActorShadows.emplace();
    if (packet == nullptr) {
        ++emission.stats.rejected; // the budget is spent; the buffer has said so once
        return;
    }
    packet->tag.length = kFlatTriangleWords;
    packet->code = kShadowTriangleCode;
    packet->r0 = packet->g0 = packet->b0 = emission.grey;
    setTriangleScreenWords(*packet, xy);
    if (corners != nullptr) {
        mesh::appendCornerEntries(*corners);
    }
    mesh::linkPacket(packet->tag, emission.table, std::min(depth, kLastShadowBucket), xy, emission.stats);
}

// Projects every usable shadow vertex once, when the precise list has room for them and for three entries a
// triangle: a vertex is a corner of several triangles, and its projection is the costly part of each. A
// vertex that is not usable, beyond the GTE's range or nearer than the near distance is left without one.
bool projectShadowVertices(const std::vector<ShadowGroundSample>& shadow, std::uint64_t triangles,
                           const math::GteMatrix& camera, ModelScratch& scratch) {
    scratch.vertexDepths.resize(shadow.size());
    scratch.vertexProjections.resize(shadow.size());
    scratch.shadowPoints.resize(shadow.size());
    const ViewDepthRow depthOf = viewDepthRow(camera);
    for (std::size_t i = 0; i < shadow.size(); ++i) {
        const ShadowGroundSample& entry = shadow[i];
        const bool usable = entry.hit && fitsGteShortVector(entry.point);
        scratch.shadowPoints[i] = usable ? entry.point : PrecisePoint{};
        // NaN would pass projectSharedVertices' near test; -1 is always near.
        const double depth = usable ? depthOf(entry.point.x, entry.point.y, entry.point.z) : -1.0;
        scratch.vertexDepths[i] = std::isfinite(depth) ? depth : -1.0;
    }
    return mesh::projectSharedVertices(scratch.shadowPoints, scratch.vertexDepths, triangles, 3,
                                       scratch.vertexProjections);
}

} // namespace

std::uint8_t shadowGrey(double strength) noexcept {
    const double grey = std::clamp(strength * 58.0 + 18.0, 20.0, 44.0);
    // A NaN strength is clamped to nothing: it takes the default light's grey.
    if (!std::isfinite(grey)) {
        return shadowGrey(game::kDefaultShadowStrength);
    }
    return static_cast<std::uint8_t>(std::lround(grey));
}

bool isShadowScreenPointUsable(std::uint32_t xy) noexcept {
    // On the half's magnitude bits: 8192 is 0x7000, and every larger magnitude, infinity and NaN lie above
    // it.
    constexpr std::uint32_t kMagnitude = 0x7FFF;
    constexpr std::uint32_t kBound = 0x7000;
    static_assert(kShadowScreenBound == 8192.0);
    return (xy & kMagnitude) <= kBound && ((xy >> 16) & kMagnitude) <= kBound;
}

void buildActorShadowMesh(const game::HmdModel& model, std::span<const PrecisePoint> bodyVertices,
                          const HeldWeaponPose* weapon, WorldPacketStore& store) {
    ModelScratch& scratch = store.modelScratch;
    scratch.casterVertices.clear();
    scratch.casterTriangles.clear();
    if (bodyVertices.size() != model.vertices.size()) {
        return;
    }
    const game::GmdModel* mesh = weapon != nullptr && weapon->present ? weapon->weaponModel : nullptr;
    scratch.casterVertices.reserve(bodyVertices.size() + (mesh != nullptr ? mesh->vertices.size() : 0));
    scratch.casterTriangles.reserve(model.faces.size() + (mesh != nullptr ? mesh->faces.size() : 0));
    scratch.casterVertices.insert(scratch.casterVertices.end(), bodyVertices.begin(), bodyVertices.end());
    for (const game::HmdFace& face : model.faces) {
        scratch.casterTriangles.push_back(
            {face.vertexIndices[0], face.vertexIndices[1], face.vertexIndices[2]});
    }
    if (mesh == nullptr) {
        return;
    }
    const std::uint64_t base = bodyVertices.size();
    for (const auto& v : mesh->vertices) {
        scratch.casterVertices.push_back(math::transformPoint(v[0], v[1], v[2], weapon->placement));
    }
    const std::size_t count = mesh->vertices.size();
    for (const game::GmdFace& face : mesh->faces) {
        const auto& i = face.vertexIndices;
        if (face.drawKind == 0 || face.degenerate || i[0] >= count || i[1] >= count || i[2] >= count) {
            continue;
        }
        scratch.casterTriangles.push_back({base + i[0], base + i[1], base + i[2]});
    }
}

void emitShadowTriangle(const std::array<PrecisePoint, 3>& points, const ShadowEmission& emission) {
    for (const PrecisePoint& p : points) {
        if (!fitsGteShortVector(p) || !(viewDepth(emission.camera, p.x, p.y, p.z) >= worldNearDistance)) {
            ++emission.stats.rejected;
            return;
        }
    }
    // Records each corner's exact value beside its integers and loads both, so that RTPT projects the
    // corners themselves and leaves their precise entries for the packet.
    projectTriangle(ClipVertex{.x = points[0].x, .y = points[0].y, .z = points[0].z},
                    ClipVertex{.x = points[1].x, .y = points[1].y, .z = points[1].z},
                    ClipVertex{.x = points[2].x, .y = points[2].y, .z = points[2].z});
    linkShadowTriangle(projectedScreenWords(), mesh::projectedDepthBase(), nullptr, emission);
}

game::FloorHit SessionShadowFloor::findFloor(double x, double z, double reference) const {
    return session_.findFloor(x, z, reference);
}

std::size_t SessionShadowFloor::roomCount() const {
    return session_.worldModels().size();
}

void drawActorGroundShadow(const ShadowFloor& floor, const game::HmdModel& model,
                           const math::GteMatrix& actorPlacement,
                           std::span<const PrecisePoint> casterVertices,
                           std::span<const std::array<std::uint64_t, 3>> casterTriangles,
                           const game::GmdModel* weaponMesh, const PrecisePoint& actorPosition,
                           std::uint64_t actorKey, std::uint64_t guestFrame, double alpha,
                           ActorShadowCache& cache, const math::GteMatrix& camera,
                           std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                           WorldFrameStats& stats) {
    if (casterVertices.size() < model.vertices.size() || casterTriangles.empty()) {
        return;
    }
    // The body's height span, over the vertices its triangles use.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (const game::HmdFace& face : model.faces) {
        for (const std::uint16_t index : face.vertexIndices) {
            if (index < casterVertices.size()) {
                lowest = std::min(lowest, casterVertices[index].y);
                highest = std::max(highest, casterVertices[index].y);
            }
        }
    }
    if (!std::isfinite(lowest) || !std::isfinite(highest)) {
        return;
    }
    const double originY = math::transformPoint(0.0, 0.0, 0.0, actorPlacement).y;

    ActorShadowRecord& record = cache.acquire(actorKey, guestFrame, &model, weaponMesh, casterVertices.size(),
                                              3 * std::uint64_t{casterTriangles.size()});
    if (!(record.ground.valid && record.ground.key == guestFrame)) {
        sampleGroundAndLight(floor, record, actorPosition,
                             (lowest + highest) * 0.5 - originY + actorPosition.y, guestFrame);
    }
    assert(cache.isCurrent(record));
    if (!record.ground.valid) {
        return;
    }

    // The plane drawn: previous toward current by the frame's place between guest steps.
    const double t = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    const ShadowGroundTrack& ground = record.ground;
    PrecisePoint current = ground.current.normal;
    if (dotOf(ground.previous.normal, current) < 0.0) {
        current = {-current.x, -current.y, -current.z};
    }
    const std::optional<PrecisePoint> normal = unitOf(blendOf(ground.previous.normal, current, t));
    if (!normal) {
        return;
    }
    const PrecisePoint planePoint = blendOf(ground.previous.point, ground.current.point, t);

    PrecisePoint lightDirection = game::kDefaultShadowLightDirection;
    double strength = game::kDefaultShadowStrength;
    if (record.light && std::isfinite(alpha)) {
        const game::ShadowLightState& light = *record.light;
        if (const std::optional<PrecisePoint> blended =
                unitOf(blendOf(light.previous.direction, light.current.direction, t))) {
            lightDirection = *blended;
            strength = light.previous.strength + (light.current.strength - light.previous.strength) * t;
        }
    }

    std::vector<ShadowGroundSample>& shadow = store.modelScratch.shadowVertices;
    shadow.clear();
    shadow.reserve(casterVertices.size());
    for (const PrecisePoint& caster : casterVertices) {
        ShadowGroundSample& entry = shadow.emplace_back();
        if (const std::optional<game::ShadowPointProjection> projected =
                game::projectShadowPoint(caster, planePoint, *normal, lightDirection)) {
            entry.point = projected->point;
            entry.normal = *normal;
            entry.hit = true;
        }
    }

    const ShadowEmission emission{
        .camera = camera, .store = store, .grey = shadowGrey(strength), .table = table, .stats = stats};
    ModelScratch& scratch = store.modelScratch;
    const bool shared = projectShadowVertices(shadow, casterTriangles.size(), camera, scratch);
    for (const std::array<std::uint64_t, 3>& triangle : casterTriangles) {
        if (triangle[0] >= shadow.size() || triangle[1] >= shadow.size() || triangle[2] >= shadow.size()) {
            continue;
        }
        const ShadowGroundSample& a = shadow[triangle[0]];
        const ShadowGroundSample& b = shadow[triangle[1]];
        const ShadowGroundSample& c = shadow[triangle[2]];
        if (!a.hit || !b.hit || !c.hit) {
            continue;
        }
        if (!shared) {
            emitShadowTriangle({a.point, b.point, c.point}, emission);
            continue;
        }
        // A corner projected alone gives the screen word, depth and precise entry it gives as the corner of a
        // triangle; one without a projection is near or out of range, which drops the triangle.
        const std::array<const TerrainVertexProjection*, 3> corners{&scratch.vertexProjections[triangle[0]],
                                                                    &scratch.vertexProjections[triangle[1]],
                                                                    &scratch.vertexProjections[triangle[2]]};
        if (!corners[0]->present || !corners[1]->present || !corners[2]->present) {
            ++stats.rejected;
            continue;
        }
        linkShadowTriangle({corners[0]->xy, corners[1]->xy, corners[2]->xy}, corners[2]->otDepth, &corners,
                           emission);
    }
}

} // namespace cx::platform
