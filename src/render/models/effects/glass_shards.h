#pragma once

// Glass that the guest hides (a window shot out) shatters on the native side: the object's mesh breaks into
// textured triangles that fly outward from the camera's side, spin, fall and expire after 24 to 34 guest
// ticks. The guest only hides the object; the shards' motion is drawn from an integer generator seeded per
// object and face, so the same pane breaking again after a restore flies the same way. Main thread only;
// the shard array is reserved for its 256 shards once, so nothing allocates per frame.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "platform/hal/render/parse/packets.h"
#include "render/models/glass_shard.h"
#include "render/world/submit/packet_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::game {
class GameplaySession;
struct GmdFace;
struct MissionModelEntry;
struct MissionObjectSlot;
} // namespace cx::game

namespace cx::platform {

struct RenderSnapshot;
struct WorldFrameStats;

// The slot kind byte of glass.
inline constexpr std::uint8_t kGlassObjectKind = 1;

// The identity of whatever occupies an object slot: (class << 32) | (authored object << 16) | model index. A
// change means the slot now holds another object, which never shatters on that frame.
std::uint64_t glassIdentityKey(const game::MissionObjectSlot& slot) noexcept;

// What the shattering reads of one object of the session.
struct GlassObjectState {
    std::uint64_t key = 0;
    bool hidden = false;   // the guest hides it
    bool glass = false;    // its slot's kind byte is glass
    std::uint8_t zone = 0; // its drawing zone (texture bank); looked up for glass only
};

// One frame's view of the mission for the shattering.
struct GlassScene {
    std::span<const GlassObjectState> objects;       // the session's, by object index
    std::span<const game::MissionModelEntry> models; // the session's model table
    std::span<const game::MissionObjectSlot> placed; // the snapshot's object table: models and placements
    math::PrecisePoint eye;                          // the snapshot's camera eye
    bool suppressed = false; // the guest's no-shatter flag while the session holds an imported frame
};

// The session's objects as the shattering reads them, into `out` (its storage reused).
void describeGlassObjects(const game::GameplaySession& session, std::vector<GlassObjectState>& out);

class GlassShardSystem {
public:
    static constexpr std::size_t kCapacity = 256;
    // At most this many shards from one object.
    static constexpr std::size_t kShardsPerObject = 80;
    // A mesh of at most this many drawable faces breaks each face into four.
    static constexpr std::size_t kSplitFaceLimit = 20;

    GlassShardSystem();

    // Drops every shard and records each object's hidden bit and identity as they are now: at a mission's
    // start and after the session was restored, so that nothing hidden before shatters.
    void resetTracking(std::span<const GlassObjectState> objects);
    void resetTracking(const game::GameplaySession& session);
    // Shatters the glass objects that the guest hid since the last call and records every object's state.
    void update(const GlassScene& scene);
    // The same over the session and a snapshot; `noShatter` is the guest's no-shatter flag.
    void update(const game::GameplaySession& session, const RenderSnapshot& snapshot, bool noShatter);
    // Spawns the shards of object `object` from the scene's placement of it; nothing unless its model is a
    // mesh with drawable faces.
    void shatterObject(const GlassScene& scene, std::size_t object);
    // Appends one shard (the oldest dropped when 256 fly) moving away from the camera side of its face.
    void spawnShard(const std::array<GlassShard::Vertex, 3>& triangle, const game::GmdFace& face,
                    std::uint8_t zone, const math::PrecisePoint& reference, std::uint32_t seed);
    // `steps` guest steps ran: every shard ages by them (saturating) and those whose age reached their
    // lifetime go, the others keeping their order.
    void age(std::uint32_t steps) noexcept;

    std::span<const GlassShard> shards() const noexcept { return shards_; }

private:
    std::vector<GlassShard> shards_;
    std::vector<std::uint8_t> hidden_;
    std::vector<std::uint64_t> keys_;
    std::vector<GlassObjectState> described_; // the session's objects of the last update, storage reused
};

// Draws every shard textured and lit, `alpha` of the way into the guest tick after its age, through the
// near-plane path into `buffer` with back faces kept (they spin).
void drawGlassShards(std::span<const GlassShard> shards, double alpha, const math::GteMatrix& camera,
                     std::span<PacketTag, kOrderingTableEntries> table,
                     PacketBuffer<GouraudTexturedTrianglePacket>& buffer, WorldFrameStats& stats);

} // namespace cx::platform
