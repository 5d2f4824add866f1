#include "platform/hal/frame/hal_frame.h"

#include "platform/hal/frame/hal_display.h"
#include "platform/hal/frame/hal_events.h"
#include "platform/hal/frame/hal_frame_limiter.h"
#include "platform/hal/frame/hal_interrupt_timer.h"
#include "platform/hal/frame/hal_screenshot.h"
#include "platform/hal/frame/hal_vram_dump.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/hal_crash.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_rendered_area.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>

namespace {

// The renderer version the log names.
constexpr int kRendererMajor = 2;
constexpr int kRendererMinor = 8;

// Initialisation fails: log the step's error, tear down what exists and report it.
Hal_InitialiseResult failInitialise(const char* message) {
    Hal_Log_Error("[Corvane] [%s] - %s\n", "Hal_Initialise", message);
    Hal_Shutdown();
    return Hal_InitialiseResult::Failed;
}

// The swap interval the settings ask for: 1 when both VSync flags are on, one less when the interrupt thread
// runs on a display slower than the video timing, never below 0.
int wantedSwapInterval() {
    int interval = Hal_RenderSettings.vsync && Hal_RenderSettings.frameVsync ? 1 : 0;
    if (Hal_RenderSettings.interruptTimer) {
        SDL_DisplayMode mode{};
        const int videoRate = Hal_RenderSettings.palTiming ? 50 : 60;
        // A refresh rate of 0 is one the display does not report.
        if (SDL_GetWindowDisplayMode(GR_Window().window, &mode) == 0 && mode.refresh_rate > 0 &&
            mode.refresh_rate < videoRate) {
            --interval;
        }
    }
    return std::max(interval, 0);
}

void applySwapInterval() {
    const int interval = wantedSwapInterval();
    if (interval != GR_Window().swapInterval) {
        SDL_GL_SetSwapInterval(interval);
        GR_Window().swapInterval = interval;
    }
}

// Resolves the native target and copies its presentation rectangle into the middle of the window's
// framebuffer, which is left bound.
void presentNativeTarget() {
    const GR_RenderTargetState& targets = GR_RenderTargets();
    const GR_WindowState& window = GR_Window();
    const GR_Rect destination = GR_GetPresentationRect(window.drawableWidth, window.drawableHeight);
    const GR_Rect source = GR_GetPresentationRect(targets.width, targets.height);

    const GR_ScissorPause unscissored;
    GR_ResolveNativeFramebuffer(false);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
    glBlitFramebuffer(source.x, source.y, source.x + source.width, source.y + source.height, destination.x,
                      destination.y, destination.x + destination.width, destination.y + destination.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace

Hal_InitialiseResult Hal_Initialise(const char* applicationName, int windowWidth, int windowHeight) {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    char name[Hal_ApplicationNameCapacity + 1];
    std::snprintf(name, sizeof name, "%s", applicationName != nullptr ? applicationName : "");

    Hal_InstallCrashHandlers();
    Hal_Log_Initialise(name);
    Hal_Log_Info("[Corvane] Initialising renderer %d.%d\n", kRendererMajor, kRendererMinor);
    Hal_Log_Info("[Corvane] Build date: %s:%s\n", __DATE__, __TIME__);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        Hal_Log_Error("[Corvane] [%s] - Failed to initialise SDL\n", "Hal_Initialise");
        Hal_Shutdown();
        return Hal_InitialiseResult::Failed;
    }
    // Without a display SDL goes on with a driver that shows nothing, and the game would run unseen.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!Hal_VideoDriverAccepted(driver != nullptr ? driver : "", std::getenv("SDL_VIDEODRIVER"))) {
        Hal_Log_Error("[Corvane] [%s] - The video driver %s shows no window\n", "Hal_Initialise", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return Hal_InitialiseResult::NoDisplay;
    }
    // Before the window: creating it is the first call that can find the connection gone.
    Hal_WatchDisplayConnection();
    if (!GR_InitialiseRender(name, windowWidth, windowHeight)) {
        return failInitialise("Failed to Intialise Window");
    }
    SDL_GetWindowSize(GR_Window().window, &frame.windowWidth, &frame.windowHeight);
    if (!Hal_Sys_InitialiseCore()) {
        return failInitialise("Failed to initialise the renderer.");
    }
    if (!GR_InitialisePSX()) {
        return failInitialise("Failed to Intialise PSX.");
    }

    // The hosts rebind keys afterwards. Pads that fail to start log why; the game runs on without them.
    Hal_Pad_SetDefaultMaps();
    static_cast<void>(Hal_Pad_InitSystem());

    // A process that ends by returning from main or by exit shuts the layer down here; quit and close end it
    // through Hal_ExitProcess, which runs the quick-exit handlers only.
    static const bool registered = std::atexit(Hal_Shutdown) == 0 && std::at_quick_exit(Hal_Shutdown) == 0;
    static_cast<void>(registered);

    SDL_ShowCursor(SDL_DISABLE);
    return Hal_InitialiseResult::Ready;
}

bool Hal_BeginFrame() {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    if (frame.frameBegun) {
        return false;
    }
    Hal_Sys_PollEvents();
    applySwapInterval();

    GR_State().boundTexture = -1;
    GR_RenderTargets().frameResolved = false;
    Hal_EnsureNativeFramebuffer();

    glDisable(GL_SCISSOR_TEST);
    GR_State().scissorTest = 0;
    glDepthMask(GL_TRUE);
    GR_State().depthWrite = -1;
    glClearDepth(0.0); // the depth runs reversed: 0 is the far plane
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    GR_UploadDirtyVRAM();

    const GR_Size internal = GR_InternalSize();
    const GR_Rect viewport = GR_GetPresentationRect(internal.width, internal.height);
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);

    const GR_DrawEnvState& env = GR_DrawEnv();
    if (env.clearBackground != 0) {
        GR_VRAM().readbackPending = true;
        glClearColor(env.backgroundColour[0] / 255.0f, env.backgroundColour[1] / 255.0f,
                     env.backgroundColour[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    frame.frameBegun = true;
    Hal_Log_Flush();
    return true;
}

void Hal_EndFrame() {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    if (!frame.frameBegun) {
        return;
    }
    Hal_DumpVRAMIfDue(SDL_GetTicks(), GR_VRAM().image.texels);

    frame.frameBegun = false;
    PGXP_ResetFrame();

    GR_RenderTargetState& targets = GR_RenderTargets();
    if (targets.offScreen) {
        GR_SetRenderTargetForSplit(targets.offScreenArea, false);
    }
    GR_VRAM().readbackPending = true;
    glBindVertexArray(0);

    // Every host switches the display read-back off.
    if (Hal_RenderSettings.displayReadback) {
        // Until a display is set it is 320 x 240 at the origin.
        const GR_DrawArea& display = GR_DrawEnv().display;
        GR_ReadDisplayBackIntoVRAM(display.width > 0 && display.height > 0 ? display : GR_DrawArea{0, 0, 320, 240});
    }

    if (targets.width > 0) {
        presentNativeTarget();
    }
    if (frame.overlayCallback) {
        frame.overlayCallback();
    }
    if (frame.screenshotRequested) {
        frame.screenshotRequested = false;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        int width = frame.windowWidth;
        int height = frame.windowHeight;
        SDL_GL_GetDrawableSize(GR_Window().window, &width, &height);
        Hal_SaveScreenshot(width, height);
    }
    SDL_GL_SwapWindow(GR_Window().window);
    Hal_Sys_LimitFrameRate();
}

void Hal_UpdateInput() {
    Hal_Sys_PollEvents();
    const Hal_FrameLayerState& frame = Hal_FrameLayer();
    // Right Alt belongs to the window's own shortcuts, and the overlay takes the input while it is open.
    if (!frame.rightAlt && !frame.overlayCapturesInput) {
        Hal_Pad_Update();
    }
}

void Hal_Shutdown() {
    if (GR_Window().window == nullptr) {
        return;
    }
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    Hal_Sys_StopCore();

    frame.focus = false;
    Hal_Pad_ShutdownSystem();

    // The GL objects go while their context is still current, then the context and the window.
    GR_Shutdown();
    GR_CloseWindow();
    SDL_Quit();
    // Only now that SDL has closed the connection: the calls above are the ones that would wait forever on a
    // lost one.
    Hal_UnwatchDisplayConnection();

    frame.frameBegun = false;
    frame.screenshotRequested = false;

    Hal_RestoreCrashHandlers();
    Hal_Log_Close();
}
