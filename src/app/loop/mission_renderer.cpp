#include "app/loop/mission_renderer.h"

#include "render/sky/mission_skybox.h"

namespace cx::platform {
namespace {

class BlackFrameRenderer final : public MissionRenderer {
public:
    void loadMissionResources(game::GameplaySession&, const game::MissionPackage& package,
                              bool missionSkyboxes) override {
        // Kept for the whole mission; the frames draw it once the world is drawn natively.
        sky_ = game::loadMissionSkybox(package.mission.index, missionSkyboxes);
    }

    void captureSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot,
                         std::uint64_t serial) override {
        captureRenderSnapshot(session, snapshot, serial);
    }

    void resynchronise(const RenderSnapshot&) override {}
    void roomChanged() override {}

    // The frame's background clear (the display reset's black) is the whole picture.
    WorldStatistics render(const RenderFrameRequest&) override { return {}; }

    void reset(bool) override {}
    void renderCompletionFrame(const game::GameplaySession&, int) override {}
    void drawFpsCounter(std::string_view) override {}

private:
    game::MissionSkybox sky_;
};

} // namespace

std::unique_ptr<MissionRenderer> makeBlackFrameRenderer() {
    return std::make_unique<BlackFrameRenderer>();
}

} // namespace cx::platform
