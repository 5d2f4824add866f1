#pragma once

// The CFIRE flame particles of the burning objects a level places: one emitter per mission object, two
// particles each for the fire objects, advanced once per guest step; where a CFIRE frame lies in the native
// SPFX atlas; and the authored fire object a guest fire effect names. Main thread only.

#include "render/models/fire_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::game {
class GameplaySession;
struct MissionModelEntry;
struct MissionObjectSlot;
struct SpfxAtlas;
struct TimImage;
} // namespace cx::game

namespace cx::platform {

// The random step of every per-object value: s x 1664525 + 1013904223 (mod 2^32).
constexpr std::uint32_t nextFireRandom(std::uint32_t s) noexcept {
    return s * 1664525u + 1013904223u;
}

// The integer hash that seeds a fire from an object index.
constexpr std::uint32_t fireSeedHash(std::uint32_t x) noexcept {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The seed of the fire of object `objectIndex`, shared by its emitter and the guest flames that name it.
constexpr std::uint32_t fireObjectSeed(std::uint64_t objectIndex) noexcept {
    return fireSeedHash(static_cast<std::uint32_t>(objectIndex) + 0x9E3779B9u);
}

// Gives every record the particle's reset value (family 2, variant -1, scales 1, size 456, neutral tint, all
// else 0).
void initCfireParticles(std::span<CfireParticle> particles) noexcept;

struct FireEmitter {
    std::uint8_t active = 0;
    std::array<std::int32_t, 3> origin{}; // 112 units above the object's authored point, y down
    std::uint32_t random = 0;
    std::array<CfireParticle, 2> particles{};

    bool operator==(const FireEmitter&) const = default;
};

// Advances one emitter by one guest step when it is active: each particle's life runs down (respawning near
// the origin with a new life and velocity from the emitter's random state when it ends), its frame follows
// its age, it rises by its own speed plus 6 units, and its velocities damp.
void tickFireEmitter(FireEmitter& emitter) noexcept;

// One emitter per mission object, in the order of the session's object slots. Rebuilt whole when the mission
// starts or its state is reloaded; between rebuilds only tick changes it, and it allocates nothing then.
class FireEmitterSet {
public:
    FireEmitterSet() = default;
    explicit FireEmitterSet(const game::GameplaySession& session);
    // An emitter is active for a slot whose model index names an entry of the SPFX frame family.
    FireEmitterSet(std::span<const game::MissionObjectSlot> slots,
                   std::span<const game::MissionModelEntry> models);

    // Advances every active emitter by one guest step: lives run down and respawn, particles rise and their
    // velocities damp.
    void tick() noexcept;

    std::span<const FireEmitter> emitters() const noexcept { return emitters_; }
    // The two particles of object `objectIndex`, or none when it has no active emitter.
    std::span<const CfireParticle> activeParticles(std::size_t objectIndex) const noexcept;

private:
    std::vector<FireEmitter> emitters_;
};

// Where one CFIRE frame lies in the native SPFX atlas.
struct CfireAtlasFrame {
    double left = 0.0; // texels; right = left + width - 1, bottom = top + height - 1
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    std::uint16_t tpage = 0;
    std::uint16_t clut = 0;
    std::array<std::uint8_t, 4> flags{0x01, 0x01, 0x00, 0xFF};

    bool operator==(const CfireAtlasFrame&) const = default;
};

// The frames each CFIRE family has: 16, 12, 16 and 8 for families 1 to 4, 0 for any other.
std::uint32_t cfireFamilyFrameCount(std::uint32_t family) noexcept;

// The atlas place of frame `frame` of `family` (1..4), whose retail record is `record`. Throws
// cx::core::Error InvalidData "CFIRE frame has no CLUT", InvalidArgument "CFIRE is not resident in VRAM"
// while the atlas holds no set, and InvalidArgument "CFIRE frame is outside the native atlas" for another
// family or a frame beyond the family's count.
CfireAtlasFrame lookupCfireFrame(const game::TimImage& record, const game::SpfxAtlas& atlas,
                                 std::uint32_t family, std::uint32_t frame);

// Slot `slotIndex` of the session is an authored fire: its model is the SPFX frame family, and its authored
// definition's class and model name (as the session registers it: the upper-case stem) are a CFIRE model's.
bool isAuthoredFireSlot(const game::GameplaySession& session, std::size_t slotIndex) noexcept;

// The first authored fire object (a CFIRE model of kind SPFX frames) whose guest object id, or, for an object
// without one in the second campaign mission, its authored id, is `id`. Not found for a negative id.
AuthoredFireObject findAuthoredFireObject(const game::GameplaySession& session, std::int16_t id);

} // namespace cx::platform
