#pragma once

#include "app/settings/launcher_settings.h"
#include "game/language/language.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::platform {

struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// The Settings page's controls: it edits nothing while the user works; Start checks the resolution text and
// copies every value into the settings record and the settings flags.
struct GraphicsPage {
    LauncherSettings* settings = nullptr; // the model's, not owned
    std::string resolutionText;           // UTF-8, at most kResolutionTextLimit bytes
    int aspect = 0;                       // 0 adaptive, 1 the PS1's 4:3
    int antialiasing = 0;                 // 0 off, 1 SMAA, 2..4 MSAA 2x, 4x, 8x
    int frameLimit = 0;                   // index into frameLimits
    bool bilinear = false;
    bool trilinear = false;
    bool anisotropic = false;
    bool volumetricEffects = false;
    bool missionSkyboxes = false;
    bool hdTextures = false;
    bool showFps = false;
    bool crosshair = false;
    bool skipIntro = false;
    bool showConsole = false;
    bool verticalSync = false;
    bool borderlessFullscreen = false;
    bool cheatsView = false;
    // InfiniteHealth, InfiniteArmor, InfiniteAmmo, InfiniteTimer, AllWeapons, OneShotKills, WeakEnemies,
    // StageSelect.
    std::array<bool, 8> cheats{};
    std::vector<DisplayMode> modes;        // in display order
    std::vector<std::int32_t> frameLimits; // ascending, 0 unlimited
};

inline constexpr std::size_t kResolutionTextLimit = 31;

// Loads the page from the record, the settings flags and the cheats, with the display's raw mode list.
void loadGraphicsPage(GraphicsPage& page, LauncherSettings& settings, std::span<const DisplayMode> rawModes);

// Trilinear and anisotropic filtering exist only over bilinear: without it both are cleared.
void applyFilterRule(GraphicsPage& page) noexcept;

// The custom resolution: blanks dropped, WIDTH x HEIGHT with 'x', 'X' or U+00D7 once, decimal digits only,
// at least 320 x 240 and at most 16,384 on each side, as launcher.ini and the command line hold them.
struct ParsedResolution {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool valid = false;
    friend bool operator==(const ParsedResolution&, const ParsedResolution&) = default;
};
ParsedResolution parseResolutionText(std::string_view text);
inline constexpr std::int32_t kResolutionSideLimit = 16384;

// The resolution list: the raw modes of at least 320 x 240, 640 x 480 and the current size, distinct, by
// pixel count, then width, then height.
std::vector<DisplayMode> enumerateDisplayModes(std::span<const DisplayMode> rawModes, DisplayMode current);
std::string displayModeLabel(DisplayMode mode);

// The frame limits offered, with the current one added when it is not among them; ascending.
std::vector<std::int32_t> frameLimitList(std::int32_t current);

// The page's texts in a language, lists included.
struct GraphicsPageTexts {
    std::string_view internalResolution, aspectRatio, antialiasing, frameLimit;
    std::string_view bilinear, trilinear, anisotropic, volumetricEffects, missionSkyboxes;
    std::string_view hdTextures, showFps, crosshair, skipIntro, showConsole;
    std::string_view verticalSync, borderlessFullscreen;
    std::string_view graphicsView, cheatsView;
    std::array<std::string_view, 8> cheats;
    std::string_view cheatsNote;
    std::array<std::string_view, 2> aspectEntries;
    std::array<std::string_view, 5> antialiasingEntries;
    std::vector<std::string> frameLimitEntries;
    std::string_view invalidCaption, invalidText;
};
GraphicsPageTexts graphicsPageTexts(const GraphicsPage& page, game::Language language);

// Start's check: false on an invalid resolution text, the record unchanged; else copies every control into the
// record, the settings flags and the cheats.
bool validateGraphicsPage(GraphicsPage& page);

} // namespace cx::platform
