#include "ui/screen/screen_overlays.h"

#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "ui/screen/screen_packets.h"

namespace cx::platform {
namespace {

constexpr int kBlendOff = 0;
constexpr int kBlendSubtract = 3; // destination minus source
constexpr std::uint32_t kSubtractMode = 2u << 5;

} // namespace

void drawFadeToBlack(std::uint8_t level) {
    if (level == 0) {
        return;
    }
    // No flush before the switch: packets the caller queued are drawn by the flush below, their splits
    // setting their own blending.
    GR_SetBlendMode(kBlendSubtract);
    GR_EnableDepthTest(false);
    game::drawScreenDrawMode(game::kDrawModeBase + kSubtractMode);
    game::drawScreenTile({level, level, level}, 0.0f, 0.0f, game::kScreenWidth, game::kScreenHeight, true);
    Hal_FlushPrimitives();
    GR_SetBlendMode(kBlendOff);
    GR_EnableDepthTest(true);
}

} // namespace cx::platform
