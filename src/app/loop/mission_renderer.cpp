#include "app/loop/mission_renderer.h"

namespace cx::platform {
namespace {

class BlackFrameRenderer final : public MissionRenderer {
public:
    void loadMissionResources(game::GameplaySession&, const game::MissionPackage&, bool) override {}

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
};

} // namespace

std::unique_ptr<MissionRenderer> makeBlackFrameRenderer() {
    return std::make_unique<BlackFrameRenderer>();
}

} // namespace cx::platform
