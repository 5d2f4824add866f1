#pragma once

// The guest's SPFX table (bullet holes and other marks laid on surfaces) kept in 60 slots across frames and
// drawn as flat textured, semi-transparent quads in "Retail world decals", lifted one unit toward the camera.
// A mark the guest stops changing is drawn for 100 ticks of 60 per second after its last change and then left
// alone; the slots are cleared when the render tick runs backwards (a restart or a quick load).

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "math/gte_matrix.h"
#include "render/effects/combat/combat_effect_state.h"
#include "render/models/model_drawing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cx::game {
class CombatEffectTextures;
}

namespace cx::platform {

// The first of the combat images first..last-1 (CombatImage order) whose retail place, size and palette
// place give exactly these texture words (a PSX textured quad's four uv words, the CLUT in word 0's high
// half and the page in word 1's), else `last`.
std::size_t findCombatTextureEntry(const game::CombatEffectTextures& textures, std::size_t first,
                                   std::size_t last, const std::array<std::uint32_t, 4>& words) noexcept;

// The slots' update for one frame: cleared when the tick went back, the decal clock advanced by the frame's
// time (a time that is not finite or not positive counts as 1/60 s, one above 0.25 s as 0.25 s), each record
// with a slot below 60 compared with its slot, and slots without a record this frame emptied.
void updateSpfxAnimationSlots(std::span<const SpfxRecord> records, std::uint64_t renderTick,
                              double frameSeconds, CombatEffectState& state) noexcept;

// Updates the slots and draws the valid, unfinished ones in slot order, textured with the bullet hole their
// words match (BHOLE when none does), coloured (40, 40, 40), or (0, 40, 0) under the optic tint.
void drawSpfxAnimations(std::span<const SpfxRecord> records, std::uint64_t renderTick, double frameSeconds,
                        CombatEffectState& state, const game::CombatEffectTextures& textures, bool opticTint,
                        const math::GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                        WorldFrameStats& stats);

} // namespace cx::platform
