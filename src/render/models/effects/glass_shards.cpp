/*
 * Turns glass objects that have just become hidden into flying triangles, ages these in guest
 * ticks and draws them. update compares each object with the hidden bit and key remembered from
 * the last call, shatterObject cuts the mesh's faces into world-space triangles, and spawnShard
 * gives each its motion from a seed. A shard stores only its starting state and its age, so
 * drawGlassShards works out the place and rotation afresh for every frame. After a restore
 * resetTracking has to run before update, or objects hidden by the restored state would look newly
 * hidden.
 */
#include "render/models/effects/glass_shards.h"

#include "formats/gmd_model.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/render/parse/packets.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/clip_vertex.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/packet_buffer.h"
#include "render/world/submit/world_frame_stats.h"

#include <algorithm>
#include <cmath>

namespace cx::platform {

namespace {

using math::PrecisePoint;
using Vertex = GlassShard::Vertex;

constexpr std::uint32_t kFaceSeedFactor = 73244475;
constexpr std::uint32_t kSubTriangleSeedFactor = 0x85EBCA6B;
constexpr std::uint32_t kSeedMix = 0x9E3779B9;
constexpr double kShortestShardVector = 1e-4;
constexpr double kFallPerTickSquared = 11.0; // world units per tick squared, along +y (down)
constexpr game::VertexColour kShardBase{128, 128, 128};

// The shard's random stream: the linear congruential step, each draw 16 bits of the new state as 0..1.
class ShardRandom {
public:
    explicit ShardRandom(std::uint32_t seed)
        : state_(seed) {}

    double next() noexcept {
        // The unsigned wrap at 32 bits is the generator's modulus, so equal seeds give equal
        // streams on every platform.
        state_ = state_ * 1664525u + 1013904223u;
        // Bits 8 to 23 of the state. Dividing by 65535 makes both 0 and 1 reachable, so the ranges
        // built from a draw include their upper ends.
        return static_cast<double>((state_ >> 8) & 0xFFFFu) / 65535.0;
    }

private:
    std::uint32_t state_;
};

PrecisePoint shardMinus(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

PrecisePoint shardCross(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double shardDot(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The unit vector, or `fallback` when it is (nearly) zero or not finite.
PrecisePoint unitOr(const PrecisePoint& v, const PrecisePoint& fallback) noexcept {
    const double length = std::sqrt(shardDot(v, v));
    if (!(std::isfinite(length) && length > kShortestShardVector)) {
        return fallback;
    }
    return {v.x / length, v.y / length, v.z / length};
}

PrecisePoint positionOf(const Vertex& v) noexcept {
    return {v.x, v.y, v.z};
}

// The texture coordinates are halved along with the position, so the pieces of a split face
// together show the same picture as the whole face.
Vertex midpoint(const Vertex& a, const Vertex& b) noexcept {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, (a.u + b.u) / 2, (a.v + b.v) / 2};
}

// The index checks keep shatterObject from reading past the mesh's vertices. It uses this same
// test for counting and for spawning, so the two agree on which faces exist.
bool isDrawableFace(const game::GmdFace& face, std::size_t vertexCount) noexcept {
    const auto& i = face.vertexIndices;
    return face.drawKind != 0 && !face.degenerate && i[0] < vertexCount && i[1] < vertexCount &&
           i[2] < vertexCount;
}

} // namespace

std::uint64_t glassIdentityKey(const game::MissionObjectSlot& slot) noexcept {
    // Class 2, authored object 5 and model 7 give 0x200050007.
    return (std::uint64_t{slot.objectClass} << 32) | (std::uint64_t{slot.definitionIndex} << 16) |
           slot.modelIndex;
}

void describeGlassObjects(const game::GameplaySession& session, std::vector<GlassObjectState>& out) {
    const std::span<const game::MissionObjectSlot> slots = session.objectSlots();
    out.resize(slots.size());
    for (std::size_t j = 0; j < slots.size(); ++j) {
        GlassObjectState& state = out[j];
        state.key = glassIdentityKey(slots[j]);
        state.hidden = session.isObjectHidden(j);
        state.glass = slots[j].hitPointsKind == kGlassObjectKind;
        // Only a hidden glass object can shatter: the zone of the others is not looked up.
        state.zone = state.glass && state.hidden ? session.objectZone(j) : 0;
    }
}

GlassShardSystem::GlassShardSystem() {
    shards_.reserve(kCapacity);
}

void GlassShardSystem::resetTracking(std::span<const GlassObjectState> objects) {
    shards_.clear();
    // hidden_ and keys_ run parallel, both indexed by object, and must be resized together.
    hidden_.resize(objects.size());
    keys_.resize(objects.size());
    for (std::size_t j = 0; j < objects.size(); ++j) {
        hidden_[j] = objects[j].hidden ? 1 : 0;
        keys_[j] = objects[j].key;
    }
}

void GlassShardSystem::resetTracking(const game::GameplaySession& session) {
    describeGlassObjects(session, described_);
    resetTracking(described_);
}

void GlassShardSystem::update(const GlassScene& scene) {
    const std::size_t count = scene.objects.size();
    if (hidden_.size() != count) {
        // Objects new to the tracking start as they are now, as after resetTracking.
        const std::size_t known = std::min(hidden_.size(), count);
        // A shorter list just cuts the tail off. Growing from 10 to 12 objects fills entries 10
        // and 11 from the scene, so one that arrives hidden does not shatter.
        hidden_.resize(count);
        keys_.resize(count);
        for (std::size_t j = known; j < count; ++j) {
            hidden_[j] = scene.objects[j].hidden ? 1 : 0;
            keys_[j] = scene.objects[j].key;
        }
    }
    // Objects past the end of the placement table are not looked at and keep their remembered bit,
    // so a pane hidden meanwhile can still shatter once it has a placement.
    const std::size_t shared = std::min(count, scene.placed.size());
    for (std::size_t j = 0; j < shared; ++j) {
        const GlassObjectState& object = scene.objects[j];
        if (object.key != keys_[j]) {
            // Another object took the slot.
            keys_[j] = object.key;
        } else if (object.hidden && hidden_[j] == 0 && !scene.suppressed && object.glass) {
            shatterObject(scene, j);
        }
        // Recorded on every path, also when suppressed or when the slot changed hands: a pane
        // hidden under suppression does not shatter later when the flag falls, and one hidden for
        // many frames shatters once.
        hidden_[j] = object.hidden ? 1 : 0;
    }
}

void GlassShardSystem::update(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                              bool noShatter) {
    // The scene below only views described_, so it must be filled first and stay untouched until
    // the inner update returns.
    describeGlassObjects(session, described_);
    update(GlassScene{.objects = described_,
                      .models = session.modelEntries(),
                      .placed = snapshot.objects,
                      .eye = snapshot.camera.eye,
                      .suppressed = noShatter && session.frameImported()});
}

void GlassShardSystem::shatterObject(const GlassScene& scene, std::size_t object) {
    if (object >= scene.placed.size() || object >= scene.objects.size()) {
        return;
    }
    // Model and pose come from the placement table, while the hidden bit and zone come from the
    // scene's object list; the two share the object index.
    const game::MissionObjectSlot& slot = scene.placed[object];
    if (slot.modelIndex >= scene.models.size()) {
        return;
    }
    const game::GmdModel* mesh = scene.models[slot.modelIndex].meshModel();
    if (mesh == nullptr) {
        return; // EMD, HMD and SPFX models never shatter
    }
    const std::size_t vertexCount = mesh->vertices.size();
    // Counted before anything spawns, because the choice to split depends on the whole mesh.
    const auto drawable = static_cast<std::size_t>(
        std::count_if(mesh->faces.begin(), mesh->faces.end(), [vertexCount](const game::GmdFace& face) {
            return isDrawableFace(face, vertexCount);
        }));
    // The limits fit together: 20 faces in four pieces make exactly the 80 shards allowed, so a
    // split mesh is not cut short. With 21 faces each stays whole and makes 21 shards; past 80
    // drawable faces the rest spawn nothing.
    const bool split = drawable <= kSplitFaceLimit;
    const std::uint8_t zone = scene.objects[object].zone;
    std::size_t spawned = 0;
    for (std::size_t f = 0; f < mesh->faces.size() && spawned < kShardsPerObject; ++f) {
        const game::GmdFace& face = mesh->faces[f];
        if (!isDrawableFace(face, vertexCount)) {
            continue;
        }
        std::array<Vertex, 3> corner;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& v = mesh->vertices[face.vertexIndices[k]];
            // Corners are moved to world space now, so the shards fly on independently of what
            // later happens to the object or its slot.
            const PrecisePoint p = math::transformPoint(v[0], v[1], v[2], slot.pose);
            corner[k] = {p.x, p.y, p.z, static_cast<double>(face.uv[k][0]),
                         static_cast<double>(face.uv[k][1])};
        }
        // Uses the face's index in the mesh, not the count of shards so far, so a skipped face
        // does not shift the seeds of those after it. The multiplication wraps at 32 bits by
        // intent of the unsigned type.
        const std::uint32_t base =
            (static_cast<std::uint32_t>(object) << 16) ^ (static_cast<std::uint32_t>(f) * kFaceSeedFactor);
        if (!split) {
            spawnShard(corner, face, zone, scene.eye, base ^ kSeedMix);
            ++spawned;
            continue;
        }
        const Vertex& a = corner[0];
        const Vertex& b = corner[1];
        const Vertex& c = corner[2];
        const Vertex ab = midpoint(a, b);
        const Vertex bc = midpoint(b, c);
        const Vertex ca = midpoint(c, a);
        // Three corner pieces and the middle one, each a quarter of the area and wound like the
        // whole face.
        const std::array<std::array<Vertex, 3>, 4> pieces{
            {{a, ab, ca}, {ab, b, bc}, {ca, bc, c}, {ab, bc, ca}}};
        for (std::uint32_t k = 0; k < pieces.size() && spawned < kShardsPerObject; ++k) {
            spawnShard(pieces[k], face, zone, scene.eye, base ^ (k * kSubTriangleSeedFactor) ^ kSeedMix);
            ++spawned;
        }
    }
}

void GlassShardSystem::spawnShard(const std::array<Vertex, 3>& triangle, const game::GmdFace& face,
                                  std::uint8_t zone, const PrecisePoint& reference, std::uint32_t seed) {
    // Shards are appended at the back and removed without reordering, so the first is the oldest.
    // Making room before the append keeps the vector within its reserved storage.
    if (shards_.size() >= kCapacity) {
        shards_.erase(shards_.begin());
    }
    const PrecisePoint a = positionOf(triangle[0]);
    const PrecisePoint b = positionOf(triangle[1]);
    const PrecisePoint c = positionOf(triangle[2]);
    // A triangle with almost no area has no usable normal and takes +z.
    PrecisePoint normal = unitOr(shardCross(shardMinus(b, a), shardMinus(c, a)), {0.0, 0.0, 1.0});
    const PrecisePoint centre{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0};
    // Away from the glass on the camera's side.
    if (shardDot(shardMinus(reference, centre), normal) < 0.0) {
        normal = {-normal.x, -normal.y, -normal.z};
    }
    ShardRandom random(seed);
    // The order of the draws is part of the result: speed, three for the axis, three for the
    // velocity, spin, lifetime. Adding or moving one changes the flight of every shard made from
    // the same seed. The speed runs from 42 to 100 units per tick.
    const double speed = 42.0 + 58.0 * random.next();
    const double ax = 2.0 * random.next() - 1.0;
    const double ay = 2.0 * random.next() - 1.0;
    const double az = 2.0 * random.next() - 1.0;
    const PrecisePoint axis = unitOr({ax, ay, az}, {0.0, 1.0, 0.0});
    GlassShard& shard = shards_.emplace_back();
    shard.vertices = triangle;
    shard.centre = {centre.x, centre.y, centre.z};
    shard.velocity[0] = (2.0 * random.next() - 1.0) * 30.0 + speed * normal.x;
    // Up is negative y, so each shard gets an extra upward kick of 28 to 62. With a level normal
    // and a draw of 0.5 it starts at -45, which a fall of 11 per tick cancels after about four
    // ticks.
    shard.velocity[1] = speed * normal.y - (28.0 + 34.0 * random.next());
    shard.velocity[2] = (2.0 * random.next() - 1.0) * 30.0 + speed * normal.z;
    shard.spinAxis = {axis.x, axis.y, axis.z};
    // Radians per tick, up to 0.34 (about 19 degrees) either way.
    shard.spinSpeed = (2.0 * random.next() - 1.0) * 0.34;
    // The cast truncates, so lifetimes are 24 to 33, and 34 only when the draw is exactly 1.
    shard.lifetime = static_cast<std::uint16_t>(24.0 + 10.0 * random.next());
    shard.texturePage = face.texturePage;
    shard.clut = face.clut;
    shard.zone = zone;
    shard.active = 1;
    shard.age = 0;
}

void GlassShardSystem::age(std::uint32_t steps) noexcept {
    if (steps == 0) {
        return;
    }
    for (GlassShard& shard : shards_) {
        // Added in 64 bits and capped before narrowing. Age 10 plus 65530 steps would otherwise
        // wrap to 4, below every lifetime, and the shard would live on.
        shard.age =
            static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{shard.age} + steps, 0xFFFF));
    }
    std::erase_if(shards_, [](const GlassShard& shard) { return shard.age >= shard.lifetime; });
}

void drawGlassShards(std::span<const GlassShard> shards, double alpha, const math::GteMatrix& camera,
                     std::span<PacketTag, kOrderingTableEntries> table,
                     PacketBuffer<GouraudTexturedTrianglePacket>& buffer, WorldFrameStats& stats) {
    // clamp would let NaN through, so a factor that is not finite counts as the end of the tick.
    const double t = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    for (const GlassShard& shard : shards) {
        // Age 5 at alpha 1 and age 6 at alpha 0 both give 6, so the motion runs on without a jump
        // when a guest step lands.
        const double a = shard.age + t;
        const double angle = a * shard.spinSpeed;
        const double cosine = std::cos(angle);
        const double sine = std::sin(angle);
        // The rotation below holds only for a unit axis, which spawnShard ensures through unitOr.
        const PrecisePoint k{shard.spinAxis[0], shard.spinAxis[1], shard.spinAxis[2]};
        // The centre at spawn time, which flight does not alter. Since the path is a formula in
        // `a` and not a running sum, drawing a frame twice or at another alpha disturbs nothing;
        // after 10 ticks the fall adds 11 * 100 / 2 = 550 units.
        const PrecisePoint centre{shard.centre[0], shard.centre[1], shard.centre[2]};
        // Where the centre has flown by now, falling along +y.
        const PrecisePoint moved{centre.x + shard.velocity[0] * a,
                                 centre.y + shard.velocity[1] * a + kFallPerTickSquared * a * a / 2.0,
                                 centre.z + shard.velocity[2] * a};
        std::array<ClipVertex, 3> clip;
        for (std::size_t i = 0; i < 3; ++i) {
            const Vertex& v = shard.vertices[i];
            // Rodrigues' rotation of the corner about the spin axis through the centre.
            const PrecisePoint r = shardMinus(positionOf(v), centre);
            // The cross product carries the sine part of the turn, and `along` restores the share
            // of r that lies on the axis, which the cosine would shrink. At angle 0 both vanish
            // and the corner is simply moved + r.
            const PrecisePoint kr = shardCross(k, r);
            const double along = shardDot(k, r) * (1.0 - cosine);
            const PrecisePoint p{moved.x + r.x * cosine + kr.x * sine + k.x * along,
                                 moved.y + r.y * cosine + kr.y * sine + k.y * along,
                                 moved.z + r.z * cosine + kr.z * sine + k.z * along};
            // Lit at the corner's present place, not where it broke off, so the shading changes as
            // the shard flies.
            const game::VertexColour lit =
                lightVertexColour(kShardBase, p, game::gSceneLightSet, std::nullopt);
            clip[i] = {p.x,
                       p.y,
                       p.z,
                       v.u,
                       v.v,
                       static_cast<double>(lit.r),
                       static_cast<double>(lit.g),
                       static_cast<double>(lit.b)};
        }
        const TexturedPacketAttributes key =
            makeTexturedPacketAttributes(shard.texturePage, shard.clut, shard.active, shard.zone);
        // Both faces: a spinning shard shows its back half the time. Fogged and cued as object triangles. The
        // path records each corner's exact value beside the integers it projects.
        submitNearClippedTriangle(clip, key, true, false, camera, table, buffer, stats, identityDepth, false,
                                  true, 0, true);
    }
}

} // namespace cx::platform
