#include "platform/hal/frame/desktop_display.h"

#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_vram.h"

#include <epoxy/gl.h>

// Steps that wait for parts of the program not built yet (drawing suppression and the primitive parser) are
// marked "Call point:" where their call goes.

namespace cx::platform {

void resetDesktopDisplay(int width, int height, bool clear) {
    Hal_RenderSettings.palTiming = false;
    if (clear) {
        // Call point: switch drawing suppression off.
        const GR_DrawArea& area = GR_DrawEnv().drawArea;
        GR_ClearVRAM(area.x, area.y, area.width, area.height);
        GR_VRAM().readbackPending = true;

        // Without a window there is no GL context to clear in.
        if (GR_Window().window != nullptr) {
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClearDepth(0.0); // the depth runs reversed: 0 is the far plane
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        GR_ResetBatch();
        // Call point: forget the parser's remembered texture page, once the parser exists.

        Hal_EndFrame();
    }
    GR_ResetDrawEnv(width, height);
    GR_ResetDisplayEnv(width, height);
    // Call point: switch drawing suppression off.
}

MovieDisplayScope::MovieDisplayScope() {
    resetDesktopDisplay(kMovieDisplayWidth, kMovieDisplayHeight, false);
}

MovieDisplayScope::~MovieDisplayScope() {
    resetDesktopDisplay(kDesktopDisplayWidth, kDesktopDisplayHeight, false);
}

} // namespace cx::platform
