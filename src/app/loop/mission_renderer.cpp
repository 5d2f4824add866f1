#include "app/loop/mission_renderer.h"

#include "render/sky/mission_skybox.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"

namespace cx::platform {
namespace {

class BlackFrameRenderer final : public MissionRenderer {
public:
    // The mission's sky, texture residency and combat sprites are built here and kept for the whole mission,
    // the pages resident from the first frame on, so that the drawing that comes later finds them in place;
    // their errors end the mission as any render error does.
    void loadMissionResources(game::GameplaySession& session, const game::MissionPackage& package,
                              bool missionSkyboxes) override {
        sky_ = game::loadMissionSkybox(package.mission.index, missionSkyboxes);
        session_ = &session;
        residency_ = std::make_unique<game::MissionTextureResidency>(package);
        combat_ = std::make_unique<game::CombatEffectTextures>(package);
        updateResidency();
    }

    void captureSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot,
                         std::uint64_t serial) override {
        captureRenderSnapshot(session, snapshot, serial);
    }

    void resynchronise(const RenderSnapshot&) override {}
    void roomChanged() override {}

    // The frame's background clear (the display reset's black) is the whole picture; the residency pass runs
    // before it as it will before the world is drawn.
    WorldStatistics render(const RenderFrameRequest&) override {
        updateResidency();
        return {};
    }

    void reset(bool residencyReset) override {
        if (residencyReset && residency_) {
            residency_->reset();
            updateResidency();
            combat_->uploadToVram();
        }
    }
    void renderCompletionFrame(const game::GameplaySession&, int) override {}
    void drawFpsCounter(std::string_view) override {}

private:
    // No accumulator or glass shards exist yet: the pass runs on the session and its frames alone.
    void updateResidency() {
        if (residency_ && session_ != nullptr) {
            residency_->updateForScene(*session_, {}, {}, {});
        }
    }

    game::MissionSkybox sky_;
    const game::GameplaySession* session_ = nullptr;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    std::unique_ptr<game::CombatEffectTextures> combat_;
};

} // namespace

std::unique_ptr<MissionRenderer> makeBlackFrameRenderer() {
    return std::make_unique<BlackFrameRenderer>();
}

} // namespace cx::platform
