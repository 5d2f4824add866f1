/*
 * Holds the process-wide drawing and display environments and refills them for a given display
 * size.
 */
#include "platform/hal/render/draw/gr_draw_env.h"

namespace gr_draw_env_detail {
GR_DrawEnvState gDrawEnv;
} // namespace gr_draw_env_detail

namespace {

using gr_draw_env_detail::gDrawEnv;

GR_DisplayEnvs gDisplayEnv;

GR_DrawArea areaOf(int width, int height) {
    return {0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
}

} // namespace

GR_DisplayEnvs& GR_DisplayEnv() { return gDisplayEnv; }

void GR_ResetDrawEnv(int width, int height) {
    gDrawEnv = GR_DrawEnvState{};
    gDrawEnv.drawArea = areaOf(width, height);
    gDrawEnv.texturePage = kGR_DefaultTexturePage;
    // A height of 240 allows display drawing, 480 does not.
    gDrawEnv.drawsToDisplay = height < kGR_DisplayDrawHeightLimit ? 1 : 0;
    gDrawEnv.clearBackground = 1;
}

void GR_ResetDisplayEnv(int width, int height) {
    const GR_DisplayEnvState full{areaOf(width, height), {}, 0, 0};
    const GR_DisplayEnvState& previous = gDisplayEnv.previous;
    // The previous environment is read through a reference, so the choice must be made before the
    // next line overwrites it.
    gDisplayEnv.current = previous.interlaced == 0 && previous.area.y != 0 ? previous : full;
    gDisplayEnv.previous = full;
    gDrawEnv.display = gDisplayEnv.current.area;
}
