// The launcher as main runs it: SDL's video for the life of the window, the loop, and the write on Start.

#include "launcher/view/launcher_window.h"

#include "launcher/core/launcher_texts.h"

#include <iostream>
#include <stdexcept>
#include <vector>

namespace cx::platform {

namespace {

// The display's modes as SDL lists them.
std::vector<DisplayMode> displayModes() {
    std::vector<DisplayMode> modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count && i < 1024; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) == 0) {
            modes.push_back({mode.w, mode.h});
        }
    }
    return modes;
}

// SDL's video while the launcher runs; the game's platform layer starts its own afterwards.
class VideoSubsystem {
public:
    VideoSubsystem() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            throw std::runtime_error(std::string(kLauncherWindowFailed));
        }
    }
    ~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

} // namespace

bool runLauncher(LauncherSettings& settings, game::KeyboardMouseBindings& keys, game::Language& language,
                 std::filesystem::path& cuePath) {
    const VideoSubsystem video;
    LauncherModel model;
    const std::vector<DisplayMode> modes = displayModes();
    loadLauncherModel(model, settings, keys, language, cuePath, modes);
    {
        LauncherWindow window(model, [&] {
            if (finishLauncher(model, settings, keys, language, cuePath)) {
                return true;
            }
            // The popup tells the user; the line tells whoever reads the program's output later.
            const LauncherTexts& texts = launcherTexts(model.language);
            std::cerr << texts[LauncherText::SaveWarningCaption] << ": " << texts[LauncherText::SaveWarningText]
                      << '\n';
            return false;
        });
        while (!window.finished()) {
            SDL_Event event;
            // Idle until something happens, then one frame per event: this ImGui reads the keys and buttons
            // as states once a frame, so a press and its release handled before one frame would be lost.
            bool waiting = SDL_WaitEventTimeout(&event, 250) != 0;
            do {
                if (waiting) {
                    window.handleEvent(event);
                }
                if (!window.finished()) {
                    window.drawFrame();
                }
                waiting = !window.finished() && SDL_PollEvent(&event) != 0;
            } while (waiting);
        }
    }
    return model.startRequested;
}

} // namespace cx::platform
