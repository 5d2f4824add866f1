#pragma once

// The combat effects' fire passes drawn as CFIRE particle runs of the fire drawing, into the frame's flame
// table with the mission's SPFX atlas and the snapshot's camera. Main thread only, inside the world build.

#include "render/effects/combat/combat_effect_renderer.h"
#include "render/models/fire/flame_particles.h"

#include <array>
#include <span>

namespace cx::platform {

// Where the fire passes of one frame draw.
FlameParticleTarget combatFlameTarget(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames) noexcept;

// The session's shot events of kinds 3 and 4 as the fire drawing's records, in order, written into `out` (at
// most its size; the newest are kept). Returns the count written.
std::size_t collectFireShotRecords(std::span<const game::ShotEvent> events,
                                   std::span<FireShotRecord> out) noexcept;

class FireCombatDrawing final : public CombatFireDrawing {
public:
    void drawPlayerFlamethrowerFlames(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                      std::vector<CfireParticle>& particles) override;
    // The frame carries no guest fire records in their own layout yet: nothing is drawn.
    void drawGuestFireRecords(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                              std::vector<CfireParticle>& particles) override;
    // The session keeps no explosion list yet: nothing is drawn.
    void drawProjectileExplosions(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                  std::vector<CfireParticle>& particles) override;
    void drawShotFireEffects(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                             std::vector<CfireParticle>& particles) override;

private:
    // Reused every frame so that the shot pass allocates nothing.
    std::array<FireShotRecord, game::ShotEvent::kMaxListed> shots_{};
};

} // namespace cx::platform
