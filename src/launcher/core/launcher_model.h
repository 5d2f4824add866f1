#pragma once

#include "app/settings/launcher_settings.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/language/language.h"
#include "launcher/core/game_page.h"
#include "launcher/core/graphics_page.h"
#include "launcher/core/launcher_layout.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace cx::platform {

enum class LauncherPage : std::uint8_t { Game = 0, Graphics = 1, Controls = 2, Dossiers = 3 };

// What the window edits, for the life of the window: working copies of the caller's records, the pages over
// them, and where Start stands.
struct LauncherModel {
    LauncherSettings settings;
    game::KeyboardMouseBindings keys;
    game::Language language = game::Language::English;
    std::filesystem::path cuePath;
    LauncherResources resources;
    GamePage gamePage;
    GraphicsPage graphicsPage;
    LauncherPage page = LauncherPage::Game;
    bool startRequested = false;

    LauncherModel() = default;
    LauncherModel(const LauncherModel&) = delete; // the pages point into it
    LauncherModel& operator=(const LauncherModel&) = delete;
};

// Copies the caller's records in, takes the CUE path given or else launcher.ini's, and loads the pages.
void loadLauncherModel(LauncherModel& model, const LauncherSettings& settings, const game::KeyboardMouseBindings& keys,
                       game::Language language, const std::filesystem::path& cuePath,
                       std::span<const DisplayMode> displayModes);

// What Play came to: started, or the check that failed (its page is then the current one).
enum class LauncherStart { Started, DiscRequired, LanguagePackMissing, InvalidResolution };

// Play: the Launch page's check, then the Settings page's; the page of the first failure becomes current.
LauncherStart startLauncher(LauncherModel& model);

// After Start: the edited values go back to the caller and into launcher.ini. False when the file was not
// written completely (the window then warns); the caller's records hold the values either way.
bool finishLauncher(LauncherModel& model, LauncherSettings& settings, game::KeyboardMouseBindings& keys,
                    game::Language& language, std::filesystem::path& cuePath);

} // namespace cx::platform
