#pragma once

#include "app/settings/launcher_settings.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/language/language.h"
#include "launcher/core/launcher_model.h"

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform {

// A presented frame: RGB rows top down.
struct LauncherPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The settings window: an SDL window with a GL 3.3 core context and one borderless Dear ImGui window over its
// whole client, drawn with the launcher's palette. It edits a LauncherModel; Play runs the pages' checks and,
// once they pass, `onStarted` (which writes launcher.ini: false shows the save warning before the window ends).
// Message boxes are modal popups inside the window. SDL's video must be initialised; main thread only.
class LauncherWindow {
public:
    // Throws std::runtime_error with the start-up failure text when the window or its UI cannot be made.
    LauncherWindow(LauncherModel& model, std::function<bool()> onStarted);
    ~LauncherWindow(); // the UI, the GL context and the window, in that order
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    void handleEvent(const SDL_Event& event);
    // Draws and presents one frame (and saves the screenshot F12 asked for); with a picture, the frame is read
    // into it before it is presented.
    void drawFrame(LauncherPicture* picture = nullptr);
    // Closed, or started with nothing left to show.
    bool finished() const noexcept;
    bool closed() const noexcept { return closed_; }

    // The popup shown now, empty when none.
    const std::string& popupCaption() const noexcept { return popup_.caption; }
    // The texts the window keeps follow the model again (after a test or the picker changed it).
    void refreshFromModel();

private:
    struct Popup {
        std::string caption;
        std::string title; // the caption with the popup's fixed id
        std::string text;
        bool opened = false;
        bool finishesWindow = false;
        enum class Focus { None, Path, Language, Resolution } focusAfter = Focus::None;
    };

    void applyLauncherLanguage();
    void showPopup(std::string_view caption, std::string_view text, Popup::Focus focus, bool finishes);
    void requestPlay();
    void paintLauncher(const LauncherLayout& layout, int width, int height);
    void drawTabsAndButtons(const LauncherLayout& layout);
    void drawGamePage(const LauncherRect& content);
    void drawGraphicsPage(const LauncherRect& content);
    void drawCueBrowser();
    void drawPopup();
    void readPixels(LauncherPicture& picture, int width, int height);
    void switchPage();

    LauncherModel& model_;
    std::function<bool()> onStarted_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool imguiReady_ = false;
    void* titleFont_ = nullptr;
    void* headingFont_ = nullptr;
    void* bodyFont_ = nullptr;

    bool closed_ = false;
    bool playRequested_ = false;
    bool screenshotRequested_ = false;
    bool dismissPopup_ = false;
    Popup popup_;
    Popup::Focus focus_ = Popup::Focus::None;
    bool browserOpen_ = false;
    bool browserRequested_ = false;

    // Kept between frames so that a frame with nothing changing builds no text.
    std::string selectedLabel_;
    GraphicsPageTexts graphicsTexts_;
    std::string browserTitle_; // the picker's caption with its fixed id
    struct CueBrowserState;
    std::unique_ptr<CueBrowserState> browser_;
};

// The real launcher that main shows: true when Play passed its checks (the arguments then hold the edited
// values and launcher.ini was written, or the user saw that it was not); false when the window was closed.
// Throws std::runtime_error ("The launcher window could not be created." or "The launcher user interface
// could not be initialized.") when it cannot be shown.
bool runLauncher(LauncherSettings& settings, game::KeyboardMouseBindings& keys, game::Language& language,
                 std::filesystem::path& cuePath);

} // namespace cx::platform
