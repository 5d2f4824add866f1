#pragma once

// The combat effects of one world frame, in one fixed order: SPFX decals, the guest's effect list, effect
// lines and tracers, muzzle flashes, shot impacts, then (when the mission has a CFIRE frame family) the
// player's flamethrower flames, the guest's fire records and the flamethrower ribbons, and (outside the
// retail-effects mode) projectile explosions and the shot events' explosions and burns. The first five passes
// link into the frame's effect table, the rest into its flame table. The fire passes belong to the fire
// drawing, which the renderer reaches through CombatFireDrawing.
//
// Every list the guest hands in is bounded here (the newest entries are kept), so that the world build's
// fixed reservations below cover everything a frame can emit; a packet that still finds its buffer full is
// left out and counted as rejected. Main thread only, inside the world build; the
// camera is in the GTE as the build leaves it. Nothing is allocated per record.

#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "game/bridge/presentation/shot_event.h"
#include "math/gte_matrix.h"
#include "render/effects/combat/combat_effect_state.h"
#include "render/models/mesh/flame_sprite.h"
#include "render/models/model_drawing.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::game {
class ActorAnimationCatalog;
class CombatEffectTextures;
class GameplaySession;
class MissionTextureResidency;
struct SpfxFrameSet;
} // namespace cx::game

namespace cx::platform {

struct RenderSnapshot;
struct WorldFrameStats;
class WorldPacketStore;

// How many entries of each list one frame draws at most; a longer list is cut to its newest (last) entries.
inline constexpr std::size_t kMaxEffectLines = 160;
inline constexpr std::size_t kMaxGuestEffectItems = 160;
inline constexpr std::size_t kMaxFlashWeaponEvents = 48;
inline constexpr std::size_t kMaxFlashFireEvents = 48;
inline constexpr std::size_t kMaxRecentShotFlashes = 48;
inline constexpr std::size_t kMaxShotImpacts = game::ShotEvent::kMaxListed;
inline constexpr std::size_t kBlotsPerSpray = 9;

// What the passes can emit in one frame at most, buffer by buffer: what the world build reserves.
inline constexpr std::uint64_t kEffectLinePacketBudget = kMaxEffectLines;
inline constexpr std::uint64_t kCombatLinePacketBudget = kMaxGuestEffectItems;
inline constexpr std::uint64_t kCombatTrianglePacketBudget = kMaxGuestEffectItems;
inline constexpr std::uint64_t kEffectSpritePacketBudget =
    kMaxFlashWeaponEvents + kMaxFlashFireEvents + kMaxRecentShotFlashes + kMaxShotImpacts * kBlotsPerSpray;
inline constexpr std::uint64_t kDecalPacketBudget = SpfxAnimationSlots::kSlots;

// The newest `limit` entries of a list.
template <typename T>
std::span<const T> newestEntries(std::span<const T> list, std::size_t limit) noexcept {
    return list.size() > limit ? list.last(limit) : list;
}

// Everything one frame's passes read and write.
struct CombatEffectFrame {
    const game::GameplaySession& session;
    std::uint64_t renderTick = 0; // the gameplay loop's rendered frames since the mission start or a restart
    double frameSeconds = 0.0;    // presented time since the previous frame
    std::span<const game::LegacyWeaponEvent> weaponEvents;
    std::span<const game::LegacyFireEvent> fireEvents;
    std::span<const game::ShotEvent> recentShotEvents; // the loop's newest muzzle flashes
    std::span<const SpfxRecord> spfxRecords;
    std::span<const EffectLineRecord> effectLines;
    std::span<const GuestEffectItem> guestEffectItems;
    const game::MissionTextureResidency& residency;
    const game::CombatEffectTextures& combatTextures;
    const game::ActorAnimationCatalog& catalogue;
    const RenderSnapshot& snapshot;
    const math::GteMatrix& camera; // the snapshot camera's matrix, in the GTE
    OrderingTableSpan effectTable;
    OrderingTableSpan flameTable;
    WorldPacketStore& store;
    WorldFrameStats& stats;
    // Answers where shooters' muzzles and posed bodies are.
    ModelDrawing& points;
};

// ---- the shared predicates: the world build counts by them and the passes draw by them ----

// The guest's own sprite list carries the explosions and burns: the snapshot read the guest's effect lists
// whole and the session imported its frame.
bool retailEffectsMode(const RenderSnapshot& snapshot, const game::GameplaySession& session) noexcept;
// The CFIRE frame family every fire pass draws with: the first model entry of that kind, or null.
const game::SpfxFrameSet* combatFireFrames(const game::GameplaySession& session) noexcept;
// The player's own flamethrower flames are drawn natively: the guest hands no frame over and the weapon is in
// hand.
bool playerFlamethrowerFlamesDrawn(const game::GameplaySession& session) noexcept;

// A ribbon's flame volume as the flamethrower ribbons offer it.
struct RibbonVolume {
    math::PrecisePoint centre;
    math::PrecisePoint extents;
    std::array<double, 3> colour{}; // tint / 128
    double phase = 0.0;
    std::uint32_t seed = 0;
    FlameBasis basis;
};

// The fire drawing's part of the frame. The defaults draw nothing and offer ribbon volumes through the
// flame-sprite door; the fire drawing overrides them. The passes are called only when the frame has the CFIRE
// family and their predicates allow them; `particles` is the state's reusable scratch.
class CombatFireDrawing {
public:
    virtual ~CombatFireDrawing() = default;

    // Pass 7, while playerFlamethrowerFlamesDrawn.
    virtual void drawPlayerFlamethrowerFlames(const CombatEffectFrame&, const game::SpfxFrameSet&,
                                              std::vector<CfireParticle>&) {}
    // Pass 8.
    virtual void drawGuestFireRecords(const CombatEffectFrame&, const game::SpfxFrameSet&,
                                      std::vector<CfireParticle>&) {}
    // Pass 11, outside the retail-effects mode.
    virtual void drawProjectileExplosions(const CombatEffectFrame&, const game::SpfxFrameSet&,
                                          std::vector<CfireParticle>&) {}
    // Pass 12, outside the retail-effects mode: shot events of kinds 3 (explosion) and 4 (burning).
    virtual void drawShotFireEffects(const CombatEffectFrame&, const game::SpfxFrameSet&,
                                     std::vector<CfireParticle>&) {}
    // A ribbon's volume: 1 when the volume list took it (the flat sprite is then left out); any other answer
    // draws the flat sprite.
    virtual std::uint8_t offerRibbonVolume(const RibbonVolume& volume, const CameraPose& cameraPose,
                                           WorldPacketStore& store);
};

// The passes of drawCombatEffects, one call each, so that the order and the stop rules can be watched.
class CombatEffectPasses {
public:
    virtual ~CombatEffectPasses() = default;

    virtual void spfxAnimations(const CombatEffectFrame& frame, CombatEffectState& state) = 0; // 1
    virtual void guestEffectList(const CombatEffectFrame& frame) = 0;                           // 2
    virtual void effectLines(const CombatEffectFrame& frame) = 0;                               // 3
    virtual void muzzleFlashes(const CombatEffectFrame& frame, bool retailMode) = 0;            // 4
    virtual void shotImpacts(const CombatEffectFrame& frame, bool retailMode) = 0;              // 5
    virtual void playerFlamethrowerFlames(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                          CombatEffectState& state) = 0; // 7
    virtual void guestFireRecords(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                  CombatEffectState& state) = 0; // 8
    virtual void flameRibbons(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames) = 0; // 9
    virtual void projectileExplosions(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                      CombatEffectState& state) = 0; // 11
    virtual void shotFireEffects(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                 CombatEffectState& state) = 0; // 12
};

// The passes of this library, with the fire passes and ribbon volumes handed to `fire`.
class StandardCombatEffectPasses final : public CombatEffectPasses {
public:
    explicit StandardCombatEffectPasses(CombatFireDrawing& fire) noexcept
        : fire_(fire) {}

    void spfxAnimations(const CombatEffectFrame& frame, CombatEffectState& state) override;
    void guestEffectList(const CombatEffectFrame& frame) override;
    void effectLines(const CombatEffectFrame& frame) override;
    void muzzleFlashes(const CombatEffectFrame& frame, bool retailMode) override;
    void shotImpacts(const CombatEffectFrame& frame, bool retailMode) override;
    void playerFlamethrowerFlames(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                                  CombatEffectState& state) override;
    void guestFireRecords(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                          CombatEffectState& state) override;
    void flameRibbons(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames) override;
    void projectileExplosions(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                              CombatEffectState& state) override;
    void shotFireEffects(const CombatEffectFrame& frame, const game::SpfxFrameSet& frames,
                         CombatEffectState& state) override;

private:
    CombatFireDrawing& fire_;
};

// Runs the passes in their order. Passes 1 to 5 always run (2 only while the snapshot did not read the guest's
// camera-packet lists, whose sprites carry the same items); without a CFIRE frame family the frame stops
// there; pass 7 runs while playerFlamethrowerFlamesDrawn, 8 and 9 always; in the retail-effects mode it stops
// there, else 11 and 12 run. A packet that finds its buffer's budget used up is counted as rejected (the store
// logs it once). Throws what the passes throw, such as "Degenerate camera vector" for a degenerate camera.
void drawCombatEffects(const CombatEffectFrame& frame, CombatEffectState& state, CombatEffectPasses& passes);

} // namespace cx::platform
