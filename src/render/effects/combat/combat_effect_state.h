#pragma once

// What the combat effects keep from one frame to the next for a mission run: the SPFX decal slots, which tell
// a mark the guest still animates from one it left alone, the render tick they were last updated at, and the
// fire passes' reusable particles. The model drawing owns one and zeroes it when the session is replaced.
// Plain records, compared whole with ==; the particle vector only keeps its capacity between frames.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "render/models/fire_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace cx::platform {

// The guest's records the combat effects draw, under the names the drawing speaks of them by.
using EffectLineRecord = game::LegacyEffectLine; // a streak (kind 2), a tracer (kind 4) or a plain line
using GuestEffectItem = game::LegacyEffectShape;  // a screen-sized line (kind 6) or triangle (kind 9)
using SpfxRecord = game::LegacyWorldQuad;         // a textured quad on a surface, such as a bullet hole

// One of the guest's SPFX table entries as the drawing last saw it.
struct SpfxAnimationSlot {
    SpfxRecord record;
    std::uint8_t valid = 0;
    double lastChange = 0.0;   // decal clock (CombatEffectState::decalClock) of the last change
    std::uint8_t finished = 0; // unchanged for kSpfxStillTicks or more: no longer drawn

    bool operator==(const SpfxAnimationSlot&) const = default;
};
static_assert(std::is_trivially_copyable_v<SpfxAnimationSlot>);

// A decal unchanged for this many ticks of the decal clock is left alone: it stopped animating.
inline constexpr double kSpfxStillTicks = 100.0;

struct SpfxAnimationSlots {
    static constexpr std::size_t kSlots = 60; // the guest's table

    std::array<SpfxAnimationSlot, kSlots> slots{};

    // Every slot empty.
    void reset() noexcept { slots.fill(SpfxAnimationSlot{}); }

    bool operator==(const SpfxAnimationSlots&) const = default;
};

struct CombatEffectState {
    std::vector<CfireParticle> particles; // the fire passes' scratch, reused
    SpfxAnimationSlots spfx;
    std::uint64_t lastTick = 0; // render tick of the last frame drawn
    bool tickSeen = false;
    // Presented time since the render tick's start, in ticks of 60 per second: the decals' lifetime is
    // measured on it, so that a mark lasts as long at any frame rate.
    double decalClock = 0.0;

    // As constructed, keeping the particles' capacity.
    void reset() noexcept {
        particles.clear();
        spfx.reset();
        lastTick = 0;
        tickSeen = false;
        decalClock = 0.0;
    }
};

} // namespace cx::platform
