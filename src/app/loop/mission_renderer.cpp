#include "app/loop/mission_renderer.h"

#include "game/bridge/presentation/retail_scrim_copy_queue.h"
#include "app/loop/loop_queries.h"
#include "render/hud/hud_atlas.h"
#include "render/hud/pause_weapon_textures.h"
#include "render/sky/mission_skybox.h"
#include "render/textures/animated/animated_texture_rects.h"
#include "render/textures/animated/retail_scrim_copy_state.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"

namespace cx::platform {
namespace {

constexpr std::uint32_t kKeycardPickupClass = 99;
constexpr std::string_view kKeycardPickupModel = "KEYCARD.GMD";

// Whether a keycard lies in the scene as an object of its own (the guest lists it with the active objects,
// not among the dropped items), so that the HUD atlas makes the keycard's textures resident.
bool keycardPickupActive(const game::GameplaySession& session, const game::MissionPackage& package) noexcept {
    const std::span<const game::MissionObjectSlot> slots = session.objectSlots();
    const std::vector<game::MissionObjectDefinition>& definitions = package.objects.definitions;
    for (const std::uint16_t index : session.activeObjects()) {
        if (index >= slots.size()) {
            continue;
        }
        const game::MissionObjectSlot& slot = slots[index];
        if (slot.objectClass == kKeycardPickupClass && slot.templateIndex < definitions.size() &&
            definitions[slot.templateIndex].modelName == kKeycardPickupModel) {
            return true;
        }
    }
    return false;
}

class BlackFrameRenderer final : public MissionRenderer {
public:
    // The mission's sky, texture residency, combat sprites, HUD atlas, pause pictures and packet store are
    // built here and kept for the whole mission, the pages resident from the first frame on, so that the
    // drawing that comes later finds them in place; their errors end the mission as any render error does.
    void loadMissionResources(game::GameplaySession& session, const game::MissionPackage& package,
                              bool missionSkyboxes) override {
        sky_ = game::loadMissionSkybox(package.mission.index, missionSkyboxes);
        session_ = &session;
        package_ = &package;
        residency_ = std::make_unique<game::MissionTextureResidency>(package);
        combat_ = std::make_unique<game::CombatEffectTextures>(package);
        hud_ = std::make_unique<HudAtlas>(package);
        pauseTextures_ = std::make_unique<game::PauseWeaponTextures>(package);
        packets_ = std::make_unique<WorldPacketStore>();
        updateResidency();
        animated_.update(session, animatedCounter_, *residency_, {});
    }

    // Every capture follows a completed guest step or a restore: the frame it read may carry a SCRIM copy
    // phase, which waits in the queue until a frame displays it.
    void captureSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot,
                         std::uint64_t serial) override {
        captureRenderSnapshot(session, snapshot, serial);
        scrimQueue_.absorbFrame(session.presentationFrame());
    }

    // After a movie the guest has run on without being drawn: the phases it queued meanwhile are applied up to
    // the frame shown now. Phases queued after that frame belong to a timeline a restore took back; they are
    // dropped, and the restore's own reset starts the SCRIM over.
    void resynchronise(const RenderSnapshot& current) override {
        if (!residency_ || session_ == nullptr) {
            return;
        }
        for (const game::RetailScrimCopyPhase& entry : scrimQueue_.phases) {
            if (entry.guestFrameCounter > current.guestFrame) {
                scrimQueue_.clear();
                return;
            }
        }
        updateResidency();
        scrim_.applyQueuedPhases(*session_, current.scrim, scrimQueue_.phases, current.guestFrame, *residency_);
        scrimQueue_.clear();
    }

    // The ring is registered per room: the new room's pages are read again (its phase kept) and uploaded by the
    // next frame, once the residency pass has placed the new room's slots. The packet counts are the old
    // room's: the next frame counts and reserves again.
    void roomChanged() override {
        if (packets_) {
            packets_->invalidateFrameKey();
        }
        if (residency_ && session_ != nullptr && scrim_.registered) {
            scrim_.resynchronise(scrim_.authoredRing, session_->currentRoom(), *residency_);
        }
    }

    // The frame's background clear (the display reset's black) is the whole picture; the texture steps run in
    // the order the world drawing will need them: the residency pass, the animated rectangles, the SCRIM
    // phases of older guest frames before the world and those of the displayed frame after it; then the HUD's
    // textures are made resident for the interpolated snapshot as the HUD drawing will need them.
    WorldFrameStats render(const RenderFrameRequest& request) override {
        updateResidency();
        if (residency_ && session_ != nullptr) {
            animated_.update(*session_, animatedCounter_, *residency_, {});
        }
        // The SCRIM phases are those of the snapshot shown; a frame without one shows none.
        if (residency_ && session_ != nullptr && request.interpolated != nullptr) {
            const RenderSnapshot& shown = *request.interpolated;
            scrim_.applyPhases(*session_, shown.scrim, scrimQueue_.phases, shown.guestFrame,
                               game::ScrimPhaseSelection::Older, *residency_);
            scrim_.applyPhases(*session_, shown.scrim, scrimQueue_.phases, shown.guestFrame,
                               game::ScrimPhaseSelection::Displayed, *residency_);
            scrimQueue_.clear();
        }
        animatedCounter_ += request.completedSteps;
        if (hud_ && request.session != nullptr && request.interpolated != nullptr) {
            const RenderSnapshot& snapshot = *request.interpolated;
            hud_->updateResidency(sessionInventory(*request.session), snapshot.opticView,
                                  keycardPickupActive(*request.session, *package_), snapshot.itemRecords);
        }
        return WorldFrameStats{.enabled = request.collectStatistics};
    }

    void reset(bool residencyReset) override {
        if (!residency_ || session_ == nullptr) {
            return;
        }
        if (residencyReset) {
            game::restartScrimCopies(scrim_, scrimQueue_, *session_);
            residency_->reset();
            animatedCounter_ = 0;
        }
        updateResidency();
        combat_->uploadToVram();
        animated_.reset();
        if (!residencyReset) {
            static const game::LegacyScrimState idle;
            const std::shared_ptr<const game::LegacyPresentationFrame> frame = session_->presentationFrame();
            game::keepScrimCopies(scrim_, frame && frame->snapshot ? frame->snapshot->snapshot.scrim : idle,
                                  *session_, *residency_);
        }
    }
    // The mission-complete banner is text: the font pages go back first, whatever used their place.
    void renderCompletionFrame(const game::GameplaySession&, int frame) override {
        if (frame == 0 && hud_) {
            hud_->reuploadFontPages();
        }
    }
    void drawFpsCounter(std::string_view) override {}
    WorldPacketStore* packetStore() noexcept override { return packets_.get(); }

private:
    // No accumulator or glass shards exist yet: the pass runs on the session and its frames alone.
    void updateResidency() {
        if (residency_ && session_ != nullptr) {
            residency_->updateForScene(*session_, {}, {}, {});
        }
    }

    game::MissionSkybox sky_;
    const game::GameplaySession* session_ = nullptr;
    const game::MissionPackage* package_ = nullptr;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    std::unique_ptr<game::CombatEffectTextures> combat_;
    game::AnimatedTextureRects animated_;
    game::RetailScrimCopyState scrim_;
    game::RetailScrimCopyQueue scrimQueue_;
    // Guest steps drawn since the mission started or was restored: the light animation's clock.
    std::uint64_t animatedCounter_ = 0;
    std::unique_ptr<HudAtlas> hud_;
    std::unique_ptr<game::PauseWeaponTextures> pauseTextures_;
    std::unique_ptr<WorldPacketStore> packets_;
};

} // namespace

std::unique_ptr<MissionRenderer> makeBlackFrameRenderer() {
    return std::make_unique<BlackFrameRenderer>();
}

} // namespace cx::platform
