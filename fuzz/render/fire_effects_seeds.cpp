// Particle runs for the fire drawing: an emitter's two particles before the camera with volumes on, a run of
// every family at the near plane, sizes and speeds at their limits, and a non-resident atlas.
#include "render/models/fire/cfire_emitters.h"
#include "render/models/fire/flame_particles.h"
#include "seeds.h"

#include <limits>

namespace {

// Copies the value's raw bytes in host layout, padding included, because the target reads these
// records back with a plain sizeof read. T must therefore be trivially copyable.
template <typename T>
void append(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Writes the fields in exactly the order the target reads them; a field added on one side only
// would shift everything after it. The target takes the count byte modulo 25, so a run of 25
// particles would be read as none and its bytes taken for the records that follow.
std::vector<std::uint8_t> fireInput(std::uint8_t flags, std::uint8_t turn,
                                    const std::vector<cx::platform::CfireParticle>& particles) {
    std::vector<std::uint8_t> out{flags, turn, 9, static_cast<std::uint8_t>(particles.size())};
    for (const cx::platform::CfireParticle& p : particles) {
        append(out, p);
    }
    append(out, cx::platform::GuestFireRecord{.position = {0, -50, 700}, .type = 2, .size = 20, .frame = 3});
    append(out, cx::platform::ExplosionRecord{.active = 1, .kind = 1, .centre = {0, 0, 900}, .age = 30});
    append(out, cx::platform::FireShotRecord{.kind = 4, .point = {100, 0, 800}, .scale = 1.5});
    for (const double v : {0.0, -112.0, 700.0}) {
        append(out, v);
    }
    append(out, std::uint32_t{5});
    append(out, std::uint8_t{1}); // found
    return out;
}

} // namespace

CX_FUZZ_SEEDS(fire_effects_fuzz) {
    cx::platform::CfireParticle ahead;
    ahead.position = {0, -40, 600};
    ahead.maxLife = ahead.life = 9;
    ahead.anchored = 1;
    ahead.variant = 0;
    ahead.anchor = {0, -112, 600};
    cx::platform::CfireParticle twin = ahead;
    twin.position = {20, -60, 610};
    seeds.add("emitter-pair-volumes", fireInput(1, 0, {ahead, twin}));
    std::vector<cx::platform::CfireParticle> families;
    // Frames run 0, 3, 6, 9, 12, 15 and x from -100 to 100, at a depth of 60 against the near
    // distance of 34.
    for (std::uint8_t f = 0; f <= 5; ++f) {
        cx::platform::CfireParticle p;
        p.family = f;
        p.frame = static_cast<std::uint8_t>(f * 3);
        p.position = {f * 40 - 100, 0, 60};
        families.push_back(p);
    }
    seeds.add("families-at-the-near-plane", fireInput(1, 40, families));
    cx::platform::CfireParticle wild;
    wild.size = std::numeric_limits<double>::max();
    wild.velocity = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), -1};
    // With life already at its minimum, one unguarded decrement would overflow.
    wild.life = std::numeric_limits<std::int32_t>::min();
    wild.scales = {1e300, -1.0, std::numeric_limits<double>::infinity(), 0.0, 0.0};
    // Turn 128 is half a circle, so the eye faces away from both particles.
    seeds.add("limits", fireInput(1, 128, {wild, ahead}));
    seeds.add("not-resident", fireInput(2, 0, {ahead}));
}
