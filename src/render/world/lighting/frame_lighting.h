#pragma once

// The first step of every world build: everything the frame's lighting reads afterwards, made from the
// presented snapshot, the session and the loop's event lists. The guest's transform records become the world
// lights; lamps, beacons and fires of the mission objects, fires, flame ribbons, muzzle flashes, shots and
// the effects' own lights become candidates; the flashlight and the lamps' white beams become spot sources;
// and the scene, terrain and player light sets are ranked from them.
//
// The candidates are costly (muzzle points, line-of-sight tests) and change only when the guest does, so they
// are gathered once per guest frame (20 Hz) and kept in FrameLightingState; on the presented frames between,
// only their positions follow the blended snapshot and the sets are ranked again. Nothing here allocates once
// the state's lists have grown. Main thread only.

#include "math/gte_matrix.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/world_light.h"
#include "render/world/snapshot/render_snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cx::game {
class ActorAnimationCatalog;
class GameplaySession;
struct LegacyFireEvent;
struct LegacyWeaponEvent;
struct ShotEvent;

// The centre line of one flame ribbon in world space.
struct FlameRibbonLightSample {
    math::PrecisePoint pointA;
    math::PrecisePoint pointB;
    std::uint32_t id = 0;

    bool operator==(const FlameRibbonLightSample&) const = default;
};

// Both ends finite and apart.
bool isValidFlameRibbonSample(const FlameRibbonLightSample& sample) noexcept;

inline constexpr std::size_t kMaxFlameRibbonLights = 5;

struct FlameRibbonLights {
    std::array<EffectLightCandidate, kMaxFlameRibbonLights> lights{};
    std::size_t count = 0;
};

// At most five steady fire lights at the midpoints of the valid samples, picked evenly from the first to the
// last so that a long stream is lit along its whole length.
FlameRibbonLights buildFlameRibbonLights(std::span<const FlameRibbonLightSample> samples) noexcept;

// The world light of a guest transform record, or nothing when its light fields are not a usable light
// (brightness 0 or less, a negative cut-off, a shift past 31, colour bits above bit 23).
std::optional<WorldLight> worldLightFromGuestRecord(const platform::ObjectTransformRecord& record) noexcept;

} // namespace cx::game

namespace cx::platform {

class ModelDrawing;

// The fire effect items of one slot, owner and family, summed.
struct FireEffectGroup {
    std::uint16_t slot = 0;
    std::uint16_t ownerKey = 0;
    std::uint8_t kind = 0; // fire family 1 or 2
    double sumX = 0.0;
    double sumY = 0.0;
    double sumZ = 0.0;
    double maxSize = 0.0; // the largest item size over 57
    std::uint64_t sumR = 0;
    std::uint64_t sumG = 0;
    std::uint64_t sumB = 0;
    std::uint8_t minAge = 255;
    std::uint16_t count = 0;

    bool operator==(const FireEffectGroup&) const = default;
};

// `groups` becomes the groups of the family-1 and family-2 items in the order of their first items; other
// items are ignored. Keeps the vector's storage.
void groupFireEffectItems(std::span<const game::GuestEffectRecord> items,
                          std::vector<FireEffectGroup>& groups);

// The slots a guest effect item can name; the attachment of a fire is kept per slot.
inline constexpr std::size_t kFireAttachmentSlots = 88;

// What the lighting keeps between presented frames of one mission. The gameplay loop owns one and resets it
// whenever the guest's state is replaced (restore, quick load): the next build then gathers again.
struct FrameLightingState {
    static constexpr std::uint64_t kNoFrame = ~std::uint64_t{0};

    std::vector<game::ObjectLightCandidate> objectCandidates;
    std::vector<game::EffectLightCandidate> effectCandidates;
    std::vector<game::FlameRibbonLightSample> ribbonSamples;
    std::vector<FireEffectGroup> fireGroups;
    // Per effect slot, the mission object whose fire it is, or -1.
    std::array<std::int32_t, kFireAttachmentSlots> attachmentSlots{};
    // Bit n: some slot's fire burns on mission object n.
    std::vector<bool> attachedObjects;
    std::uint64_t lastFrameSequence = kNoFrame; // the guest frame the candidates were gathered from
    bool valid = false;

    void reset() noexcept;
};

// Fills gWorldLights, gWorldLightProjectionDistance, the three light sets and gFrameEyePoint for the
// presented `snapshot`, gathering the candidates again when the snapshot shows another guest frame than the
// state's (or the state is not valid). `weaponEvents` and `fireEvents` are the render side's copies of the
// presentation's events, `recentShots` the loop's recent shot events. The state is marked valid only once
// every list is filled: a failure while gathering (a degenerate guest camera under flame ribbons throws
// cx::core::Error InvalidArgument "Degenerate camera vector") leaves it to be gathered again.
void buildFrameLighting(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue,
                        const RenderSnapshot& snapshot, std::span<const game::LegacyWeaponEvent> weaponEvents,
                        std::span<const game::LegacyFireEvent> fireEvents,
                        std::span<const game::ShotEvent> recentShots, ModelDrawing& drawing,
                        FrameLightingState& state);

// Where a shot event's light stands: its own position, the player's right-hand muzzle or an actor's muzzle,
// by its anchor; nothing when that cannot be found.
std::optional<math::PrecisePoint> resolveShotEventPoint(const game::GameplaySession& session,
                                                        const game::ActorAnimationCatalog& catalogue,
                                                        const RenderSnapshot& snapshot,
                                                        const game::ShotEvent& event, ModelDrawing& drawing);

// Keeps the usable candidates among the 32 nearest to `point` whose line from `point` is clear in the
// session's current room, nearest first (equal distances in their order). A point that is not finite
// empties the list.
void selectNearestEffectLights(std::vector<game::EffectLightCandidate>& candidates,
                               const game::GameplaySession& session, const math::PrecisePoint& point);
void selectNearestObjectLights(std::vector<game::ObjectLightCandidate>& candidates,
                               const game::GameplaySession& session, const math::PrecisePoint& point);

// The guest address of the player's flashlight record.
inline constexpr std::uint32_t kFlashlightRecordAddress = 0x8012F9B8u;
inline constexpr std::size_t kMaxSpotSources = 32;

struct SpotSources {
    std::array<game::SpotLightSource, kMaxSpotSources> sources{};
    std::size_t count = 0;
};

// The spot sources of the snapshot's transform records: the flashlight while the guest has it on, and every
// white record within 192 units of a lamp object (class 22); at most 32, in record order.
SpotSources collectSpotSources(const RenderSnapshot& snapshot) noexcept;
// The same written into `out`, which must hold such a list (default sources from its count on).
void collectSpotSources(const RenderSnapshot& snapshot, SpotSources& out) noexcept;

} // namespace cx::platform
