#pragma once

// One frame of the combat effects over a synthetic level: the submission's straight camera (at the origin
// looking along +z, so that (x, y, z) lands at (192 + 320 x / z, 120 + 320 y / z) in guest pixels), the
// session, its texture residency and combat images, the effect and flame tables, a store reserved as the world
// build reserves it, and the recording model drawing answering every muzzle question with one point. The
// lists the frame hands in are the fixture's vectors.

#include "../../world/submit/submit_fixture.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/effects/combat/combat_effect_renderer.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace cx::platform::test {

using Access = game::GameplaySessionTestAccess;

// A guest point (y down) for a native point (y up).
constexpr game::LegacyGuestPoint guestPoint(std::int32_t x, std::int32_t y, std::int32_t z) {
    return {x, -y, z};
}

// The level, its session and textures, the frame's lists and tables; what a test of the combat effects draws
// with, whichever GL or GTE fixture it runs under.
struct CombatScene {
    CombatScene() {
        cx::test::SyntheticMission mission(1, 2);
        package_ = std::make_unique<game::MissionPackage>(mission.package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        residency_ = std::make_unique<game::MissionTextureResidency>(*package_);
        combat_ = std::make_unique<game::CombatEffectTextures>(*package_);
        snapshot_.camera = kStraightCamera;
        snapshot_.guestCamera = kStraightCamera;
        snapshot_.objects.assign(session_->objectSlots().size(), game::MissionObjectSlot{});
        emptyTables();
    }

    // Empty tables and a store reserved and locked as the world build leaves it.
    void emptyTables() {
        effect_ = std::make_unique<cx::test::OrderingTable>();
        flame_ = std::make_unique<cx::test::OrderingTable>();
        Hal_ClearOrderingTableReverse(effect_->data());
        Hal_ClearOrderingTableReverse(flame_->data());
        store_ = std::make_unique<WorldPacketStore>();
        store_->beginFrame();
        store_->effectLines.reserve(kEffectLinePacketBudget);
        store_->combatEffectLines.reserve(kCombatLinePacketBudget);
        store_->combatEffectTriangles.reserve(kCombatTrianglePacketBudget);
        store_->effectSpriteQuads.reserve(kEffectSpritePacketBudget);
        store_->retailWorldDecals.reserve(kDecalPacketBudget);
        store_->park2FlamethrowerRibbons.reserve(session_->flameRibbonRecords().size() + ribbonBudget_);
        store_->forEachBuffer([](auto& buffer) { buffer.lock(); });
        stats_ = WorldFrameStats{.enabled = true};
    }

    CombatEffectFrame frameWith(const math::GteMatrix& camera) {
        return {.session = *session_,
                .renderTick = tick_,
                .frameSeconds = frameSeconds_,
                .weaponEvents = weaponEvents_,
                .fireEvents = fireEvents_,
                .recentShotEvents = recentShots_,
                .spfxRecords = spfx_,
                .effectLines = lines_,
                .guestEffectItems = items_,
                .residency = *residency_,
                .combatTextures = *combat_,
                .catalogue = catalogue_,
                .snapshot = snapshot_,
                .camera = camera,
                .effectTable = *effect_->entries,
                .flameTable = *flame_->entries,
                .store = *store_,
                .stats = stats_,
                .points = drawing_};
    }

    std::vector<cx::test::DumpedPacket> effectPackets() const { return cx::test::walkOrderingTable(effect_->data()); }
    std::vector<cx::test::DumpedPacket> flamePackets() const { return cx::test::walkOrderingTable(flame_->data()); }

    // A kind-3 model entry (a CFIRE frame family with `expl` EXPL frames) at the end of the model list.
    void addFireFrames(std::size_t expl = 12) {
        game::SpfxFrameSet frames;
        frames.expl.resize(expl);
        game::MissionModelEntry entry;
        entry.name = "CFIREA";
        entry.model = std::move(frames);
        Access::modelEntries(*session_).push_back(std::move(entry));
    }

    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    std::unique_ptr<game::CombatEffectTextures> combat_;
    game::ActorAnimationCatalog catalogue_;
    RenderSnapshot snapshot_;
    cx::test::RecordingModelDrawing drawing_;
    std::unique_ptr<cx::test::OrderingTable> effect_;
    std::unique_ptr<cx::test::OrderingTable> flame_;
    std::unique_ptr<WorldPacketStore> store_;
    WorldFrameStats stats_;
    std::uint64_t tick_ = 1;
    double frameSeconds_ = 1.0 / 60.0;
    std::size_t ribbonBudget_ = 64;
    std::vector<game::LegacyWeaponEvent> weaponEvents_;
    std::vector<game::LegacyFireEvent> fireEvents_;
    std::vector<game::ShotEvent> recentShots_;
    std::vector<SpfxRecord> spfx_;
    std::vector<EffectLineRecord> lines_;
    std::vector<GuestEffectItem> items_;
};

// The scene under the submission's straight camera in the GTE.
class CombatEffectTest : public SubmitTest, public CombatScene {
protected:
    // Empty tables and a fresh precise list, the camera loaded again.
    void newTables() {
        emptyTables();
        PGXP_ResetFrame();
        beginFrame();
    }

    CombatEffectFrame frame() { return frameWith(camera_); }
};

} // namespace cx::platform::test
