#pragma once

// What an actor's ground shadow keeps from one presented frame to the next. Guest state moves actors at the
// 20 Hz guest rate while shadows are drawn every presented frame, so each actor's record holds the ground
// plane under it (followed with hysteresis, so that a shadow does not flicker between two surfaces) and its
// smoothed light, each as a previous and a current value that a frame between two guest steps blends.
//
// Frame numbers are the render snapshot's guest frame numbers: unsigned, rising with the guest steps and
// going back when an earlier state is restored. Main thread only.

#include "math/gte_matrix.h"
#include "render/world/lighting/shadow_light.h"
#include "render/world/submit/world_packet_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cx::game {
struct GmdModel;
struct HmdModel;
} // namespace cx::game

namespace cx::platform {

// One plane as a shadow sees it. The normal need not be of unit length. Every plane taken from a ground
// sample has kind 0; planes of different kinds are never the same plane.
struct ShadowGroundPlane {
    math::PrecisePoint point;
    math::PrecisePoint normal;
    std::uint8_t kind = 0;

    // The same surface: both normals usable (finite, longer than 1e-6), the kinds equal, the normals parallel
    // or opposite within a cosine of 0.94, and `other`'s point at most 48 units from this plane along this
    // plane's normal. Not symmetric when the normals tilt against each other; a degenerate plane is not even
    // the same as itself.
    bool sameAs(const ShadowGroundPlane& other) const noexcept;

    bool operator==(const ShadowGroundPlane&) const = default;
};

// The ground under one actor followed across guest frames. All zero, not valid, at the start.
struct ShadowGroundTrack {
    ShadowGroundPlane previous; // the current plane before the last update with a new key
    ShadowGroundPlane current;
    ShadowGroundPlane candidate; // differs from the current one and waits for a confirming sample
    bool candidatePending = false;
    std::uint8_t counter = 0; // 0..2: consecutive misses, or the candidate's confirmations
    std::uint64_t key = 0;    // the frame of the last update
    bool valid = false;

    bool operator==(const ShadowGroundTrack&) const = default;
};

// The plane of a ground sample; the sample's point and normal are the plane's.
inline ShadowGroundPlane planeOf(const ShadowGroundSample& sample) noexcept {
    return {.point = sample.point, .normal = sample.normal, .kind = sample.kind};
}

// Updates the track from one sample taken at guest frame `key` and answers a copy of it. The same key again
// leaves the track alone (a frame drawn again at another interpolation factor). A hit is taken at once when
// the track is not valid or the key went back; one that agrees with the current plane follows it; a different
// plane replaces the current one only after two consecutive samples agree with each other. One miss keeps the
// plane, a second consecutive one drops the track. The sample's kind becomes 0 and its normal may be turned
// to agree with the current plane's.
ShadowGroundTrack trackShadowGroundPlane(ShadowGroundTrack& track, ShadowGroundSample& sample,
                                         std::uint64_t key) noexcept;

// One actor's shadow state. `light` empty stands for the light history's reset value: the default light as
// both previous and current, frame 0, not valid.
struct ActorShadowRecord {
    std::uint64_t actorKey = 0;
    std::uint64_t lastUsedFrame = 0;
    // What the record was last built for: a change of any of them starts the tracking over.
    const game::HmdModel* model = nullptr;
    const game::GmdModel* weaponMesh = nullptr;
    std::uint64_t vertexCount = 0;
    std::uint64_t indexCount = 0;
    ShadowGroundTrack ground;
    std::optional<game::ShadowLightState> light;
    // The cache's generation when the record was handed out, for the debug check of held references.
    std::uint64_t generation = 0;
};

class ActorShadowCache {
public:
    static constexpr std::size_t kCapacity = 256;
    // A record not used for more than this many guest frames is dropped.
    static constexpr std::uint64_t kUnusedFrames = 40;

    // Room for every record, so that acquiring never reallocates.
    ActorShadowCache();

    // A presented frame of guest frame `frame` begins: a frame number that went back drops every record;
    // otherwise a new number drops the records unused for more than 40 frames, the others keeping their
    // order.
    void beginFrame(std::uint64_t frame);
    // The actor's record, made when missing (the least recently used one evicted when 256 exist), stamped
    // with `frame`, and started over when the model, the weapon mesh or the counts differ from those it was
    // built for. The reference is valid until the next acquire, beginFrame or clear.
    ActorShadowRecord& acquire(std::uint64_t actorKey, std::uint64_t frame, const game::HmdModel* model,
                               const game::GmdModel* weaponMesh, std::uint64_t vertexCount,
                               std::uint64_t indexCount);
    // The player's room changed. The records keep their tracks and lights, on purpose: the ground under an
    // actor is sampled afresh every guest frame anyway, and the next frame's shadows are the ones it would
    // have drawn without the call.
    void invalidateGeometry() noexcept {}
    // Drops every record, after a restore of guest state.
    void clear() noexcept;

    std::size_t size() const noexcept { return records_.size(); }
    std::uint64_t lastFrame() const noexcept { return lastFrame_; }
    const std::vector<ActorShadowRecord>& records() const noexcept { return records_; }
    // A record handed out by the latest acquire and not invalidated since.
    bool isCurrent(const ActorShadowRecord& record) const noexcept {
        return record.generation == generation_;
    }

private:
    std::vector<ActorShadowRecord> records_;
    std::uint64_t lastFrame_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace cx::platform
