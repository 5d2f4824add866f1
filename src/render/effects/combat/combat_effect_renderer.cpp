/*
 * Draws one frame's combat effects as a fixed sequence of passes, choosing which of them run from
 * the snapshot, the session and the fire frames found among the loaded models. The sequence calls
 * a passes interface, so its order and conditions stay apart from the drawing; the standard passes
 * mostly forward to drawing functions or to the shared fire drawing object. Passes get their
 * inputs from the frame, and those that also take the effect state are handed it by reference.
 */
#include "render/effects/combat/combat_effect_renderer.h"

#include "game/session/gameplay_session.h"
#include "render/effects/combat/combat_sprites.h"
#include "render/effects/combat/effect_lines.h"
#include "render/effects/combat/flame_ribbons.h"
#include "render/effects/combat/spfx_animations.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_packet_store.h"

namespace cx::platform {

namespace {

constexpr game::WeaponId kFlamethrowerWeapon = 15;
// Density and emission are the same for each ribbon volume; differences between volumes come from
// their own extents, colour, phase, seed and basis.
constexpr double kRibbonDensity = 1.15;
constexpr double kRibbonEmission = 1.05;
constexpr std::uint32_t kRibbonVolumeFlags = 2;

} // namespace

// Needs both conditions: a snapshot with effect lists whose session frame was not imported still
// counts as non-retail and gets the explosion and shot fire passes.
bool retailEffectsMode(const RenderSnapshot& snapshot, const game::GameplaySession& session) noexcept {
    return snapshot.hasEffectLists && session.frameImported();
}

// Takes the first model entry that holds a frame set, so entry order decides when there are
// several. The result points into that entry rather than to a copy, and is null when no entry
// matches.
const game::SpfxFrameSet* combatFireFrames(const game::GameplaySession& session) noexcept {
    for (const game::MissionModelEntry& entry : session.modelEntries()) {
        if (const auto* frames = std::get_if<game::SpfxFrameSet>(&entry.model)) {
            return frames;
        }
    }
    return nullptr;
}

// An imported frame rules these flames out whatever weapon is held, so they cannot occur together
// with retail mode.
bool playerFlamethrowerFlamesDrawn(const game::GameplaySession& session) noexcept {
    return !session.frameImported() && session.locomotion().inventory.currentWeapon == kFlamethrowerWeapon;
}

std::uint8_t CombatFireDrawing::offerRibbonVolume(const RibbonVolume& volume, const CameraPose& cameraPose,
                                                  WorldPacketStore& store) {
    // The seed is cut to its low 16 bits, so 0x12345 and 0x2345 give the same value here.
    return drawFlameSprite(volume.centre, volume.extents, FlameVolumeKind::Fire, volume.colour[0],
                           volume.colour[1], volume.colour[2], kRibbonDensity, kRibbonEmission, volume.phase,
                           static_cast<std::uint16_t>(volume.seed), cameraPose, store.flameSprites, 1.0,
                           &volume.basis, kRibbonVolumeFlags);
}

void StandardCombatEffectPasses::spfxAnimations(const CombatEffectFrame& frame, CombatEffectState& state) {
    drawSpfxAnimations(frame.spfxRecords, frame.renderTick, frame.frameSeconds, state, frame.combatTextures,
                       frame.snapshot.opticTint, frame.camera, frame.effectTable, frame.store, frame.stats);
}

void StandardCombatEffectPasses::guestEffectList(const CombatEffectFrame& frame) { drawGuestEffectList(frame); }

void StandardCombatEffectPasses::effectLines(const CombatEffectFrame& frame) { drawEffectLines(frame); }

void StandardCombatEffectPasses::muzzleFlashes(const CombatEffectFrame& frame, bool retailMode) {
    drawMuzzleFlashes(frame, retailMode);
}

void StandardCombatEffectPasses::shotImpacts(const CombatEffectFrame& frame, bool retailMode) {
    drawShotImpacts(frame, retailMode);
}

void StandardCombatEffectPasses::playerFlamethrowerFlames(const CombatEffectFrame& frame,
                                                          const game::SpfxFrameSet& frames,
                                                          CombatEffectState& state) {
    // The fire passes receive just the particle part of the effect state, while the animation pass
    // gets all of it.
    fire_.drawPlayerFlamethrowerFlames(frame, frames, state.particles);
}

void StandardCombatEffectPasses::guestFireRecords(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                                  CombatEffectState& state) {
    fire_.drawGuestFireRecords(frame, frames, state.particles);
}

void StandardCombatEffectPasses::flameRibbons(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames) {
    const std::span<const game::FlameRibbonRecord> ribbons = frame.session.flameRibbonRecords();
    // Leaving here also spares the collection of flamethrower sources, which is done while the
    // view is built.
    if (ribbons.empty()) {
        return;
    }
    const FlameRibbonView view{
        .guestCamera = frame.snapshot.guestCamera,
        .cameraPose = frame.snapshot.camera,
        .camera = frame.camera,
        .explFrames = frames.expl.size(),
        .atlas = frame.residency.spfxAtlas,
        .translation = collectFlamethrowerSources(frame.session, frame.catalogue, frame.snapshot, frame.points)};
    // The fire drawing object goes along so that ribbon volumes can be drawn through it.
    drawPark2FlameRibbons(ribbons, view, frame.flameTable, frame.store, frame.stats, fire_);
}

void StandardCombatEffectPasses::projectileExplosions(const CombatEffectFrame& frame,
                                                      const game::SpfxFrameSet& frames, CombatEffectState& state) {
    fire_.drawProjectileExplosions(frame, frames, state.particles);
}

void StandardCombatEffectPasses::shotFireEffects(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                                 CombatEffectState& state) {
    fire_.drawShotFireEffects(frame, frames, state.particles);
}

void drawCombatEffects(const CombatEffectFrame& frame, CombatEffectState& state, CombatEffectPasses& passes) {
    const bool retailMode = retailEffectsMode(frame.snapshot, frame.session);
    passes.spfxAnimations(frame, state);
    // Tests the lists alone, not retail mode: with lists present but no imported frame, this pass
    // is skipped and the explosions below still run.
    if (!frame.snapshot.hasEffectLists) {
        passes.guestEffectList(frame);
    }
    passes.effectLines(frame);
    passes.muzzleFlashes(frame, retailMode);
    passes.shotImpacts(frame, retailMode);
    // Every later pass draws CFIRE frames.
    const game::SpfxFrameSet* frames = combatFireFrames(frame.session);
    // The passes below take the frames by reference, so this check must come before the first
    // dereference. What was drawn above stays.
    if (frames == nullptr) {
        return;
    }
    if (playerFlamethrowerFlamesDrawn(frame.session)) {
        passes.playerFlamethrowerFlames(frame, *frames, state);
    }
    passes.guestFireRecords(frame, *frames, state);
    passes.flameRibbons(frame, *frames);
    // The guest's own sprites carry the explosions and burns.
    if (retailMode) {
        return;
    }
    passes.projectileExplosions(frame, *frames, state);
    passes.shotFireEffects(frame, *frames, state);
}

} // namespace cx::platform
