// The model the window edits, and the Start sequence without the window.

#include "launcher/core/launcher_model.h"

#include "app/settings/launcher_ini.h"

namespace cx::platform {

// Carries the launcher's values from the caller into the model, through the checks at Start, and
// back out to be saved. Loading binds both pages to fields inside the model, so the model must
// stay at the same address afterwards. startLauncher validates through those pages, and
// finishLauncher copies the model's values out.
void loadLauncherModel(LauncherModel& model, const LauncherSettings& settings, const game::KeyboardMouseBindings& keys,
                       game::Language language, const std::filesystem::path& cuePath,
                       std::span<const DisplayMode> displayModes) {
    model.settings = settings;
    model.keys = keys;
    model.language = language;
    model.cuePath = cuePath;
    if (model.cuePath.empty()) {
        try {
            model.cuePath = readLauncherImagePath();
        } catch (...) {
            model.cuePath.clear();
        }
    }
    // Must follow the choice of path above, because the path box takes its starting text here.
    model.gamePage.attach(model.cuePath, model.language);
    loadGraphicsPage(model.graphicsPage, model.settings, displayModes);
    model.page = LauncherPage::Game;
    model.startRequested = false;
}

// Stops at the first failed check and turns to the page where it can be corrected; startRequested
// is set once both pass.
LauncherStart startLauncher(LauncherModel& model) {
    switch (validateGamePage(model.gamePage)) {
    case GamePageCheck::DiscRequired:
        model.page = LauncherPage::Game;
        return LauncherStart::DiscRequired;
    case GamePageCheck::LanguagePackMissing:
        model.page = LauncherPage::Game;
        return LauncherStart::LanguagePackMissing;
    case GamePageCheck::Passed:
        break;
    }
    if (!validateGraphicsPage(model.graphicsPage)) {
        model.page = LauncherPage::Graphics;
        return LauncherStart::InvalidResolution;
    }
    model.startRequested = true;
    return LauncherStart::Started;
}

bool finishLauncher(LauncherModel& model, LauncherSettings& settings, game::KeyboardMouseBindings& keys,
                    game::Language& language, std::filesystem::path& cuePath) {
    // The caller's values are replaced before saving, so they hold even when the write fails and
    // false is returned.
    settings = model.settings;
    keys = model.keys;
    language = model.language;
    cuePath = model.cuePath;
    try {
        return writeLauncherSettings(settings, keys, language, cuePath);
    } catch (...) {
        return false;
    }
}

} // namespace cx::platform
