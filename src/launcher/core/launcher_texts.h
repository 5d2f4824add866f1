#pragma once

#include "game/language/language.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace cx::platform {

// The rows of the launcher's own texts, the same in every language record.
enum class LauncherText : std::size_t {
    // The window: tabs, buttons and the save warning.
    LaunchTab,
    SettingsTab,
    ControlsTab,
    DossiersTab,
    Play,
    Close,
    SaveWarningCaption,
    SaveWarningText,
    // The Launch page.
    Browse,
    GameImage,
    LaunchHint,
    Selected,
    NoCueSelected,
    TextLanguage,
    English,
    Russian,
    DiscImagesFilter,
    AllFilesFilter,
    DiscRequiredCaption,
    DiscRequiredText,
    PackMissingCaption,
    PackMissingText,
    // The Settings page.
    InternalResolution,
    AspectRatio,
    Antialiasing,
    FrameLimit,
    Bilinear,
    Trilinear,
    Anisotropic,
    VolumetricEffects,
    MissionSkyboxes,
    VerticalSync,
    BorderlessFullscreen,
    AntialiasingOff,
    SmaaUltra,
    Msaa2,
    Msaa4,
    Msaa8,
    Unlimited,
    FpsSuffix,
    AspectAdaptive,
    AspectOriginal,
    InvalidResolutionCaption,
    InvalidResolutionText,
    Count
};

inline constexpr std::size_t kLauncherTextCount = static_cast<std::size_t>(LauncherText::Count);

// One language's launcher texts, UTF-8.
struct LauncherTexts {
    std::array<std::string_view, kLauncherTextCount> rows;

    std::string_view operator[](LauncherText row) const noexcept { return rows[static_cast<std::size_t>(row)]; }
};

// The record of the language: Russian, Portuguese, else English.
const LauncherTexts& launcherTexts(game::Language language) noexcept;

// The window title, which is not a row: the Portuguese edition has its own name.
std::string_view launcherWindowTitle(game::Language language) noexcept;

inline constexpr std::string_view kLauncherBanner = "CORVANE // PC";
inline constexpr std::string_view kLauncherStartupCaption = "STARTUP FAILED";
inline constexpr std::string_view kLauncherWindowFailed = "The launcher window could not be created.";
inline constexpr std::string_view kLauncherInterfaceFailed = "The launcher user interface could not be initialized.";

} // namespace cx::platform
