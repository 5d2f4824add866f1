#include "app/hosts/host_setup.h"

#include "app/overlay/overlay_menu.h"
#include "core/ascii.h"
#include "core/error.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/frame/hal_frame_limiter.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/render/effects/gr_volumetric_atlas.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/hal_render_settings.h"
#include "render/textures/replacement/tex_replace_state.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace cx::platform {
namespace {

// SDL's joystick back-end hints by controller protocol. The columns are protocols 0 (automatic: every back
// end SDL has), 1 (XInput), 2 (DirectInput), 3 (raw input) and, last, any other value. Correlating raw input
// with XInput and the PS4 and PS5 rumble stay on in every column. The names are spelled out because some of
// them are newer than the SDL headers the program may be built against; SDL keeps a hint of any name.
struct BackendHint {
    const char* name;
    std::array<const char*, 5> values;
};

constexpr BackendHint kBackendHints[] = {
    {"SDL_XINPUT_ENABLED", {"1", "1", "0", "0", "0"}},
    {"SDL_DIRECTINPUT_ENABLED", {"1", "0", "1", "0", "0"}},
    {"SDL_JOYSTICK_RAWINPUT", {"1", "0", "0", "1", "0"}},
    {"SDL_JOYSTICK_RAWINPUT_CORRELATE_XINPUT", {"1", "1", "1", "1", "1"}},
    {"SDL_JOYSTICK_WGI", {"1", "0", "0", "0", "0"}},
    {"SDL_JOYSTICK_HIDAPI", {"1", "0", "0", "0", "0"}},
    {"SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", {"1", "1", "1", "1", "1"}},
    {"SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", {"1", "1", "1", "1", "1"}},
};

constexpr std::size_t kOtherProtocolColumn = 4;

// The keyboard pad the game expects: the d-pad on W, S, A and D, and no key for R1, L1 and Select. Keys are
// named as SDL names them.
struct KeyboardPadKey {
    Hal_PadControl control;
    const char* keyName;
};

constexpr KeyboardPadKey kKeyboardPadKeys[] = {
    {Hal_PadControl::Up, "W"},        {Hal_PadControl::Down, "S"},  {Hal_PadControl::Left, "A"},
    {Hal_PadControl::Right, "D"},     {Hal_PadControl::R1, "NONE"}, {Hal_PadControl::L1, "NONE"},
    {Hal_PadControl::Select, "NONE"},
};

} // namespace

void configureDesktopGraphics(const LauncherSettings& settings) {
    initTextureReplacementRoot();

    Hal_RenderSettingsRecord& render = Hal_RenderSettings;
    render.msaaSamples = settings.SMAA ? 0 : settings.MSAA;
    render.displayReadback = false;
    // Without the interrupt thread Hal_Initialise starts no "hal_intr" and the swap interval is VSync alone.
    render.interruptTimer = false;
    render.bilinearFiltering = settings.Bilinear;
    render.trilinearFiltering = settings.Trilinear;
    render.anisotropicFiltering = settings.Anisotropic;
    render.smaa = settings.SMAA;
    render.volumetricEffects = settings.VolumetricEffects;
    render.adaptiveAspect = settings.aspectMode == 1;
    render.internalWidth = std::max(settings.Width, 1);
    render.internalHeight = std::max(settings.Height, 1);
    render.vsync = settings.VSync;
}

std::string initTextureReplacementRoot() noexcept {
    try {
        const std::filesystem::path root = cx::game::TexReplace_DefaultFolder();
        if (root.empty()) {
            return {};
        }
        cx::game::TexReplace_Init(root, settingsFlags.HdTextures);
        return root.string();
    } catch (...) {
        return {};
    }
}

void applyControllerBackendHints(std::int32_t protocol) {
    const bool known = protocol >= 0 && protocol < static_cast<std::int32_t>(kOtherProtocolColumn);
    const std::size_t column = known ? static_cast<std::size_t>(protocol) : kOtherProtocolColumn;
    for (const BackendHint& hint : kBackendHints) {
        SDL_SetHintWithPriority(hint.name, hint.values[column], SDL_HINT_OVERRIDE);
    }
}

void applyFramePacing(const LauncherSettings& settings) {
    // The renderer's own VSync flag came with the graphics settings; this is the frame's, which the overlay
    // changes while the game runs.
    Hal_RenderSettings.frameVsync = settings.VSync;
    Hal_Sys_ConfigureFrameLimiter(std::clamp(settings.FrameLimit, 0, detail::kFrameLimitMaximum));
    // Without the authored atlas the volumes keep their procedural shapes, so a failure only warns.
    if (settings.VolumetricEffects) {
        const std::vector<std::uint8_t> atlas = GR_BuildVolumetricDensityAtlas();
        if (GR_SetVolumetricDensityAtlas(atlas.data()) == 0) {
            Hal_Log_Warning("Volumetric density atlas is unavailable; using procedural shapes\n");
        }
    }
}

void applyKeyboardPadDefaults() {
    Hal_PadKeyboardMap& map = Hal_PadSystem().keyboardMap;
    for (const KeyboardPadKey& key : kKeyboardPadKeys) {
        const int scancode = detail::scancodeFromName(key.keyName);
        if (scancode >= 0) {
            map[static_cast<std::size_t>(key.control)] = scancode;
        }
    }
}

int detail::scancodeFromName(std::string_view name) {
    if (core::equalIgnoringAsciiCase(name, "NONE")) {
        return 0;
    }
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const char* known = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
        if (known != nullptr && known[0] != '\0' && core::equalIgnoringAsciiCase(name, known)) {
            return scancode;
        }
    }
    return -1;
}

std::unique_ptr<detail::DesktopWindowMode> runHostSetup(const char* windowTitle,
                                                        const LauncherSettings& settings) {
    configureDesktopGraphics(settings);
    applyControllerBackendHints(settings.controllerProtocol);
    switch (Hal_Initialise(windowTitle, settings.Width, settings.Height)) {
    case Hal_InitialiseResult::Ready:
        break;
    case Hal_InitialiseResult::NoDisplay:
        throw core::Error(core::ErrorKind::Io, std::string(kNoDisplayText));
    case Hal_InitialiseResult::Failed:
        throw core::Error(core::ErrorKind::Io, "Cannot initialise the platform layer");
    }
    applyFramePacing(settings);
    auto windowMode = std::make_unique<detail::DesktopWindowMode>(settings.Fullscreen);
    OverlayMenu::instance().initialize(settings);
    applyKeyboardPadDefaults();
    resetDesktopDisplay(kHostDisplayWidth, kHostDisplayHeight, true);
    return windowMode;
}

void presentFramesUntilClosed() {
    for (;;) {
        if (Hal_BeginFrame()) {
            Hal_EndFrame();
        }
    }
}

} // namespace cx::platform
