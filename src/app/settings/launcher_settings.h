#pragma once

#include "game/bindings/controller_button_bindings.h"

#include <cstdint>

namespace cx::platform {

// The PromptStyle setting: the names the button prompts show.
inline constexpr std::int32_t kPromptStyleAutomatic = 0; // the last device used
inline constexpr std::int32_t kPromptStyleKeyboard = 1;  // the keyboard and mouse keys
inline constexpr std::int32_t kPromptStyleXbox = 2;
inline constexpr std::int32_t kPromptStylePlayStation = 3;

// Whether the style shows a controller's labels whatever device is used.
constexpr bool promptStyleIsController(std::int32_t promptStyle) noexcept {
    return promptStyle == kPromptStyleXbox || promptStyle == kPromptStylePlayStation;
}

// The graphics and controller settings that main fills from their defaults, launcher.ini and the command
// line, and copies into the host it builds. Field names are the launcher.ini keys that store them.
struct LauncherSettings {
    std::int32_t Width = 1280;
    std::int32_t Height = 720;
    std::int32_t MSAA = 0; // 0, 2, 4 or 8 samples; held at 0 while SMAA is on
    bool Bilinear = true;
    bool Trilinear = true;
    bool Anisotropic = true;
    bool SMAA = true;
    bool VolumetricEffects = false;
    bool MissionSkyboxes = false;
    std::int32_t aspectMode = 1; // [Graphics] Aspect: 1 adaptive (widescreen), 0 fixed 4:3
    bool VSync = true;
    std::int32_t FrameLimit = 60; // frames per second; 0 no limit, else 20..1000
    bool Fullscreen = false;      // borderless fullscreen
    // [Controller] Protocol: the controller back end, 0 automatic, 1 XInput, 2 DirectInput, 3 raw input.
    std::int32_t controllerProtocol = 0;
    game::ControllerButtonBindings controllerBindings = game::defaultControllerButtonBindings();
    bool Vibration = true;

    friend bool operator==(const LauncherSettings&, const LauncherSettings&) = default;
};

// The display, game and cheat switches: process-wide single values, read and written on the main thread; the
// launcher.ini key of each has its name. The four infinite-cheat switches of the [Cheats] section are not
// here: the bridge reads them during guest updates, so they are cx::game::overlayCheatSettings.
struct SettingsFlags {
    bool HdTextures = true;
    bool ShowFps = false;
    bool Crosshair = false;
    bool FmvWidescreen = true;
    std::int32_t MouseSensitivity = 50;
    bool MouseTurn = true;
    bool SkipIntro = false;
    bool ShowConsole = false;
    // Button prompts: a kPromptStyle value.
    std::int32_t PromptStyle = 0;
    bool AllWeapons = false;
    bool OneShotKills = false;
    bool StageSelect = false;
    bool WeakEnemies = false;

    friend bool operator==(const SettingsFlags&, const SettingsFlags&) = default;
};

extern SettingsFlags settingsFlags;

} // namespace cx::platform
