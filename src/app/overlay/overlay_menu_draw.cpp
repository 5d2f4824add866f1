#include "app/overlay/overlay_items.h"
#include "app/overlay/overlay_menu.h"
#include "app/settings/launcher_ini.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/gr_window.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <epoxy/gl.h>
#include <filesystem>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <iterator>

// The overlay's UI: one Dear ImGui context with its SDL2 and OpenGL3 back ends, made for the window of the
// platform layer, and the four menus drawn with it once per presented frame.

namespace cx::platform {
namespace {

// Marks the window the UI was made for. A window made after it (the platform layer was shut down and started
// again) has no such mark, and the UI is made anew for it.
constexpr const char* kWindowMark = "cx.overlay";

constexpr float kBaseFontPixels = 22.0f; // at a drawable height of 1080
constexpr float kReferenceHeight = 1080.0f;
constexpr float kMinimumScale = 0.7f;
constexpr float kMaximumScale = 2.5f;

const ImVec4 kGold = {0.95f, 0.78f, 0.25f, 1.0f};
const ImVec4 kWarningRed = {1.0f, 0.42f, 0.35f, 1.0f};
constexpr float kNoticeBackgroundAlpha = 0.82f;
constexpr float kSliderWidthInFontSizes = 12.0f;
constexpr int kMouseSensitivityMinimum = 5;
constexpr int kMouseSensitivityMaximum = 400;

// The draw hook as a plain function, so that initialisation can tell its own hook from one installed before it.
void overlayDrawHook() {
    OverlayMenu::instance().drawFrame();
}

bool isOwnHook(const Hal_OverlayCallback& hook) {
    using Hook = void (*)();
    const Hook* target = hook.target<Hook>();
    return target != nullptr && *target == &overlayDrawHook;
}

void applyStyle() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 4.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupRounding = 3.0f;
    style.FrameRounding = 3.0f;

    // Dark greys with a gold accent.
    const ImVec4 gold = kGold;
    const ImVec4 goldDim = {0.70f, 0.56f, 0.16f, 1.0f};
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_Text] = {0.92f, 0.92f, 0.92f, 1.0f};
    colours[ImGuiCol_TextDisabled] = {0.50f, 0.50f, 0.50f, 1.0f};
    colours[ImGuiCol_WindowBg] = {0.10f, 0.10f, 0.11f, 0.96f};
    colours[ImGuiCol_PopupBg] = {0.12f, 0.12f, 0.13f, 0.98f};
    colours[ImGuiCol_MenuBarBg] = {0.14f, 0.14f, 0.15f, 1.0f};
    colours[ImGuiCol_Border] = {0.30f, 0.30f, 0.32f, 0.60f};
    colours[ImGuiCol_Separator] = {0.30f, 0.30f, 0.32f, 1.0f};
    colours[ImGuiCol_FrameBg] = {0.20f, 0.20f, 0.22f, 1.0f};
    colours[ImGuiCol_FrameBgHovered] = {0.28f, 0.28f, 0.30f, 1.0f};
    colours[ImGuiCol_FrameBgActive] = {0.34f, 0.34f, 0.36f, 1.0f};
    colours[ImGuiCol_Header] = {0.26f, 0.26f, 0.28f, 1.0f};
    colours[ImGuiCol_HeaderHovered] = goldDim;
    colours[ImGuiCol_HeaderActive] = gold;
    colours[ImGuiCol_CheckMark] = gold;
    colours[ImGuiCol_SliderGrab] = goldDim;
    colours[ImGuiCol_SliderGrabActive] = gold;
    colours[ImGuiCol_Button] = {0.22f, 0.22f, 0.24f, 1.0f};
    colours[ImGuiCol_ButtonHovered] = goldDim;
    colours[ImGuiCol_ButtonActive] = gold;
    colours[ImGuiCol_NavHighlight] = gold;
}

// A window that only shows a line of text over the picture: sized to it, never focused, clicked through.
constexpr ImGuiWindowFlags kLabelWindowFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs;

// The main menu bar's height: one line of text and its frame padding.
float menuBarHeight() {
    return ImGui::GetFontSize() + 2.0f * ImGui::GetStyle().FramePadding.y;
}

float fontPixelsFor(int drawableHeight) {
    const float scale =
        std::clamp(static_cast<float>(drawableHeight) / kReferenceHeight, kMinimumScale, kMaximumScale);
    return kBaseFontPixels * scale;
}

} // namespace

bool OverlayMenu::uiReady() const {
    SDL_Window* window = GR_Window().window;
    return initialised_ && window != nullptr && SDL_GetWindowData(window, kWindowMark) == this;
}

void OverlayMenu::makeUi() {
    SDL_Window* window = GR_Window().window;
    if (ImGui::GetCurrentContext() != nullptr) {
        // The UI of an earlier window: its GL objects went with that window's context. With no context
        // current the back ends' deletes reach no GL at all, so the new context keeps every object.
        SDL_GL_MakeCurrent(window, nullptr);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(GR_Window().glContext));
        initialised_ = false;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    applyStyle();

    ImGui_ImplSDL2_InitForOpenGL(window, GR_Window().glContext);
    if (!ImGui_ImplOpenGL3_Init("#version 330")) {
        Hal_Log_Warning("[Corvane] [Overlay] - The overlay menu cannot draw: no OpenGL 3 entry points\n");
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return;
    }
    addFont(fontPixelsFor(GR_Window().drawableHeight));
    ImGui_ImplOpenGL3_CreateDeviceObjects();

    SDL_SetWindowData(window, kWindowMark, this);
    // A hook installed before the overlay's keeps being called, before the overlay draws over the picture.
    Hal_OverlayCallback& hook = Hal_FrameLayer().overlayCallback;
    if (hook && !isOwnHook(hook)) {
        hook = [previous = std::move(hook)] {
            previous();
            overlayDrawHook();
        };
    } else {
        hook = &overlayDrawHook;
    }
    initialised_ = true;
}

void OverlayMenu::addFont(float pixelSize) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    std::error_code error;
    ImFont* font = nullptr;
    if (std::filesystem::is_regular_file(detail::kOverlayFontPath, error)) {
        font = atlas.AddFontFromFileTTF(detail::kOverlayFontPath, pixelSize);
    }
    if (font == nullptr) {
        ImFontConfig config;
        config.SizePixels = pixelSize;
        atlas.AddFontDefault(&config);
    }
    fontPixels_ = pixelSize;
}

void OverlayMenu::drawFrame() {
    const bool noticeShows = !activeNotice().empty();
    if (!initialised_ || (!visible_ && !noticeShows) || !uiReady()) {
        return;
    }

    const float pixels = fontPixelsFor(GR_Window().drawableHeight);
    if (pixels != fontPixels_) {
        addFont(pixels);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    // The cursor is the game's business while the menu is closed, also under a notice.
    ImGuiIO& io = ImGui::GetIO();
    if (visible_) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    } else {
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (visible_) {
        drawMenuBar();
        if (launcherSettingsUnsaved()) {
            drawUnsavedLine();
        }
    }
    if (noticeShows) {
        drawNotice();
    } else {
        notice_.clear();
    }
    ImGui::Render();

    // Over the presented picture in the window, whatever target the frame left bound.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
}

void OverlayMenu::drawMenuBar() {
    if (!ImGui::BeginMainMenuBar()) {
        return;
    }
    ImGui::TextColored(kGold, "%s", overlay::kTitle.text());
    ImGui::Separator();
    struct Menu {
        const overlay::Caption& caption;
        void (OverlayMenu::*draw)();
    };
    const Menu menus[] = {
        {overlay::kSystemMenu, &OverlayMenu::drawSystemMenu},
        {overlay::kVideoMenu, &OverlayMenu::drawVideoMenu},
        {overlay::kControlsMenu, &OverlayMenu::drawControlsMenu},
        {overlay::kCheatsMenu, &OverlayMenu::drawCheatsMenu},
    };
    for (const Menu& menu : menus) {
        if (ImGui::BeginMenu(menu.caption.text())) {
            (this->*menu.draw)();
            ImGui::EndMenu();
        }
    }
    const char* hint = overlay::kCloseHint.text();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - ImGui::CalcTextSize(hint).x - 2.0f * spacing);
    ImGui::TextDisabled("%s", hint);
    ImGui::EndMainMenuBar();
}

void OverlayMenu::drawSystemMenu() {
    if (ImGui::MenuItem(overlay::kSaveState.text(), "F5", false, saveStatesAvailable_)) {
        requestQuickSave();
    }
    if (ImGui::MenuItem(overlay::kLoadState.text(), "F8", false, saveStatesAvailable_)) {
        requestQuickLoad();
    }
    ImGui::Separator();
    SDL_Window* window = GR_Window().window;
    const bool fullscreen = window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (ImGui::MenuItem(overlay::kFullscreen.text(), "F11", fullscreen)) {
        toggleFullscreen();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(overlay::kCloseMenu.text(), "F1")) {
        closeIfOpen();
    }
    if (ImGui::MenuItem(overlay::kQuitGame.text())) {
        quitGame();
    }
}

void OverlayMenu::drawVideoMenu() {
    if (ImGui::BeginMenu(overlay::kFrameLimit.text())) {
        for (const int limit : kOverlayFrameLimits) {
            char label[32];
            if (limit != 0) {
                std::snprintf(label, sizeof label, "%d FPS", limit);
            } else {
                std::snprintf(label, sizeof label, "%s", overlay::kUnlimited.text());
            }
            if (ImGui::MenuItem(label, nullptr, frameLimit_ == limit)) {
                chooseFrameLimit(limit);
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem(overlay::kVsync.text(), nullptr, vsync_)) {
        toggleVsync();
    }
    if (ImGui::MenuItem(overlay::kBilinear.text(), nullptr, bilinear_)) {
        toggleBilinear();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(overlay::kHdTextures.text(), nullptr, settingsFlags.HdTextures)) {
        toggleHdTextures();
    }
    for (const overlay::FlagItem& item : overlay::kVideoFlagItems) {
        if (ImGui::MenuItem(item.caption.text(), item.shortcut, settingsFlags.*item.flag)) {
            toggleFlag(item.flag, item.section, item.key);
        }
    }
    ImGui::Separator();
    ImGui::TextDisabled("%s", overlay::kLauncherVideoNote.text());
}

void OverlayMenu::drawControlsMenu() {
    const overlay::FlagItem& turn = overlay::kMouseTurnItem;
    if (ImGui::MenuItem(turn.caption.text(), turn.shortcut, settingsFlags.*turn.flag)) {
        toggleFlag(turn.flag, turn.section, turn.key);
    }
    ImGui::SetNextItemWidth(kSliderWidthInFontSizes * ImGui::GetFontSize());
    int sensitivity = settingsFlags.MouseSensitivity;
    if (ImGui::SliderInt(overlay::kMouseSensitivity.text(), &sensitivity, kMouseSensitivityMinimum,
                         kMouseSensitivityMaximum, "%d%%")) {
        changeMouseSensitivity(sensitivity);
    }
    if (ImGui::BeginMenu(overlay::kButtonLayout.text())) {
        for (std::int32_t style = 0; style < static_cast<std::int32_t>(std::size(overlay::kPromptStyles)); ++style) {
            if (ImGui::MenuItem(overlay::kPromptStyles[style].text(), nullptr, settingsFlags.PromptStyle == style)) {
                choosePromptStyle(style);
            }
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    ImGui::TextDisabled("%s", overlay::kLauncherBindingsNote.text());
}

void OverlayMenu::drawCheatsMenu() {
    for (std::size_t index = 0; index < std::size(overlay::kInfiniteCheatItems); ++index) {
        const overlay::InfiniteCheatItem& item = overlay::kInfiniteCheatItems[index];
        const bool on = (game::overlayCheatSettings.*item.flag).load(std::memory_order_relaxed);
        if (ImGui::MenuItem(item.caption.text(), nullptr, on)) {
            toggleInfiniteCheat(index);
        }
    }
    ImGui::Separator();
    for (std::size_t slot = 0; slot < shownCheats_.size(); ++slot) {
        if (ImGui::MenuItem(overlay::kRetailCheatItems[slot].caption.text(), nullptr, shownCheats_[slot])) {
            toggleRetailCheat(slot);
        }
    }
}

void OverlayMenu::drawNotice() {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const float fontSize = ImGui::GetFontSize();
    // Below the menu bar when it shows, else near the top.
    const float barHeight = visible_ ? menuBarHeight() : 0.0f;
    ImGui::SetNextWindowPos(
        ImVec2(viewport.Pos.x + viewport.Size.x * 0.5f, viewport.Pos.y + barHeight + 1.5f * fontSize),
        ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(kNoticeBackgroundAlpha);
    if (ImGui::Begin("##cxvhd_notice", nullptr, kLabelWindowFlags)) {
        ImGui::TextUnformatted(notice_.c_str());
    }
    ImGui::End();
}

// At the right end under the bar, out of the way of the menus that open downwards from its left and of the
// centred notice.
void OverlayMenu::drawUnsavedLine() {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const float margin = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetNextWindowPos(
        ImVec2(viewport.Pos.x + viewport.Size.x - margin, viewport.Pos.y + menuBarHeight() + margin),
        ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowBgAlpha(kNoticeBackgroundAlpha);
    if (ImGui::Begin("##cx_settings_unsaved", nullptr, kLabelWindowFlags)) {
        ImGui::TextColored(kWarningRed, "%s", overlay::kSettingsUnsaved.text());
    }
    ImGui::End();
}

} // namespace cx::platform
