#pragma once

// The guest's effect lines (streaks, tracers and plain lines) as Gouraud lines in "Effect lines", and its
// effect list (screen-sized lines and triangles) as flat lines and triangles in "Combat effect lines" and
// "Combat effect triangles". A tracer starts at the muzzle the player sees rather than where the guest put
// it: its shooter is matched among the frame's weapon events.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/vm/hooks/legacy_weapon_event.h"
#include "math/gte_matrix.h"
#include "render/effects/combat/combat_effect_renderer.h"

#include <cstdint>
#include <span>

namespace cx::platform {

// A shooter id for which no object was found: the guest's "nobody".
inline constexpr std::int32_t kUnknownShooter = 0xFFFF;

// Whose gun a tracer leaves from.
struct TracerShooter {
    std::int32_t shooterId = kUnknownShooter;
    std::uint32_t weaponSlot = 0;
    bool matched = false; // a weapon event stood for it

    bool operator==(const TracerShooter&) const = default;
};

// Searches the live weapon events (state 0, slot below 26) from the newest: a line with a shooter (id 0 or
// more) takes the event of that shooter; a line without one takes the first event whose aim segment (at
// least one unit long) passes within 384 units of the line's end, the end projecting onto the segment
// between -0.05 and 1.05 of its length. Without a match: the line's own id (0xFFFF when it has none) and
// `currentWeapon`.
TracerShooter findTracerShooter(const EffectLineRecord& line, std::span<const game::LegacyWeaponEvent> events,
                                std::uint32_t currentWeapon) noexcept;

// One Gouraud line between two world points (native space), coloured from `startColour` to `endColour`, 0x52
// when `blend` is set, else 0x50, linked at its end's depth. A line with one end nearer than the near
// distance is cut where it crosses it (the colour interpolated); one wholly nearer, or whose projection
// leaves SZ3 below 4, is dropped and counted as rejected.
void drawEffectLine(const math::PrecisePoint& start, const math::PrecisePoint& end,
                    const game::LegacyRgb& startColour, const game::LegacyRgb& endColour,
                    const math::GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                    WorldFrameStats& stats, bool blend);

// Pass 3: every effect line in order. A streak (kind 2) is a horizontal line `halfLength` screen units to each
// side of its start (none when the start is not in front of the camera); a tracer (kind 4) starts at its
// shooter's muzzle when one is found.
void drawEffectLines(const CombatEffectFrame& frame);

// Pass 2: the guest effect items. Items at or nearer than the near distance are skipped. A line (kind 6) runs
// 4 screen units from its point at its angle; a triangle (kind 9) has its corners `size` screen units from
// its point at its angle and the angle plus each offset. An item bound to an object (id 0 or more) first
// moves by where the snapshot has the object minus where the session has it; one whose object is not found
// in both stays where the guest put it.
void drawGuestEffectList(const CombatEffectFrame& frame);

} // namespace cx::platform
