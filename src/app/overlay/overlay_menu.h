#pragma once

#include "app/settings/launcher_settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The overlay menu: a menu bar that F1 opens over the game, with quick save and load, the window mode, quit,
// the run-time video and control settings and the cheats. Every change acts at once and is written to
// launcher.ini. It also shows short timed notices at the top of the picture, open or not.
//
// One process-wide object. The hosts initialise it once their window exists; the window-mode event filter
// hands it every SDL event; the platform layer calls its draw hook at the end of every presented frame; the
// gameplay loop takes its requests and tells it what the running mission allows. Main thread only.

union SDL_Event;

namespace cx::platform {

// A retail cheat switched on the Cheats menu, waiting for the gameplay loop to apply it.
struct OverlayCheatToggle {
    std::uint64_t cheatId = 0; // retail cheat id 0..3
    bool on = false;
    friend bool operator==(const OverlayCheatToggle&, const OverlayCheatToggle&) = default;
};

// 1 while the overlay menu is open, else 0: the movie player, the save screens, mission start and the
// gameplay loop leave the player's input alone while it is set.
int overlayOpenFlag() noexcept;

// How long a notice stays on screen, in milliseconds.
inline constexpr std::uint64_t kOverlayNoticeMilliseconds = 2500;

// The frame limits the Video menu offers, in its order; 0 is no limit.
inline constexpr std::array<int, 7> kOverlayFrameLimits = {30, 60, 120, 144, 165, 240, 0};

class OverlayMenu {
public:
    static OverlayMenu& instance();

    // Takes the copies of VSync and FrameLimit and of the four retail cheat flags (every call). The first call
    // that finds the platform layer's window also makes the UI for it (context, font, back ends) and installs
    // the draw hook, after any hook installed before it; a later window (the platform layer was started again)
    // gets a UI of its own the same way. Without a window the overlay stays inert.
    void initialize(const LauncherSettings& settings);

    // Opens or closes the overlay; nothing when unchanged. Open, the mouse is freed and shown and the pads are
    // left alone; closed, the cursor is hidden.
    void setVisible(bool visible);
    bool visible() const { return visible_; }

    // Every SDL event, from the window-mode event filter. F1 toggles the overlay and F5 and F8 ask for a
    // quick save or load, open or not; while open, Esc closes it and the keyboard (but for the screenshot key
    // F12) and the mouse go to the menu. True when the event is the overlay's and must not reach the game.
    bool handleKeyEvent(const SDL_Event& event);

    // The end-of-frame hook: draws the open menu and an unexpired notice over the presented picture. Draws
    // nothing, and allocates nothing, when the overlay is closed and no notice shows.
    void drawFrame();

    // The requests and the cheat toggle, taken (and cleared) by the gameplay loop.
    bool takeSaveStateRequest();
    bool takeLoadStateRequest();
    std::optional<OverlayCheatToggle> takeCheatToggle();

    // What the running mission allows: quick save and load only while a mission runs; the retail cheats'
    // states as the mission applied them (ids above 3 are ignored).
    void setSaveStatesAvailable(bool available) { saveStatesAvailable_ = available; }
    void setCheatAvailable(std::uint64_t cheatId, bool on);

    // Shows the text for kOverlayNoticeMilliseconds from now.
    void showNotice(std::string text);
    // The text of the notice while it shows, else empty.
    std::string_view activeNotice() const;

    // The window-mode controller's switch between windowed and fullscreen; an empty one removes it.
    void setFullscreenToggle(std::function<void()> toggle);

    // Writes one key of launcher.ini as decimal text, to the file the program reads at start (its folder made
    // when missing). On failure the notice "Settings could not be saved" shows, the in-memory setting keeps
    // its new value, and the write's warning is logged; from any failed write of launcher.ini until one
    // succeeds, the open menu shows "Settings not saved" under its bar. True when written.
    bool writeSetting(std::string_view section, std::string_view key, std::int32_t value);

    // What the menu's items do; the menu calls these and nothing else.
    void requestQuickSave();
    void requestQuickLoad();
    void toggleFullscreen();
    void quitGame(); // the event pump then ends the process with code 0
    void chooseFrameLimit(int limit);
    void toggleVsync();
    void toggleBilinear();
    void toggleHdTextures();
    void toggleFlag(bool SettingsFlags::*flag, std::string_view section, std::string_view key);
    void toggleInfiniteCheat(std::size_t index); // health, armour, ammunition, timer
    void changeMouseSensitivity(std::int32_t percent);
    void choosePromptStyle(std::int32_t style);
    void toggleRetailCheat(std::size_t slot);

    int frameLimit() const { return frameLimit_; }
    bool vsync() const { return vsync_; }
    bool bilinear() const { return bilinear_; }
    bool shownRetailCheat(std::size_t slot) const { return slot < shownCheats_.size() && shownCheats_[slot]; }

private:
    OverlayMenu() = default;

    bool uiReady() const;
    void makeUi();
    void closeIfOpen();
    void requestSaveState(bool& request);
    void addFont(float pixelSize);
    void drawMenuBar();
    void drawSystemMenu();
    void drawVideoMenu();
    void drawControlsMenu();
    void drawCheatsMenu();
    void drawNotice();
    void drawUnsavedLine();

    bool initialised_ = false;
    bool visible_ = false;
    bool saveStatesAvailable_ = false;
    bool quickSaveRequested_ = false;
    bool quickLoadRequested_ = false;
    OverlayCheatToggle pendingCheat_;
    bool cheatPending_ = false;
    // Slot 0 all weapons, 1 one-shot kills, 2 weak enemies, 3 stage select.
    std::array<bool, 4> shownCheats_{};
    std::string notice_;
    std::uint64_t noticeExpiry_ = 0;
    std::function<void()> fullscreenToggle_;
    float fontPixels_ = 0.0f; // the size the font atlas was built at
    int frameLimit_ = 60;
    bool vsync_ = false;
    bool bilinear_ = false;
};

namespace detail {

// The millisecond clock of the notices: SDL's tick counter unless a test puts its own in (nullptr restores
// SDL's).
using OverlayClock = std::uint64_t (*)();
void setOverlayClock(OverlayClock clock) noexcept;

// The font of the overlay: DejaVu Sans when installed, else the UI library's own.
inline constexpr const char* kOverlayFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

} // namespace detail

} // namespace cx::platform
