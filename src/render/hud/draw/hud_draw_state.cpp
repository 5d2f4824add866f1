/*
 * Brackets HUD drawing: primitives already queued are flushed before each state change, so they
 * draw under the state they expect.
 */
#include "render/hud/draw/hud_draw_state.h"

#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/hal_flush_primitives.h"

namespace cx::platform {

void enterHudDrawState() {
    Hal_FlushPrimitives();
    GR_SetBlendMode(0);
    GR_EnableDepthTest(false);
}

void leaveHudDrawState() {
    Hal_FlushPrimitives();
    GR_EnableDepthTest(true);
}

} // namespace cx::platform
