/*
 * Turns SDL events and menu clicks into setting changes and requests. Events enter through
 * handleKeyEvent, which acts on a hotkey, feeds ImGui or leaves the event to the game. Item
 * actions change the value in memory and also write it through writeSetting, so a failed write
 * leaves the change in force. Quick saves, quick loads and retail cheats are only noted here,
 * until the gameplay loop takes them. The initialize call has to make the UI first, since no event
 * is handled before that.
 */
#include "app/overlay/overlay_menu.h"

#include "app/overlay/overlay_items.h"
#include "app/settings/launcher_ini.h"
#include "platform/hal/frame/hal_frame_limiter.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"
#include "render/textures/replacement/tex_replace_state.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <string>
#include <utility>

namespace cx::platform {
namespace {

// Mirrors visible_ as a plain number for overlayOpenFlag; setVisible keeps the two in step.
int gOverlayOpen = 0;

std::uint64_t sdlTicks() {
    return SDL_GetTicks64();
}

// Both showNotice and activeNotice read this through now(). A notice already showing when the
// clock is swapped keeps the expiry worked out from the earlier one.
detail::OverlayClock gClock = &sdlTicks;

std::uint64_t now() {
    return gClock();
}

bool isKeyEvent(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
}

// The input the open menu takes for itself; window, quit and controller events go on to the game.
bool isMenuInput(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return true;
    default:
        return false;
    }
}

} // namespace

int overlayOpenFlag() noexcept {
    return gOverlayOpen;
}

// Falling back to SDL's counter keeps gClock non-null, which now() relies on because it calls it
// unchecked.
void detail::setOverlayClock(OverlayClock clock) noexcept {
    gClock = clock != nullptr ? clock : &sdlTicks;
}

OverlayMenu& OverlayMenu::instance() {
    static OverlayMenu menu;
    return menu;
}

void OverlayMenu::initialize(const LauncherSettings& settings) {
    vsync_ = settings.VSync;
    frameLimit_ = settings.FrameLimit;
    for (std::size_t slot = 0; slot < shownCheats_.size(); ++slot) {
        // Indexed by menu slot, not by cheat id: slot 2 reads WeakEnemies, whose id is 3. The
        // table needs a row for each entry of shownCheats_.
        shownCheats_[slot] = settingsFlags.*overlay::kRetailCheatItems[slot].flag;
    }
    // A window that already carries this menu's mark makes uiReady true, so a repeated call
    // refreshes the copies above and leaves the UI alone.
    if (GR_Window().window != nullptr && !uiReady()) {
        makeUi();
    }
}

void OverlayMenu::setVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    visible_ = visible;
    gOverlayOpen = visible ? 1 : 0;
    Hal_FrameLayer().overlayCapturesInput = visible;
    // The mouse belongs to SDL's video subsystem, which exists only with the window.
    const bool mouse = GR_Window().window != nullptr;
    if (visible) {
        // Read afresh at each opening, unlike vsync_ and frameLimit_, so the menu's tick shows the
        // filtering in force at that moment.
        bilinear_ = Hal_RenderSettings.bilinearFiltering;
        if (mouse) {
            SDL_SetRelativeMouseMode(SDL_FALSE);
            SDL_ShowCursor(SDL_ENABLE);
        }
    } else {
        if (mouse) {
            SDL_ShowCursor(SDL_DISABLE);
        }
        // Keys still held when the menu closes send their releases to the game, not to the menu; the menu
        // must not find them held when it opens again.
        if (ImGui::GetCurrentContext() != nullptr) {
            ImGuiIO& io = ImGui::GetIO();
            std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
            std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
        }
    }
}

void OverlayMenu::closeIfOpen() {
    setVisible(false);
}

bool OverlayMenu::handleKeyEvent(const SDL_Event& event) {
    if (!initialised_ || GR_Window().window == nullptr) {
        return false;
    }
    if (isKeyEvent(event)) {
        const SDL_Scancode scancode = event.key.keysym.scancode;
        // SDL repeats the key-down event while a key is held, with repeat non-zero. Without this
        // test, holding F1 would open and close the menu over and over.
        const bool freshPress = event.type == SDL_KEYDOWN && event.key.repeat == 0;
        if (scancode == SDL_SCANCODE_F1 || scancode == SDL_SCANCODE_F5 || scancode == SDL_SCANCODE_F8) {
            if (freshPress) {
                if (scancode == SDL_SCANCODE_F1) {
                    setVisible(!visible_);
                } else if (scancode == SDL_SCANCODE_F5) {
                    requestQuickSave();
                } else {
                    requestQuickLoad();
                }
            }
            // Repeats and releases are swallowed as well, so the game does not get the release of
            // a press it never saw.
            return true;
        }
    }
    if (!visible_) {
        return false;
    }
    if (isKeyEvent(event) && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            closeIfOpen();
        }
        return true;
    }
    // The screenshot key still reaches the platform layer, so that a screenshot can show the open menu.
    if (isKeyEvent(event) && event.key.keysym.scancode == SDL_SCANCODE_F12) {
        return false;
    }
    // ImGui is given window and other events too, but the result depends on the event's type
    // alone, not on whether ImGui used it.
    ImGui_ImplSDL2_ProcessEvent(&event);
    return isMenuInput(event);
}

bool OverlayMenu::takeSaveStateRequest() {
    // Reads and clears in one step, so a request is handed out once; two presses before the loop
    // asks count as one.
    return std::exchange(quickSaveRequested_, false);
}

bool OverlayMenu::takeLoadStateRequest() {
    return std::exchange(quickLoadRequested_, false);
}

std::optional<OverlayCheatToggle> OverlayMenu::takeCheatToggle() {
    // cheatPending_ alone says whether pendingCheat_ is valid, since the old toggle stays stored
    // after it is taken.
    if (!std::exchange(cheatPending_, false)) {
        return std::nullopt;
    }
    return pendingCheat_;
}

// Changes only what the menu shows. It writes no setting and queues no toggle, so the mission's
// report does not come back to the gameplay loop as a new request.
void OverlayMenu::setCheatAvailable(std::uint64_t cheatId, bool on) {
    for (std::size_t slot = 0; slot < shownCheats_.size(); ++slot) {
        if (overlay::kRetailCheatItems[slot].cheatId == cheatId) {
            shownCheats_[slot] = on;
        }
    }
}

void OverlayMenu::showNotice(std::string text) {
    notice_ = std::move(text);
    // Shown at tick 10000, a notice expires at 12500. A newer one replaces the text and starts the
    // time again.
    noticeExpiry_ = now() + kOverlayNoticeMilliseconds;
}

std::string_view OverlayMenu::activeNotice() const {
    if (notice_.empty() || now() >= noticeExpiry_) {
        return {};
    }
    // The view points into notice_, so it must not be kept past the next showNotice or drawFrame,
    // which may change or clear the text.
    return notice_;
}

void OverlayMenu::setFullscreenToggle(std::function<void()> toggle) {
    fullscreenToggle_ = std::move(toggle);
}

bool OverlayMenu::writeSetting(std::string_view section, std::string_view key, std::int32_t value) {
    // A 32-bit number's text fits the string's own buffer: nothing here allocates or throws.
    const bool written = writeLauncherSetting(section, key, std::to_string(value));
    if (!written) {
        showNotice(overlay::kSettingsNotSaved.text());
    }
    return written;
}

void OverlayMenu::requestQuickSave() {
    requestSaveState(quickSaveRequested_);
}

void OverlayMenu::requestQuickLoad() {
    requestSaveState(quickLoadRequested_);
}

// The request parameter is whichever of the two flags the caller wants raised. The menu greys out
// its items when save states are unavailable, so the notice answers the F5 and F8 keys.
void OverlayMenu::requestSaveState(bool& request) {
    if (!saveStatesAvailable_) {
        showNotice(overlay::kSaveStatesNotice.text());
        return;
    }
    request = true;
    closeIfOpen();
}

void OverlayMenu::toggleFullscreen() {
    SDL_Window* window = GR_Window().window;
    if (!fullscreenToggle_ || window == nullptr) {
        return;
    }
    // The state asked for is stored, whether or not the switch succeeds.
    const bool wanted = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0;
    // The wanted state has to be worked out before this call, because a successful switch changes
    // the window flags it is read from.
    fullscreenToggle_();
    writeSetting(overlay::kGraphics, "Fullscreen", wanted ? 1 : 0);
}

void OverlayMenu::quitGame() {
    SDL_Event quit{};
    // isMenuInput does not claim this event, so it passes through even while the menu is open.
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void OverlayMenu::chooseFrameLimit(int limit) {
    frameLimit_ = limit;
    // Only the limiter gets the clamped value. The menu ticks the entry equal to frameLimit_, so 0
    // ticks the unlimited one.
    Hal_Sys_ConfigureFrameLimiter(std::clamp(limit, 0, detail::kFrameLimitMaximum));
    writeSetting(overlay::kGraphics, "FrameLimit", limit);
}

void OverlayMenu::toggleVsync() {
    vsync_ = !vsync_;
    Hal_RenderSettings.frameVsync = vsync_;
    // The limiter starts its grid afresh: a frame paced by the display's refresh has not kept to it.
    Hal_Sys_ConfigureFrameLimiter(Hal_RenderSettings.frameLimit);
    writeSetting(overlay::kGraphics, "VSync", vsync_ ? 1 : 0);
}

void OverlayMenu::toggleBilinear() {
    bilinear_ = !bilinear_;
    Hal_RenderSettings.bilinearFiltering = bilinear_;
    writeSetting(overlay::kGraphics, "Bilinear", bilinear_ ? 1 : 0);
}

void OverlayMenu::toggleHdTextures() {
    settingsFlags.HdTextures = !settingsFlags.HdTextures;
    writeSetting(overlay::kGraphics, "HdTextures", settingsFlags.HdTextures ? 1 : 0);
    // Runs after the flip because it is passed the new state.
    cx::game::TexReplace_Init(cx::game::TexReplace_DefaultFolder(), settingsFlags.HdTextures);
}

// The member pointer lets one function serve each FlagItem row, whichever flag it names.
void OverlayMenu::toggleFlag(bool SettingsFlags::*flag, std::string_view section, std::string_view key) {
    bool& value = settingsFlags.*flag;
    value = !value;
    writeSetting(section, key, value ? 1 : 0);
}

void OverlayMenu::toggleInfiniteCheat(std::size_t index) {
    if (index >= std::size(overlay::kInfiniteCheatItems)) {
        return;
    }
    const overlay::InfiniteCheatItem& item = overlay::kInfiniteCheatItems[index];
    std::atomic<bool>& value = game::overlayCheatSettings.*item.flag;
    const bool on = !value.load(std::memory_order_relaxed);
    // Relaxed order is enough for a lone switch that publishes no other data. Load and store are
    // separate steps, so a second writer in between would be overwritten.
    value.store(on, std::memory_order_relaxed);
    writeSetting(overlay::kCheats, item.key, on ? 1 : 0);
}

// Dragging the slider calls this for each changed value, and each call writes the file.
void OverlayMenu::changeMouseSensitivity(std::int32_t percent) {
    settingsFlags.MouseSensitivity = percent;
    writeSetting(overlay::kKeyboardMouse, "MouseSensitivity", percent);
}

void OverlayMenu::choosePromptStyle(std::int32_t style) {
    settingsFlags.PromptStyle = style;
    writeSetting(overlay::kController, "PromptStyle", style);
}

void OverlayMenu::toggleRetailCheat(std::size_t slot) {
    if (slot >= shownCheats_.size()) {
        return;
    }
    const overlay::RetailCheatItem& item = overlay::kRetailCheatItems[slot];
    const bool on = !shownCheats_[slot];
    shownCheats_[slot] = on;
    settingsFlags.*item.flag = on;
    writeSetting(overlay::kCheats, item.key, on ? 1 : 0);
    // A toggle not yet taken is replaced: the gameplay loop applies only the latest.
    pendingCheat_ = OverlayCheatToggle{item.cheatId, on};
    cheatPending_ = true;
}

} // namespace cx::platform
