// The launcher's window: SDL and GL for the surface, Dear ImGui for the controls, the palette for the look.
// Each frame is drawn from the model; nothing is built per frame unless something changed.

#include "launcher/view/launcher_window.h"

#include "launcher/core/cue_browser.h"
#include "launcher/core/launcher_texts.h"
#include "platform/hal/frame/hal_screenshot.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cx::platform {

// The folder listing together with the highlighted row. The index counts into browser.entries, and
// -1 means no row. It is set back to -1 when a browse request is taken up and when an entry is
// activated, because the listing it counted into may then be a different one.
struct LauncherWindow::CueBrowserState {
    CueBrowser browser;
    int selected = -1;
};

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Splits a 0xRRGGBB value into its channels and makes it opaque. For 0x102030 the shifts give red
// 16, green 32 and blue 48, with alpha 255. The final byte order is left to IM_COL32.
ImU32 paletteColour(std::uint32_t rgb) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
}

ImVec4 paletteVector(std::uint32_t rgb) {
    return ImGui::ColorConvertU32ToFloat4(paletteColour(rgb));
}

// Fonts are kept as void pointers in the window object and turned back here. The pointers belong
// to ImGui's font atlas, so they must not be used once the ImGui context is destroyed.
ImFont* asFont(void* font) {
    return static_cast<ImFont*>(font);
}

// A one-pixel outline of whole pixels, so that a picture of the window holds the palette's exact colours.
void outline(ImDrawList* list, const LauncherRect& rect, int thickness, ImU32 colour) {
    // Four filled strips form the frame, each lying inside the rectangle. For x 10, width 100 and
    // thickness 2, the right strip covers 108 to 110. The strips overlap at the corners, which
    // does not show as long as the colour is opaque.
    const auto x0 = static_cast<float>(rect.x);
    const auto y0 = static_cast<float>(rect.y);
    const auto x1 = static_cast<float>(rect.right());
    const auto y1 = static_cast<float>(rect.bottom());
    const auto t = static_cast<float>(thickness);
    list->AddRectFilled({x0, y0}, {x1, y0 + t}, colour);
    list->AddRectFilled({x0, y1 - t}, {x1, y1}, colour);
    list->AddRectFilled({x0, y0}, {x0 + t, y1}, colour);
    list->AddRectFilled({x1 - t, y0}, {x1, y1}, colour);
}

// Writes into the style of the current ImGui context, so the context must exist before the call.
// Window padding is zero because the launcher places its controls by coordinates; the modal
// dialogs push a padding of their own.
void applyPalette() {
    namespace p = launcher_palette;
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0F;
    style.FrameRounding = 0.0F;
    style.PopupRounding = 0.0F;
    style.FrameBorderSize = 1.0F;
    style.WindowBorderSize = 1.0F;
    style.PopupBorderSize = 1.0F;
    style.FramePadding = {6.0F, 5.0F};
    style.WindowPadding = {0.0F, 0.0F};
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_Text] = paletteVector(p::kText);
    colours[ImGuiCol_TextDisabled] = paletteVector(p::kDim);
    colours[ImGuiCol_WindowBg] = paletteVector(p::kWindow);
    colours[ImGuiCol_PopupBg] = paletteVector(p::kPanel);
    colours[ImGuiCol_Border] = paletteVector(p::kAccent);
    colours[ImGuiCol_FrameBg] = paletteVector(p::kPanel);
    colours[ImGuiCol_FrameBgHovered] = paletteVector(p::kSelectedFill);
    colours[ImGuiCol_FrameBgActive] = paletteVector(p::kPressedFill);
    colours[ImGuiCol_CheckMark] = paletteVector(p::kBright);
    colours[ImGuiCol_Button] = paletteVector(p::kPanel);
    colours[ImGuiCol_ButtonHovered] = paletteVector(p::kSelectedFill);
    colours[ImGuiCol_ButtonActive] = paletteVector(p::kPressedFill);
    colours[ImGuiCol_Header] = paletteVector(p::kSelectedFill);
    colours[ImGuiCol_HeaderHovered] = paletteVector(p::kPressedFill);
    colours[ImGuiCol_HeaderActive] = paletteVector(p::kPressedFill);
    colours[ImGuiCol_TitleBg] = paletteVector(p::kSelectedFill);
    colours[ImGuiCol_TitleBgActive] = paletteVector(p::kSelectedFill);
    colours[ImGuiCol_NavHighlight] = paletteVector(p::kBright);
    colours[ImGuiCol_TextSelectedBg] = paletteVector(p::kPressedFill);
    colours[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0F, 0.0F, 0.0F, 0.6F);
}

// The three faces at the DPI's sizes, with Latin-1 (U+00D7 among it) and Cyrillic. False when a file is missing.
bool loadLauncherFonts(const LauncherResources& resources, void*& title, void*& heading, void*& body) {
    // The array is static because the atlas keeps the pointer and reads the ranges only when it is
    // built, which happens after this function has returned. It holds first and last code points
    // in pairs, and the single zero ends the list.
    static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x0400, 0x04FF, 0};
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const std::string folder = kFontFolder;
    ImFont* bodyFont = atlas->AddFontFromFileTTF((folder + "DejaVuSans.ttf").c_str(), resources.bodyFontSize, nullptr,
                                                 kRanges);
    ImFont* titleFont = atlas->AddFontFromFileTTF((folder + "DejaVuSansCondensed-Bold.ttf").c_str(),
                                                  resources.titleFontSize, nullptr, kRanges);
    ImFont* headingFont = atlas->AddFontFromFileTTF((folder + "DejaVuSansCondensed-Bold.ttf").c_str(),
                                                    resources.headingFontSize, nullptr, kRanges);
    // The output pointers are written only when all three faces are there, so a failed call leaves
    // the caller's values as they were.
    if (bodyFont == nullptr || titleFont == nullptr || headingFont == nullptr) {
        return false;
    }
    title = titleFont;
    heading = headingFont;
    body = bodyFont;
    return true;
}

// Reads the horizontal DPI of display 0 and falls back to 96 when SDL reports an error, a
// non-finite number or less than 1. Values are capped at 960 before rounding, which keeps the
// conversion to int and the sizes derived from it in range. A reading of 143.6 becomes 144.
int systemDpi() {
    float horizontal = 0.0F;
    if (SDL_GetDisplayDPI(0, nullptr, &horizontal, nullptr) != 0 || !std::isfinite(horizontal) || horizontal < 1.0F) {
        return 96;
    }
    return static_cast<int>(std::lround(std::min(horizontal, 960.0F)));
}

void setWindowIcon(SDL_Window* window, std::vector<std::uint32_t>& pixels, int side) {
    if (pixels.empty()) {
        return;
    }
    // The surface only borrows the pixel memory, so the vector must outlive it. The pitch is side
    // * 4 bytes, meaning 128 for a side of 32, and the vector has to hold side * side pixels. SDL
    // takes its own copy for the icon, so the surface can be freed at once. Without a surface the
    // window simply keeps the default icon.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), side, side, 32, side * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

// A tab or bottom button: the fill (pressed or its own), a one-pixel border, the selected underline and the
// centred caption. Returns whether it was clicked; a disabled one cannot be.
bool drawOwnerDrawnButton(const char* id, std::string_view caption, const LauncherRect& rect, std::uint32_t border,
                          std::uint32_t fill, std::uint32_t text, bool selected, bool disabled, ImFont* font) {
    namespace p = launcher_palette;
    ImGui::SetCursorScreenPos({static_cast<float>(rect.x), static_cast<float>(rect.y)});
    // ImGui asserts on an invisible button of zero size, so a collapsed rectangle still gets one
    // pixel each way.
    const ImVec2 size{static_cast<float>(std::max(rect.width, 1)), static_cast<float>(std::max(rect.height, 1))};
    bool clicked = false;
    bool pressed = false;
    // The dummy takes up the same space but has no ID, so it can be neither clicked nor reached
    // with the keyboard. For the enabled case, IsItemActive refers to the item submitted last and
    // therefore has to follow the button directly.
    if (disabled) {
        ImGui::Dummy(size);
    } else {
        clicked = ImGui::InvisibleButton(id, size);
        pressed = ImGui::IsItemActive();
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 min{static_cast<float>(rect.x), static_cast<float>(rect.y)};
    const ImVec2 max{static_cast<float>(rect.right()), static_cast<float>(rect.bottom())};
    list->AddRectFilled(min, max, paletteColour(pressed ? p::kPressedFill : fill));
    outline(list, rect, 1, paletteColour(disabled ? p::kGrid : border));
    if (selected && !disabled) {
        list->AddRectFilled({min.x + 2, max.y - 3}, {max.x - 2, max.y - 2}, paletteColour(border));
    }
    // CalcTextSize measures with the current font, so the font is pushed first; otherwise the
    // caption would be centred by the width of another face.
    ImGui::PushFont(font);
    const ImVec2 extent = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size());
    const float offset = pressed ? 1.0F : 0.0F;
    // Centres the caption but never starts it left of 4 pixels inside the edge. In a button at x
    // 100 with width 160, a 60-pixel caption starts at 150. A 200-pixel one would start at 80, so
    // it is held at 104 and the clip rectangle cuts its right end at 258. While pressed, the
    // caption moves one pixel right and down.
    const ImVec2 at{std::max(min.x + 4, min.x + (size.x - extent.x) / 2) + offset,
                    min.y + (size.y - extent.y) / 2 + offset};
    const ImVec4 clip{min.x + 2, min.y, max.x - 2, max.y};
    list->AddText(font, font->FontSize, at, paletteColour(disabled ? p::kDim : text), caption.data(),
                  caption.data() + caption.size(), 0.0F, &clip);
    ImGui::PopFont();
    return clicked;
}

void placeAt(int x, int y) {
    ImGui::SetCursorScreenPos({static_cast<float>(x), static_cast<float>(y)});
}

// The wrap position is relative to the ImGui window while x is a screen coordinate. The two agree
// because drawFrame puts the launcher window at 0, 0 and the style has no window padding; in a
// window placed elsewhere the text would wrap at the wrong column. The text is drawn unformatted,
// so percent signs in it are harmless.
void textAt(std::string_view text, int x, int y, int width, ImFont* font, std::uint32_t colour) {
    placeAt(x, y);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, paletteColour(colour));
    ImGui::PushTextWrapPos(static_cast<float>(x + std::max(width, 1)));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Draws a combo over entries the caller owns and writes the picked index to selection. The result
// is true whenever an entry is clicked, even the one already chosen. An index out of range, such
// as 5 with 3 entries, shows an empty field and stays as it is until the user picks something.
bool comboOf(const char* id, int& selection, const std::string_view* entries, std::size_t count) {
    // Every entry views a string literal or a kept std::string, so its bytes end with a zero and go to ImGui
    // as they are, without a copy per frame.
    const char* shown =
        selection >= 0 && static_cast<std::size_t>(selection) < count ? entries[selection].data() : "";
    bool changed = false;
    ImGui::PushID(id);
    if (ImGui::BeginCombo("##combo", shown)) {
        for (std::size_t i = 0; i < count; ++i) {
            // ImGui derives an item's ID from its label, so the index is pushed to keep two
            // entries with the same text apart.
            ImGui::PushID(static_cast<int>(i));
            const bool chosen = static_cast<int>(i) == selection;
            if (ImGui::Selectable(entries[i].data(), chosen)) {
                selection = static_cast<int>(i);
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return changed;
}

} // namespace

// Builds everything in the order of dependence: resources for the DPI, the hidden window, the GL
// context, ImGui with its backends and fonts, then the texts. The model is held by reference and
// must outlive the window. A constructor that throws never reaches the destructor, so a failing
// step has to release what earlier steps created.
LauncherWindow::LauncherWindow(LauncherModel& model, std::function<bool()> onStarted)
    : model_(model), onStarted_(std::move(onStarted)), browser_(std::make_unique<CueBrowserState>()) {
    model_.resources = makeLauncherResources(systemDpi());
    const LauncherSize client = launcherClientSize(model_.resources.dpi);
    const LauncherSize minimum = launcherMinimumClientSize(model_.resources.dpi);

    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both. The 3.3 core profile matches the "#version 330" given to ImGui's OpenGL
    // backend.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const std::string title(launcherWindowTitle(model_.language));
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, client.width,
                               client.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        SDL_GL_ResetAttributes();
        throw std::runtime_error(std::string(kLauncherWindowFailed));
    }
    context_ = SDL_GL_CreateContext(window_);
    // Creating the context and making it current are separate steps, and either can fail. The
    // context is deleted only if it exists, and before the window it was created for.
    if (context_ == nullptr || SDL_GL_MakeCurrent(window_, context_) != 0) {
        if (context_ != nullptr) {
            SDL_GL_DeleteContext(context_);
        }
        SDL_DestroyWindow(window_);
        SDL_GL_ResetAttributes();
        throw std::runtime_error(std::string(kLauncherWindowFailed));
    }
    // Asks for a swap on each vertical retrace, which also paces the drawing. The result is not
    // checked: if the driver refuses, frames are just not held back.
    SDL_GL_SetSwapInterval(1);
    SDL_SetWindowMinimumSize(window_, minimum.width, minimum.height);
    setWindowIcon(window_, model_.resources.bigIcon, model_.resources.bigIconSide);
    SDL_Rect usable{};
    // Centres the client area in the part of display 0 that panels leave free. With 1920 usable
    // pixels from x 0 and a client width of 1000, the window goes to x 460. If the bounds are
    // unavailable, the position is left to the window manager.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        SDL_SetWindowPosition(window_, usable.x + (usable.w - client.width) / 2,
                              usable.y + (usable.h - client.height) / 2);
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With null names ImGui writes no settings or log file into the working directory, so its
    // windows start from the same state on each run.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    applyPalette();
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, context_)) {
        ImGui::DestroyContext();
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        throw std::runtime_error(std::string(kLauncherInterfaceFailed));
    }
    if (!ImGui_ImplOpenGL3_Init("#version 330") ||
        !loadLauncherFonts(model_.resources, titleFont_, headingFont_, bodyFont_)) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        throw std::runtime_error(std::string(kLauncherInterfaceFailed));
    }
    // Text drawn without a pushed font, such as that of the message popup, uses the body face
    // whatever the order in which the fonts were loaded.
    io.FontDefault = asFont(bodyFont_);
    imguiReady_ = true;
    // Fills the cached labels and titles before the first frame, which draws from them. The window
    // is shown only after that, so the user does not see it half set up.
    applyLauncherLanguage();
    SDL_ShowWindow(window_);
}

LauncherWindow::~LauncherWindow() {
    // ImGui's OpenGL backend deletes its textures, buffers and shaders here, so it has to shut
    // down while the GL context still exists. The context and the window follow in the reverse of
    // their creation.
    if (imguiReady_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    // The game's window asks for its own context; nothing of the launcher's request may carry over.
    SDL_GL_ResetAttributes();
}

// After a successful start the window stays open while a popup is set, so the user can read a save
// warning first. Closing the window ends it at once, popup or not.
bool LauncherWindow::finished() const noexcept {
    return closed_ || (model_.startRequested && popup_.caption.empty());
}

// Rebuilds the strings that would otherwise be composed on every frame. Call it after a change to
// the model's language or page values that these labels show, or the old text remains on screen.
void LauncherWindow::refreshFromModel() {
    selectedLabel_ = model_.gamePage.selectedLabel();
    graphicsTexts_ = graphicsPageTexts(model_.graphicsPage, model_.language);
    browserTitle_ = std::string(launcherTexts(model_.language)[LauncherText::GameImage]) + "###cueBrowser";
}

void LauncherWindow::applyLauncherLanguage() {
    SDL_SetWindowTitle(window_, std::string(launcherWindowTitle(model_.language)).c_str());
    refreshFromModel();
}

// Replaces whatever message was set before. A non-empty caption is what marks a popup as shown in
// handleEvent, drawFrame and finished, so the caption must not be empty. The part of the title
// from "###" on is the popup's ID, which therefore stays the same for each caption and language.
void LauncherWindow::showPopup(std::string_view caption, std::string_view text, Popup::Focus focus, bool finishes) {
    popup_.caption = std::string(caption);
    popup_.title = popup_.caption + "###launcherPopup";
    popup_.text = std::string(text);
    popup_.opened = false;
    popup_.focusAfter = focus;
    popup_.finishesWindow = finishes;
}

// Turns the outcome of startLauncher into what the user sees. Each failed check shows its message
// and names the control that gets the keyboard focus once the message is dismissed: the path, the
// language or the resolution.
void LauncherWindow::requestPlay() {
    const LauncherTexts& texts = launcherTexts(model_.language);
    switch (startLauncher(model_)) {
    case LauncherStart::DiscRequired:
        showPopup(texts[LauncherText::DiscRequiredCaption], texts[LauncherText::DiscRequiredText], Popup::Focus::Path,
                  false);
        break;
    case LauncherStart::LanguagePackMissing:
        showPopup(texts[LauncherText::PackMissingCaption], texts[LauncherText::PackMissingText],
                  Popup::Focus::Language, false);
        break;
    case LauncherStart::InvalidResolution:
        showPopup(texts[LauncherText::InvalidResolutionCaption], texts[LauncherText::InvalidResolutionText],
                  Popup::Focus::Resolution, false);
        break;
    case LauncherStart::Started:
        refreshFromModel();
        // The callback runs once the start has succeeded, and false from it leads to the save
        // warning. The start still stands; the popup only delays finished() until it is dismissed.
        // An empty callback counts as success.
        if (onStarted_ && !onStarted_()) {
            showPopup(texts[LauncherText::SaveWarningCaption], texts[LauncherText::SaveWarningText],
                      Popup::Focus::None, true);
        }
        break;
    }
}

void LauncherWindow::switchPage() {
    // Only the Launch and Settings pages are built (the other tabs stay disabled), so either direction of
    // Ctrl+Tab goes to the other one.
    model_.page = model_.page == LauncherPage::Game ? LauncherPage::Graphics : LauncherPage::Game;
}

// Takes the launcher's own keys first and hands the rest to ImGui. An early return keeps the event
// from ImGui, so one key press does not act twice. The actions are mostly flags that the next
// drawFrame picks up, which means events can be handled between frames without drawing.
void LauncherWindow::handleEvent(const SDL_Event& event) {
    const bool popupShown = !popup_.caption.empty();
    switch (event.type) {
    case SDL_QUIT:
        closed_ = true;
        return;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            closed_ = true;
            return;
        }
        break;
    case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        const bool control = (event.key.keysym.mod & KMOD_CTRL) != 0;
        if (key == SDLK_F12) {
            screenshotRequested_ = true;
            return;
        }
        if (event.key.repeat != 0 && (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE)) {
            return; // a held key acts once: a repeat must not dismiss the popup its first press opened
        }
        // The key only sets a flag, and drawPopup closes the message within the next frame. Since
        // ImGui does not get the press, it cannot also activate a focused button with it.
        if (popupShown && (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE)) {
            dismissPopup_ = true;
            return;
        }
        // While a dialog is up, the page shortcuts are off and the key goes to ImGui. Otherwise
        // Escape in the file browser would close the whole launcher.
        if (popupShown || browserOpen_) {
            break;
        }
        if (key == SDLK_TAB && control) {
            switchPage();
            return;
        }
        // While a text field is being edited, Enter and Escape belong to the field, where they end
        // or revert the edit. Only outside a field do they mean Play and Close.
        const bool typing = ImGui::GetIO().WantTextInput;
        if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && !typing) {
            playRequested_ = true;
            return;
        }
        if (key == SDLK_ESCAPE && !typing) {
            closed_ = true;
            return;
        }
        break;
    }
    default:
        break;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
}

void LauncherWindow::paintLauncher(const LauncherLayout& layout, int width, int height) {
    namespace p = launcher_palette;
    // The background list is drawn behind all ImGui windows. The launcher window has no background
    // of its own, so this picture shows through it. Later calls cover earlier ones, which is why
    // the grid comes before the panel that hides it.
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    list->AddRectFilled({0, 0}, {w, h}, paletteColour(p::kWindow));
    const ImU32 grid = paletteColour(p::kGrid);
    // Lines are one-pixel filled rectangles on whole coordinates, like the strips in outline, so
    // antialiasing does not blend their colour. The vertical ones start at kLauncherGridTop and
    // leave the strip above it free for the banner.
    for (int x = 0; x < width; x += kLauncherGridStep) {
        list->AddRectFilled({static_cast<float>(x), static_cast<float>(kLauncherGridTop)},
                            {static_cast<float>(x + 1), h}, grid);
    }
    for (int y = kLauncherGridTop; y < height; y += kLauncherGridStep) {
        list->AddRectFilled({0, static_cast<float>(y)}, {w, static_cast<float>(y + 1)}, grid);
    }
    const LauncherRect& content = layout.content;
    list->AddRectFilled({static_cast<float>(content.x), static_cast<float>(content.y)},
                        {static_cast<float>(content.right()), static_cast<float>(content.bottom())},
                        paletteColour(p::kPanel));
    outline(list, content, 2, paletteColour(p::kAccent));
    const LauncherRect banner = launcherBannerRect(width);
    ImFont* title = asFont(titleFont_);
    // Centres the line of text vertically in the banner: a height of 40 and a font size of 24
    // leave 8 pixels above. The clip rectangle cuts the text off at the banner's edge when the
    // window is narrow.
    const float top = static_cast<float>(banner.y) + (static_cast<float>(banner.height) - title->FontSize) / 2;
    const ImVec4 clip{static_cast<float>(banner.x), static_cast<float>(banner.y), static_cast<float>(banner.right()),
                      static_cast<float>(banner.bottom())};
    list->AddText(title, title->FontSize, {static_cast<float>(banner.x), top}, paletteColour(p::kBanner),
                  kLauncherBanner.data(), kLauncherBanner.data() + kLauncherBanner.size(), 0.0F, &clip);
}

void LauncherWindow::drawTabsAndButtons(const LauncherLayout& layout) {
    namespace p = launcher_palette;
    const LauncherTexts& texts = launcherTexts(model_.language);
    const LauncherText captions[4] = {LauncherText::LaunchTab, LauncherText::SettingsTab, LauncherText::ControlsTab,
                                      LauncherText::DossiersTab};
    const char* ids[4] = {"##tab0", "##tab1", "##tab2", "##tab3"};
    ImFont* heading = asFont(headingFont_);
    for (int i = 0; i < 4; ++i) {
        // The loop index doubles as the LauncherPage value, so the captions, the IDs and the
        // layout's tabs must keep the order of that enum. After a click the new page is already
        // drawn in this frame, because drawFrame looks at the page afterwards, while the tab's
        // highlight follows in the next one.
        const bool current = static_cast<int>(model_.page) == i;
        const bool available = i < 2; // the Controls and Dossiers pages are not part of this window yet
        if (drawOwnerDrawnButton(ids[i], texts[captions[i]], layout.tabs[static_cast<std::size_t>(i)],
                                 current ? p::kBright : p::kAccent, current ? p::kSelectedFill : p::kPanel,
                                 current ? p::kText : p::kDim, current, !available, heading)) {
            model_.page = static_cast<LauncherPage>(i);
        }
    }
    if (drawOwnerDrawnButton("##play", texts[LauncherText::Play], layout.play, p::kBright, p::kPanel, p::kText, false,
                             false, heading)) {
        playRequested_ = true;
    }
    if (drawOwnerDrawnButton("##close", texts[LauncherText::Close], layout.close, p::kCloseBorder, p::kPanel, p::kText,
                             false, false, heading)) {
        closed_ = true;
    }
}

void LauncherWindow::drawGamePage(const LauncherRect& content) {
    namespace p = launcher_palette;
    const LauncherTexts& texts = launcherTexts(model_.language);
    const int left = content.x;
    const int top = content.y;
    const int right = content.right();
    const int x = left + 24;
    const int r = right - 24;
    // The row never gets narrower than the 260 pixels from left + 24 to left + 284. The 112-pixel
    // Browse button ends at the same right edge in both cases: right - 136 + 112 is right - 24,
    // and left + 172 + 112 is left + 284.
    const int w = std::max(left + 284, r) - x;
    const int browseX = left + 284 < r ? right - 136 : left + 172;
    ImFont* heading = asFont(headingFont_);
    ImFont* body = asFont(bodyFont_);

    textAt(texts[LauncherText::GameImage], x, top + 22, w, heading, p::kText);
    placeAt(x, top + 52);
    ImGui::SetNextItemWidth(static_cast<float>(std::max(browseX - x - 12, 120)));
    // The focus request applies to the next widget, so it must stand directly before the input
    // field. Clearing it makes it act once; otherwise the field would take the focus back on every
    // frame.
    if (focus_ == Popup::Focus::Path) {
        ImGui::SetKeyboardFocusHere();
        focus_ = Popup::Focus::None;
    }
    // True on each edit, not just on Enter, so the path is committed and the label below renewed
    // while the user types.
    if (ImGui::InputText("##path", &model_.gamePage.editText, ImGuiInputTextFlags_AutoSelectAll)) {
        model_.gamePage.commitPath();
        selectedLabel_ = model_.gamePage.selectedLabel();
    }
    placeAt(browseX, top + 49);
    ImGui::PushFont(heading);
    if (ImGui::Button(texts[LauncherText::Browse].data(), {112, 34})) {
        browserRequested_ = true;
    }
    ImGui::PopFont();
    textAt(texts[LauncherText::LaunchHint], x, top + 90, w, body, p::kText);
    textAt(texts[LauncherText::TextLanguage], x, top + 156, w, heading, p::kText);
    placeAt(x, top + 186);
    ImGui::SetNextItemWidth(static_cast<float>(std::min(w, 280)));
    if (focus_ == Popup::Focus::Language) {
        ImGui::SetKeyboardFocusHere();
        focus_ = Popup::Focus::None;
    }
    // The position in this array is cast to game::Language and back, so the entries must follow
    // the values of that enum. A language value above 2 is shown as the first entry.
    const std::string_view languages[3] = {texts[LauncherText::English], texts[LauncherText::Russian],
                                           "PORTUGUÊS (BRASIL)"};
    int selection = static_cast<int>(model_.language);
    if (selection > 2) {
        selection = 0;
    }
    // The language is stored first, since applyLauncherLanguage reads it from the model for the
    // title and the cached labels. The rest of this frame still uses the old text record, and the
    // next frame is wholly in the new language.
    if (comboOf("language", selection, languages, 3)) {
        model_.gamePage.setLanguage(static_cast<game::Language>(selection));
        applyLauncherLanguage();
    }
    textAt(selectedLabel_, x, top + 240, w, body, p::kText);
}

void LauncherWindow::drawGraphicsPage(const LauncherRect& content) {
    GraphicsPage& page = model_.graphicsPage;
    const GraphicsPageTexts& texts = graphicsTexts_;
    const int left = content.x;
    const int top = content.y;
    // Two equal columns with 24 pixels outside on each side and 32 between them, hence the 80. A
    // content width of 760 gives columns of 340; the second starts at left + 396 and ends at left
    // + 736. Below 220 pixels a column stops shrinking and the page runs past the panel instead.
    const int w = std::max(std::max(content.width - 80, 0) / 2, 220);
    const int x = left + 24;
    const int x2 = left + w + 56;
    const int wide = std::max(2 * w + 32, 0);
    ImFont* body = asFont(bodyFont_);
    ImGui::PushFont(body);

    placeAt(x, top + 12);
    // The pushed ID is fixed while the label is translated, so the two radio buttons stay distinct
    // even if a language gives them the same caption.
    ImGui::PushID("graphicsView");
    if (ImGui::RadioButton(texts.graphicsView.data(), !page.cheatsView)) {
        page.cheatsView = false;
    }
    ImGui::PopID();
    placeAt(left + 204, top + 12);
    ImGui::PushID("cheatsView");
    if (ImGui::RadioButton(texts.cheatsView.data(), page.cheatsView)) {
        page.cheatsView = true;
    }
    ImGui::PopID();
    if (page.cheatsView) {
        for (std::size_t i = 0; i < page.cheats.size(); ++i) {
            // Rows are 34 pixels apart, so the first is at top + 52 and an eighth at top + 290.
            // The note at top + 338 leaves room for eight rows; more of them would run into it.
            placeAt(x, top + 52 + 34 * static_cast<int>(i));
            ImGui::PushID(static_cast<int>(i));
            ImGui::Checkbox(texts.cheats[i].data(), &page.cheats[i]);
            ImGui::PopID();
        }
        textAt(texts.cheatsNote, x, top + 338, wide, body, launcher_palette::kDim);
        ImGui::PopFont();
        return;
    }

    const auto label = [&](std::string_view text, int y) { textAt(text, x, y, w, body, launcher_palette::kText); };
    label(texts.internalResolution, top + 52);
    placeAt(x, top + 74);
    // The arrow button is a square of one frame height and is joined to the field without a gap,
    // so the two together are exactly as wide as the combos below.
    ImGui::SetNextItemWidth(static_cast<float>(w) - ImGui::GetFrameHeight());
    if (focus_ == Popup::Focus::Resolution) {
        ImGui::SetKeyboardFocusHere();
        focus_ = Popup::Focus::None;
    }
    ImGui::InputText("##resolution", &page.resolutionText, ImGuiInputTextFlags_AutoSelectAll);
    // Cuts the text after ImGui has taken the input, so typed and pasted text are held to the same
    // limit in bytes.
    if (page.resolutionText.size() > kResolutionTextLimit) {
        page.resolutionText.resize(kResolutionTextLimit);
    }
    ImGui::SameLine(0.0F, 0.0F);
    if (ImGui::ArrowButton("##modes", ImGuiDir_Down)) {
        ImGui::OpenPopup("##modeList");
    }
    if (ImGui::BeginPopup("##modeList")) {
        // The list only fills in the text field, which remains the single value. A typed
        // resolution that is not in the list is therefore possible, and an entry is marked only if
        // its label equals the text exactly.
        for (const DisplayMode& mode : page.modes) {
            const std::string text = displayModeLabel(mode);
            if (ImGui::Selectable(text.c_str(), text == page.resolutionText)) {
                page.resolutionText = text;
            }
        }
        ImGui::EndPopup();
    }
    label(texts.aspectRatio, top + 120);
    placeAt(x, top + 142);
    ImGui::SetNextItemWidth(static_cast<float>(w));
    comboOf("aspect", page.aspect, texts.aspectEntries.data(), texts.aspectEntries.size());
    label(texts.antialiasing, top + 188);
    placeAt(x, top + 210);
    ImGui::SetNextItemWidth(static_cast<float>(w));
    comboOf("antialiasing", page.antialiasing, texts.antialiasingEntries.data(), texts.antialiasingEntries.size());
    label(texts.frameLimit, top + 256);
    placeAt(x, top + 278);
    ImGui::SetNextItemWidth(static_cast<float>(w));
    {
        // The frame-limit labels are owned strings; the combo takes views of them.
        std::string_view views[16];
        // The views live on the stack for this call only, and entries past the sixteenth are not
        // offered. Raise the array size together with this limit. The strings they point to belong
        // to graphicsTexts_, which is not changed while the page is drawn.
        const std::size_t count = std::min<std::size_t>(texts.frameLimitEntries.size(), 16);
        for (std::size_t i = 0; i < count; ++i) {
            views[i] = texts.frameLimitEntries[i];
        }
        comboOf("frameLimit", page.frameLimit, views, count);
    }
    placeAt(x, top + 324);
    ImGui::PushID("console");
    ImGui::Checkbox(texts.showConsole.data(), &page.showConsole);
    ImGui::PopID();

    // One checkbox: its caption, the page value it edits in place, and whether it is greyed out
    // while bilinear filtering is off. The array order below is the order on screen, with rows 31
    // pixels apart from top + 52 on.
    struct Box {
        std::string_view text;
        bool* value;
        bool needsBilinear;
    };
    const Box boxes[] = {
        {texts.bilinear, &page.bilinear, false},
        {texts.trilinear, &page.trilinear, true},
        {texts.anisotropic, &page.anisotropic, true},
        {texts.volumetricEffects, &page.volumetricEffects, false},
        {texts.missionSkyboxes, &page.missionSkyboxes, false},
        {texts.hdTextures, &page.hdTextures, false},
        {texts.showFps, &page.showFps, false},
        {texts.crosshair, &page.crosshair, false},
        {texts.skipIntro, &page.skipIntro, false},
        {texts.verticalSync, &page.verticalSync, false},
        {texts.borderlessFullscreen, &page.borderlessFullscreen, false},
    };
    for (std::size_t i = 0; i < std::size(boxes); ++i) {
        placeAt(x2, top + 52 + 31 * static_cast<int>(i));
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginDisabled(boxes[i].needsBilinear && !page.bilinear);
        // The rule runs after a change to any of the boxes, so that the filter values are brought
        // into line at once and not only when the bilinear box itself is clicked.
        if (ImGui::Checkbox(boxes[i].text.data(), boxes[i].value)) {
            applyFilterRule(page);
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::PopFont();
}

void LauncherWindow::drawCueBrowser() {
    CueBrowser& browser = browser_->browser;
    // The flag comes from the Browse button and is cleared so that one click counts once. The
    // browser is set up from the text in the path field, and the old highlight is dropped because
    // it belonged to the earlier listing.
    if (browserRequested_) {
        browserRequested_ = false;
        openCueBrowser(browser, model_.gamePage.editText);
        browser_->selected = -1;
        ImGui::OpenPopup("##cueBrowser");
        browserOpen_ = true;
    }
    const LauncherTexts& texts = launcherTexts(model_.language);
    ImGui::SetNextWindowSize({720, 480}, ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, {0.5F, 0.5F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {12, 12});
    if (!ImGui::BeginPopupModal(browserTitle_.c_str(), nullptr,
                                ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::PopStyleVar();
        browserOpen_ = false;
        return;
    }
    ImGui::TextUnformatted(browser.folder.string().c_str());
    const std::string_view filters[2] = {texts[LauncherText::DiscImagesFilter], texts[LauncherText::AllFilesFilter]};
    int filter = browser.allFiles ? 1 : 0;
    ImGui::SetNextItemWidth(280);
    // The filter decides which names are listed, so the folder has to be read again after a
    // change. Index 1 stands for all files, in line with the order of the filters array.
    if (comboOf("filter", filter, filters, 2)) {
        browser.allFiles = filter == 1;
        listCueFolder(browser);
    }
    std::filesystem::path chosen;
    bool leave = false;
    // The negative height leaves 40 pixels below the list for the button. EndChild is called
    // outside the condition because ImGui requires it even when BeginChild returns false.
    if (ImGui::BeginChild("##entries", {0, -40}, true)) {
        for (std::size_t i = 0; i < browser.entries.size(); ++i) {
            const CueBrowserEntry& entry = browser.entries[i];
            const std::string text = entry.folder ? "[" + entry.name + "]" : entry.name;
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(text.c_str(), browser_->selected == static_cast<int>(i),
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                browser_->selected = static_cast<int>(i);
                // A single click on a file takes it, while a folder is only highlighted by one
                // click and is activated by a double click.
                if (ImGui::IsMouseDoubleClicked(0) || !entry.folder) {
                    // Activation gets the browser itself and may change its entries, so the loop
                    // ends here and does not touch entry again. The ID is popped before the break
                    // to keep ImGui's stack balanced.
                    chosen = activateCueEntry(browser, i);
                    browser_->selected = -1;
                    ImGui::PopID();
                    break;
                }
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // An empty path means that no file was chosen in this frame, for example after entering a
    // folder. A chosen one goes to the page, the cached label is renewed and the path field gets
    // the focus.
    if (!chosen.empty()) {
        model_.gamePage.choosePath(chosen);
        selectedLabel_ = model_.gamePage.selectedLabel();
        focus_ = Popup::Focus::Path;
        leave = true;
    }
    if (ImGui::Button("OK##browserCancel", {96, 28}) || leave) {
        ImGui::CloseCurrentPopup();
        browserOpen_ = false;
    }
    ImGui::EndPopup();
    ImGui::PopStyleVar();
}

void LauncherWindow::drawPopup() {
    if (popup_.caption.empty()) {
        return;
    }
    // OpenPopup is called once per message, and showPopup resets the flag for the next one. The
    // call has to be made at the same level of the ID stack as BeginPopupModal, or the two IDs
    // would differ.
    if (!popup_.opened) {
        ImGui::OpenPopup("###launcherPopup");
        popup_.opened = true;
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, {0.5F, 0.5F});
    ImGui::SetNextWindowSize({520, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {16, 14});
    // Takes over the key press that handleEvent recorded and clears it, so it cannot dismiss a
    // later message as well.
    bool close = dismissPopup_;
    dismissPopup_ = false;
    if (ImGui::BeginPopupModal(popup_.title.c_str(), nullptr,
                               ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize)) {
        // Zero wraps the text at the window's right edge. The width is fixed at 520, and the
        // height of 0 set above lets ImGui fit the window to the wrapped lines.
        ImGui::PushTextWrapPos(0.0F);
        ImGui::TextUnformatted(popup_.text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        if (ImGui::Button("OK", {96, 30})) {
            close = true;
        }
        if (close) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    // Done after EndPopup, because resetting popup_ also clears the title and text drawn above.
    // The pages were drawn earlier in this frame, so the focus request takes effect in the next
    // one. The empty caption lets finished() become true if the start was made.
    if (close) {
        focus_ = popup_.focusAfter;
        popup_ = Popup{};
    }
}

// Draws one frame and, if picture is given, copies it there as well. A Play request is handled
// before the ImGui frame begins, so the model and the cached texts do not change halfway through
// drawing. It is dropped while a message is shown or once the start is requested, which prevents a
// second start.
void LauncherWindow::drawFrame(LauncherPicture* picture) {
    if (playRequested_) {
        playRequested_ = false;
        if (popup_.caption.empty() && !model_.startRequested) {
            requestPlay();
        }
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    int width = 0;
    int height = 0;
    // The layout works in window coordinates, the viewport further down in pixels. On a scaled
    // display these can differ, say 1000 against 2000 wide, so the drawable size is queried
    // separately.
    SDL_GetWindowSize(window_, &width, &height);
    const LauncherLayout layout = layoutLauncher(width, height);
    paintLauncher(layout, width, height);

    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({static_cast<float>(width), static_cast<float>(height)});
    constexpr ImGuiWindowFlags kWhole = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##launcher", nullptr, kWhole);
    drawTabsAndButtons(layout);
    if (model_.page == LauncherPage::Graphics) {
        drawGraphicsPage(layout.content);
    } else {
        drawGamePage(layout.content);
    }
    // Both dialogs are submitted inside the launcher window and after the page, so a Browse click
    // on the page is already handled in the same frame.
    drawCueBrowser();
    drawPopup();
    ImGui::End();

    ImGui::Render();
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    glViewport(0, 0, drawableWidth, drawableHeight);
    const ImVec4 background = paletteVector(launcher_palette::kWindow);
    glClearColor(background.x, background.y, background.z, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (picture != nullptr) {
        readPixels(*picture, drawableWidth, drawableHeight);
    }
    // F12 only sets the flag in handleEvent, because the picture has to be taken after the frame
    // is rendered and before the swap.
    if (screenshotRequested_) {
        screenshotRequested_ = false;
        Hal_SaveScreenshot(drawableWidth, drawableHeight);
    }
    SDL_GL_SwapWindow(window_);
}

void LauncherWindow::readPixels(LauncherPicture& picture, int width, int height) {
    picture.width = width;
    picture.height = height;
    std::vector<std::uint8_t>& pixels = picture.rgb;
    // Three bytes per pixel, so 4 by 3 gives 36. Negative sizes count as zero, and the factors are
    // widened to size_t before multiplying so that a large window does not overflow int. A picture
    // without pixels ends here with an empty buffer.
    pixels.assign(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 3,
                  0);
    if (pixels.empty()) {
        return;
    }
    // Read before the swap: afterwards the back buffer's contents are undefined.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // OpenGL delivers the bottom row first, so rows are swapped in pairs to put the top one first.
    // With a height of 5, row 0 changes places with row 4 and row 1 with row 3, while row 2 stays
    // where it is.
    for (int y = 0; y < height / 2; ++y) {
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
                         pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)),
                         pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - y)));
    }
}

} // namespace cx::platform
