/*
 * Runs a small deterministic flame simulation for mission objects and answers which object and
 * atlas frame a fire uses. Building the set makes one emitter per object slot, fills those whose
 * model is of the fire kind and leaves the others inactive, so an emitter's index is also its
 * object's index. The random state starts from the slot index, is used up by the initial placement
 * and is then stored, so respawns during later ticks continue the same sequence. The lookups are
 * separate from the simulation: they check the model kind, the authored class and the name stem,
 * and share the lift and seed with the emitters.
 */
#include "render/models/fire/cfire_emitters.h"

#include "core/error.h"
#include "formats/tim_image.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/fire_model_class.h"
#include "game/session/models/mission_models.h"
#include "game/session/objects/mission_object_slot.h"
#include "render/textures/effects/spfx_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace cx::platform {

namespace {

// The fire sits this far above the object's authored point.
constexpr std::int32_t kFireLift = 112;
constexpr std::uint32_t kEmitterStateSalt = 0x6D2B79F5u;
constexpr std::uint32_t kGoldenRatio = 0x9E3779B9u;
// The rise every particle gets on top of its own, in 1/4096 units per tick.
constexpr std::int32_t kBaseRise = 0x6700;
constexpr std::uint32_t kSecondCampaignMission = 1;

// The high half of the random state, where the generator's good bits are.
constexpr std::int32_t highBits(std::uint32_t s, std::uint32_t mask) noexcept {
    // The mask selects bits and is not always a plain range: 7 gives 0 to 7, 0x38 gives multiples
    // of 8 up to 56, 0x1C gives multiples of 4 up to 28, and 0x25 gives only 0, 1, 4, 5, 32, 33,
    // 36 and 37.
    return static_cast<std::int32_t>((s >> 16) & mask);
}

// Origins are held as int32 directly: a far object must not wrap as a 16-bit vector would.
std::int32_t roundedCoordinate(double value) noexcept {
    constexpr double kLimit = std::numeric_limits<std::int32_t>::max();
    const double rounded = std::nearbyint(value);
    // The cast is undefined for a value outside int32, so the value is clamped first, to the same
    // magnitude on both sides.
    return static_cast<std::int32_t>(std::clamp(rounded, -kLimit, kLimit));
}

bool isFireFamilyEntry(std::span<const game::MissionModelEntry> models, std::uint16_t modelIndex) noexcept {
    return modelIndex < models.size() && models[modelIndex].kind() == game::MissionModelKind::SpfxFrames;
}

std::int32_t dampedVelocity(std::int32_t v) noexcept {
    // An arithmetic shift floors, so small negative velocities settle at -1 rather than 0.
    const std::int64_t wide = v;
    // Takes off about a sixteenth: 28672 becomes 26880. Values from 0 to 14 stay as they are,
    // since (14 + 1) >> 4 is 0, while -14 moves up by one each step until it reaches -1.
    return static_cast<std::int32_t>(wide - ((wide + 1) >> 4));
}

// 32-bit sums that wrap as the console's registers do, rather than overflow: particles copied in from
// elsewhere are not trusted to stay in range.
std::int32_t wrapped(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Restarts a particle near the origin. The draws come in a fixed order (life, x, z, y, then the
// three velocities), and changing it would change every later flame of the emitter.
void respawn(CfireParticle& p, const std::array<std::int32_t, 3>& origin, std::uint32_t& s) noexcept {
    s = nextFireRandom(s);
    p.maxLife = 7 + highBits(s, 7);
    p.life = p.maxLife;
    p.frame = 0;
    const std::uint32_t e1 = nextFireRandom(s);
    const std::uint32_t e2 = nextFireRandom(e1);
    const std::uint32_t e3 = nextFireRandom(e2);
    // Offsets run in steps of 8: -46 to +10 in x and z, and from 18 below the origin to 38 above
    // it in y, where smaller is higher.
    p.position[0] = wrapped(std::int64_t{origin[0]} - 46 + highBits(e1, 0x38));
    p.position[2] = wrapped(std::int64_t{origin[2]} - 46 + highBits(e2, 0x38));
    p.position[1] = wrapped(std::int64_t{origin[1]} + 18 - highBits(e3, 0x38));
    s = e3;
    s = nextFireRandom(s);
    // Sideways speed is in whole units per tick, -14 to 14 in steps of 4. The vertical speed below
    // is in 1/4096 units, so its largest value, 28 * 1024, is 7 units.
    p.velocity[0] = highBits(s, 0x1C) - 14;
    s = nextFireRandom(s);
    p.velocity[1] = highBits(s, 0x1C) * 1024;
    s = nextFireRandom(s);
    p.velocity[2] = highBits(s, 0x1C) - 14;
}

} // namespace

void initCfireParticles(std::span<CfireParticle> particles) noexcept {
    for (CfireParticle& p : particles) {
        p = CfireParticle{};
    }
}

FireEmitterSet::FireEmitterSet(const game::GameplaySession& session)
    : FireEmitterSet(session.objectSlots(), session.modelEntries()) {}

FireEmitterSet::FireEmitterSet(std::span<const game::MissionObjectSlot> slots,
                               std::span<const game::MissionModelEntry> models) {
    // Every slot gets an emitter, inactive by default, which keeps emitter and object indices
    // equal.
    emitters_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        FireEmitter& emitter = emitters_[i];
        if (!isFireFamilyEntry(models, slots[i].modelIndex)) {
            continue;
        }
        emitter.active = 1;
        const auto& t = slots[i].pose.t;
        // The pose's y is negated to point down, so subtracting the lift moves the fire up: an
        // authored y of 100 gives -212. The sum is made in double and clamped, so it cannot
        // overflow.
        emitter.origin = {t[0], roundedCoordinate(-static_cast<double>(t[1]) - kFireLift), t[2]};
        const auto index = static_cast<std::uint32_t>(i);
        // The multiplier is odd, so different slot indices give different states; slot 0, whose
        // product is 0, starts from the salt alone.
        std::uint32_t s = (index * kGoldenRatio) ^ kEmitterStateSalt;
        const std::uint32_t seed = fireObjectSeed(i);
        for (CfireParticle& p : emitter.particles) {
            p.variant = 0;
            p.anchored = 1;
            p.familyTwo = 1; // the family is still the reset's 2
            p.familyOne = 0;
            p.anchor = emitter.origin;
            // Both particles carry the object's seed, the same one findAuthoredFireObject returns.
            // It does not come from the emitter's random state.
            p.seed = seed;
        }
        for (CfireParticle& p : emitter.particles) {
            s = nextFireRandom(s);
            p.position[0] = wrapped(std::int64_t{emitter.origin[0]} - 18 + highBits(s, 0x25));
            s = nextFireRandom(s);
            // With this mask the offset is 13 to 19 units, always above the origin; x and z lie
            // between -18 and +19 of it.
            p.position[1] = wrapped(std::int64_t{emitter.origin[1]} - std::abs(highBits(s, 0x25) - 18));
            s = nextFireRandom(s);
            p.position[2] = wrapped(std::int64_t{emitter.origin[2]} - 18 + highBits(s, 0x25));
            // Until its first respawn a particle has only the base rise, 0x6700 / 4096, cut to 6
            // units per tick.
            p.velocity = {0, 0, 0};
            p.frame = 0;
            s = nextFireRandom(s);
            p.maxLife = 7 + highBits(s, 7);
            p.life = p.maxLife;
        }
        // Kept so that respawns go on from where the placement stopped instead of repeating its
        // draws.
        emitter.random = s;
    }
}

// Within a step the life changes first, then the frame follows from it, then the particle moves at
// its present velocity, and damping comes last. A particle that respawns therefore shows frame 0
// and already moves in the same step.
void tickFireEmitter(FireEmitter& emitter) noexcept {
    if (emitter.active == 0) {
        return;
    }
    for (CfireParticle& p : emitter.particles) {
        // Counted as life - 1 <= 0 without stepping below the type's range.
        if (p.life <= 1) {
            respawn(p, emitter.origin, emitter.random);
        } else {
            p.life -= 1;
        }
        // maxLife is 7..14 here, but a particle copied in from elsewhere is not trusted to be.
        const std::int64_t frame = p.maxLife > 0 ? 7 - std::int64_t{p.life} * 7 / p.maxLife : std::int64_t{7};
        p.frame = static_cast<std::uint8_t>(std::clamp<std::int64_t>(frame, 0, 7));
        p.position[0] = wrapped(std::int64_t{p.position[0]} + p.velocity[0]);
        p.position[2] = wrapped(std::int64_t{p.position[2]} + p.velocity[2]);
        // Up is negative y, so the rise is subtracted. The fastest respawn rises (28672 + 26368) /
        // 4096, cut to 13 units, in its first step.
        p.position[1] =
            wrapped(std::int64_t{p.position[1]} - (std::int64_t{p.velocity[1]} + kBaseRise) / 4096);
        for (std::int32_t& v : p.velocity) {
            v = dampedVelocity(v);
        }
    }
}

void FireEmitterSet::tick() noexcept {
    for (FireEmitter& emitter : emitters_) {
        tickFireEmitter(emitter);
    }
}

// The span points into the set's own storage, so it must not be held across a rebuild.
std::span<const CfireParticle> FireEmitterSet::activeParticles(std::size_t objectIndex) const noexcept {
    if (objectIndex >= emitters_.size() || emitters_[objectIndex].active == 0) {
        return {};
    }
    return emitters_[objectIndex].particles;
}

std::uint32_t cfireFamilyFrameCount(std::uint32_t family) noexcept {
    switch (family) {
    case 1:
    case 3:
        return 16;
    case 2:
        return 12;
    case 4:
        return 8;
    default:
        return 0;
    }
}

CfireAtlasFrame lookupCfireFrame(const game::TimImage& record, const game::SpfxAtlas& atlas,
                                 std::uint32_t family, std::uint32_t frame) {
    if (!record.clut.has_value()) {
        throw core::Error(core::ErrorKind::InvalidData, "CFIRE frame has no CLUT");
    }
    if (!atlas.valid) {
        throw core::Error(core::ErrorKind::InvalidArgument, "CFIRE is not resident in VRAM");
    }
    // An unknown family has a count of 0, so this also keeps family - 1 from indexing outside the
    // atlas table below.
    if (frame >= cfireFamilyFrameCount(family)) {
        throw core::Error(core::ErrorKind::InvalidArgument, "CFIRE frame is outside the native atlas");
    }
    const game::SpfxAtlasFrame& place = atlas.frames[family - 1][frame];
    CfireAtlasFrame result;
    result.left = place.left;
    result.top = place.top;
    result.right = place.right;
    result.bottom = place.bottom;
    result.tpage = place.tpage;
    result.clut = place.clut;
    return result;
}

bool isAuthoredFireSlot(const game::GameplaySession& session, std::size_t slotIndex) noexcept {
    const std::span<const game::MissionObjectSlot> slots = session.objectSlots();
    if (slotIndex >= slots.size()) {
        return false;
    }
    const game::MissionObjectSlot& slot = slots[slotIndex];
    const auto& definitions = session.package().objects.definitions;
    if (!isFireFamilyEntry(session.modelEntries(), slot.modelIndex) ||
        slot.templateIndex >= definitions.size()) {
        return false;
    }
    const game::MissionObjectDefinition& definition = definitions[slot.templateIndex];
    // A class that does not fit in 16 signed bits becomes -1 instead of wrapping to some other
    // negative class.
    const std::int16_t objectClass = definition.objectClass <= 0x7FFF
                                         ? static_cast<std::int16_t>(definition.objectClass)
                                         : std::int16_t{-1};
    // The stem in upper case, as the session registers it, without allocating: fire names are short.
    std::array<char, 16> stem{};
    const std::string_view name = definition.modelName;
    // Without a dot, find returns npos and the whole name is the stem.
    const std::size_t length = std::min(name.find('.'), name.size());
    // Must precede the copy, which would otherwise run past the buffer.
    if (length > stem.size()) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = name[i];
        stem[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return game::isAuthoredFireModel(objectClass, std::string_view(stem.data(), length));
}

AuthoredFireObject findAuthoredFireObject(const game::GameplaySession& session, std::int16_t id) {
    AuthoredFireObject result;
    // A negative id would turn into a large definition index in the unsigned comparison below, -2
    // into 65534, and could match by accident.
    if (id < 0) {
        return result;
    }
    const std::span<const game::MissionObjectSlot> slots = session.objectSlots();
    const std::span<const std::int32_t> guestIds = session.guestObjectIndices();
    const bool secondMission = session.package().mission.index == kSecondCampaignMission;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const game::MissionObjectSlot& slot = slots[i];
        const bool hasGuestId = i < guestIds.size() && guestIds[i] >= 0;
        // A guest id takes precedence: an object that has one is never matched by its authored
        // index, even in the second mission.
        const bool matches = hasGuestId ? guestIds[i] == id
                                        : secondMission && slot.definitionIndex != 0xFFFF &&
                                              slot.definitionIndex == static_cast<std::uint16_t>(id);
        // A matching object that is no fire does not end the search, so a later fire with the same
        // id can still be found.
        if (!matches || !isAuthoredFireSlot(session, i)) {
            continue;
        }
        result.found = true;
        result.objectIndex = i;
        result.position = {static_cast<double>(slot.pose.t[0]),
                           -static_cast<double>(slot.pose.t[1]) - kFireLift,
                           static_cast<double>(slot.pose.t[2])};
        result.seed = fireObjectSeed(i);
        return result;
    }
    return result;
}

} // namespace cx::platform
