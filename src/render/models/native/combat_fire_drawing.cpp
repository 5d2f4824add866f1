/*
 * Draws the flames of combat by turning one frame's state into input for the free flame functions.
 * Both passes that draw build their target with combatFlameTarget. The player's flames start from
 * a muzzle point or, failing that, a point worked out from position and heading. Shot fire goes
 * through collectFireShotRecords into shots_, and the filled front part of that array is drawn.
 */
#include "render/models/native/combat_fire_drawing.h"

#include "game/session/gameplay_session.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/snapshot/render_snapshot.h"

namespace cx::platform {
namespace {

constexpr std::uint32_t kFlamethrowerWeaponSlot = 15;

} // namespace

FlameParticleTarget combatFlameTarget(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames) noexcept {
    return FlameParticleTarget{.frames = frames,
                               .atlas = frame.residency.spfxAtlas,
                               .cameraPose = frame.snapshot.camera,
                               .camera = frame.camera,
                               .table = frame.flameTable,
                               .store = frame.store,
                               .stats = frame.stats};
}

std::size_t collectFireShotRecords(std::span<const game::ShotEvent> events,
                                   std::span<FireShotRecord> out) noexcept {
    // Counting first tells the second loop how many early events to drop. With five burning events
    // and room for three, skip is 2, so the first two are passed over and the last three written.
    // This also keeps count within out.size(), and an empty out skips them all.
    std::size_t wanted = 0;
    for (const game::ShotEvent& event : events) {
        wanted += (event.kind == kExplosionShot || event.kind == kBurningShot) ? 1 : 0;
    }
    // A longer list than the records hold keeps its newest burning events.
    std::size_t skip = wanted > out.size() ? wanted - out.size() : 0;
    std::size_t count = 0;
    for (const game::ShotEvent& event : events) {
        if (event.kind != kExplosionShot && event.kind != kBurningShot) {
            continue;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        // The session's record keeps the scale as its intensity and the start and current ticks in its two
        // step words.
        out[count++] = FireShotRecord{.kind = event.kind,
                                      .point = event.position,
                                      .scale = event.intensity,
                                      .startTick = event.life,
                                      .currentTick = event.secondWord};
    }
    return count;
}

void FireCombatDrawing::drawPlayerFlamethrowerFlames(const CombatEffectFrame& frame,
                                                     const game::SpfxFrameSet& frames,
                                                     std::vector<CfireParticle>&) {
    const RenderSnapshot& snapshot = frame.snapshot;
    math::PrecisePoint base = flamethrowerOwnPoint(snapshot.playerPosition, snapshot.playerHeading);
    if (const std::optional<math::PrecisePoint> muzzle = frame.points.findShooterMuzzlePoint(
            frame.session, frame.catalogue, &snapshot, snapshot.playerActorIndex, kFlamethrowerWeaponSlot)) {
        // The lookup can come back empty; the point from the player's position and heading then
        // stays, so the flames have a base either way.
        base = *muzzle;
    }
    // The platform:: prefix is needed: inside this method the plain name finds the member, which
    // hides the free function.
    platform::drawPlayerFlamethrowerFlames(combatFlameTarget(frame, frames), base, snapshot.playerHeading,
                                           frame.renderTick);
}

void FireCombatDrawing::drawGuestFireRecords(const CombatEffectFrame&, const game::SpfxFrameSet&,
                                             std::vector<CfireParticle>& particles) {
    particles.clear();
}

void FireCombatDrawing::drawProjectileExplosions(const CombatEffectFrame&, const game::SpfxFrameSet&,
                                                 std::vector<CfireParticle>&) {}

void FireCombatDrawing::drawShotFireEffects(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                            std::vector<CfireParticle>&) {
    const std::size_t count = collectFireShotRecords(frame.session.shotEvents(), shots_);
    if (count == 0) {
        return;
    }
    // shots_ is not cleared between frames, so entries from count onwards may be left from an
    // earlier one and must not be handed on.
    platform::drawShotFireFlames(combatFlameTarget(frame, frames), std::span(shots_).first(count),
                                 frame.renderTick);
}

} // namespace cx::platform
