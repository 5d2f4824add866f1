/*
 * Keeps, for each actor, the ground plane and light its shadow uses, and decides when that plane
 * may change. A caller runs beginFrame to discard stale records, acquire to get an actor's record,
 * then trackShadowGroundPlane on a fresh ground sample, which compares planes through sameAs. The
 * track's one counter serves both misses and candidate confirmations, with candidatePending
 * telling which is meant. Every call that may move or drop records raises the generation, so
 * references held from before stop counting as current.
 */
#include "render/models/effects/actor_shadow_cache.h"

#include <algorithm>
#include <cmath>

namespace cx::platform {

namespace {

constexpr double kShortestNormal = 1e-6;
// About 20 degrees of tilt between the two normals.
constexpr double kParallelCosine = 0.94;
constexpr double kPlaneReach = 48.0;
constexpr std::uint8_t kConfirmations = 2;

double planeDot(const math::PrecisePoint& a, const math::PrecisePoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double planeLength(const math::PrecisePoint& v) noexcept {
    return std::sqrt(planeDot(v, v));
}

} // namespace

bool ShadowGroundPlane::sameAs(const ShadowGroundPlane& other) const noexcept {
    const double a = planeLength(normal);
    const double b = planeLength(other.normal);
    // NaN fails every comparison, so "usable" is asked the positive way.
    if (!(std::isfinite(a) && std::isfinite(b) && a > kShortestNormal && b > kShortestNormal)) {
        return false;
    }
    if (kind != other.kind) {
        return false;
    }
    if (!(std::fabs(planeDot(normal, other.normal)) / (a * b) >= kParallelCosine)) {
        return false;
    }
    const math::PrecisePoint offset{other.point.x - point.x, other.point.y - point.y,
                                    other.point.z - point.z};
    // Dividing by the length turns the dot product into a distance, as the normal may have any
    // length: with normal (0, 2, 0) and an offset of 40 along y, 80 / 2 = 40 passes, while the
    // bare 80 would not.
    return std::fabs(planeDot(offset, normal)) / a <= kPlaneReach;
}

ShadowGroundTrack trackShadowGroundPlane(ShadowGroundTrack& track, ShadowGroundSample& sample,
                                         std::uint64_t key) noexcept {
    if (track.valid && key == track.key) {
        return track;
    }
    const bool restart = !track.valid || key < track.key;
    if (sample.hit) {
        sample.kind = 0;
        if (restart) {
            track.previous = track.current = planeOf(sample);
            track.key = key;
            track.valid = true;
            return track;
        }
        // sameAs accepts opposite normals, so the sign is settled here; otherwise previous and
        // current could point opposite ways and a blend between them would pass through zero.
        if (planeDot(sample.normal, track.current.normal) < 0.0) {
            sample.normal = {-sample.normal.x, -sample.normal.y, -sample.normal.z};
        }
        const ShadowGroundPlane plane = planeOf(sample);
        // Done for every hit, even one that leaves current alone: previous and current are then
        // equal and the shadow holds still while a candidate waits.
        track.previous = track.current;
        if (track.current.sameAs(plane)) {
            track.current = plane;
            track.candidatePending = false;
            track.counter = 0;
        } else if (!track.candidatePending) {
            track.candidatePending = true;
            track.counter = 1;
            track.candidate = plane;
        } else if (!track.candidate.sameAs(plane)) {
            // A third surface takes the candidate's place and starts again at 1, so samples that
            // keep jumping between planes confirm none of them.
            track.counter = 1;
            track.candidate = plane;
        } else {
            track.counter = static_cast<std::uint8_t>(std::min<int>(track.counter + 1, kConfirmations));
            if (track.counter == kConfirmations) {
                // The plane as first seen, not the confirming sample.
                track.current = track.candidate;
                track.candidatePending = false;
                track.counter = 0;
            }
        }
        track.key = key;
        return track;
    }
    if (restart) {
        track = {};
        return track;
    }
    track.key = key;
    track.previous = track.current;
    if (track.candidatePending) {
        track.candidatePending = false;
        // The count changes meaning here, from confirmations to misses: this miss is the first,
        // and another directly after it reaches 2 and drops the track.
        track.counter = 1;
    } else {
        track.counter = static_cast<std::uint8_t>(std::min<int>(track.counter + 1, kConfirmations));
        if (track.counter == kConfirmations) {
            track = {};
        }
    }
    return track;
}

ActorShadowCache::ActorShadowCache() {
    records_.reserve(kCapacity);
}

void ActorShadowCache::beginFrame(std::uint64_t frame) {
    ++generation_;
    if (frame < lastFrame_) {
        records_.clear();
    } else if (frame != lastFrame_) {
        // The first test guards the unsigned subtraction against a stamp ahead of `frame`. A
        // record last used at 60 survives frame 100 (difference 40) and goes at 101.
        std::erase_if(records_, [frame](const ActorShadowRecord& r) {
            return r.lastUsedFrame < frame && frame - r.lastUsedFrame > kUnusedFrames;
        });
    }
    lastFrame_ = frame;
}

ActorShadowRecord& ActorShadowCache::acquire(std::uint64_t actorKey, std::uint64_t frame,
                                             const game::HmdModel* model, const game::GmdModel* weaponMesh,
                                             std::uint64_t vertexCount, std::uint64_t indexCount) {
    ++generation_;
    auto found = std::find_if(records_.begin(), records_.end(),
                              [actorKey](const ActorShadowRecord& r) { return r.actorKey == actorKey; });
    if (found == records_.end()) {
        if (records_.size() >= kCapacity) {
            // The first of the smallest stamps: min_element keeps the earliest among equals.
            records_.erase(std::min_element(records_.begin(), records_.end(),
                                            [](const ActorShadowRecord& a, const ActorShadowRecord& b) {
                                                return a.lastUsedFrame < b.lastUsedFrame;
                                            }));
        }
        ActorShadowRecord& made = records_.emplace_back();
        made.actorKey = actorKey;
        // The erase above may have invalidated `found`, so it is taken anew from the end.
        found = records_.end() - 1;
    }
    ActorShadowRecord& record = *found;
    record.lastUsedFrame = frame;
    record.generation = generation_;
    if (record.model != model || record.weaponMesh != weaponMesh || record.vertexCount != vertexCount ||
        record.indexCount != indexCount) {
        record.model = model;
        record.weaponMesh = weaponMesh;
        record.vertexCount = vertexCount;
        record.indexCount = indexCount;
        record.ground = {};
        record.light.reset();
    }
    return record;
}

void ActorShadowCache::clear() noexcept {
    // Raised, not zeroed: a restarted count could match the stamp of a record handed out earlier.
    ++generation_;
    records_.clear();
    lastFrame_ = 0;
}

} // namespace cx::platform
