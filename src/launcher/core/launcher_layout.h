#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cx::platform {

// The launcher's palette, 0xRRGGBB, shared by every page.
namespace launcher_palette {
inline constexpr std::uint32_t kWindow = 0x030804;       // client background
inline constexpr std::uint32_t kPanel = 0x070F08;        // content panel, button fill, edit and list background
inline constexpr std::uint32_t kGrid = 0x0E2611;         // background grid, disabled borders
inline constexpr std::uint32_t kAccent = 0x34AA40;       // content border, unselected tab border
inline constexpr std::uint32_t kText = 0xCDEEC4;         // normal text
inline constexpr std::uint32_t kDim = 0x70A06E;          // unselected tab text, disabled text
inline constexpr std::uint32_t kBright = 0x5CFF54;       // selected tab border, Play border
inline constexpr std::uint32_t kSelectedFill = 0x102C13; // selected tab fill
inline constexpr std::uint32_t kPressedFill = 0x143416;  // fill of a pressed button
inline constexpr std::uint32_t kCloseBorder = 0xD64A3A;  // Close border
inline constexpr std::uint32_t kBanner = 0xECC45C;       // banner text
inline constexpr std::uint32_t kAmber = 0xE8BE52;        // dossier panel
} // namespace launcher_palette

// A rectangle in client pixels: its left and top corner and its size.
struct LauncherRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const noexcept { return x + width; }
    int bottom() const noexcept { return y + height; }
    friend bool operator==(const LauncherRect&, const LauncherRect&) = default;
};

// Where the window's own controls lie in a client of W x H pixels; positions do not scale with the DPI.
struct LauncherLayout {
    std::array<LauncherRect, 4> tabs; // Launch, Settings, Controls, Dossiers
    LauncherRect play;
    LauncherRect close;
    LauncherRect content; // where the pages lie
};

LauncherLayout layoutLauncher(int clientWidth, int clientHeight) noexcept;

// The grid and the banner of the background.
inline constexpr int kLauncherGridTop = 126;
inline constexpr int kLauncherGridStep = 32;
inline constexpr LauncherRect launcherBannerRect(int clientWidth) noexcept {
    return {28, 16, clientWidth - 56, 48};
}

// A size of 96-DPI pixels at the DPI, rounded as the desktop rounds it; a DPI of 0 counts as 1.
int scaleForDpi(int value, int dpi) noexcept;

struct LauncherSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LauncherSize&, const LauncherSize&) = default;
};
// The first client size (960 x 720 at 96 DPI) and the smallest one the window allows (800 x 620 at 96 DPI).
LauncherSize launcherClientSize(int dpi) noexcept;
LauncherSize launcherMinimumClientSize(int dpi) noexcept;

// What depends on the DPI: the font sizes in pixels and the two icons (0xAARRGGBB, rows top down).
struct LauncherResources {
    int dpi = 96;
    float titleFontSize = 32.0F;   // bold condensed, the banner
    float headingFontSize = 18.0F; // bold condensed, tabs, buttons and page headings
    float bodyFontSize = 16.0F;    // everything else
    int bigIconSide = 32;
    int smallIconSide = 16;
    std::vector<std::uint32_t> bigIcon;
    std::vector<std::uint32_t> smallIcon;
};
LauncherResources makeLauncherResources(int dpi);

// The program's icon, drawn: a blue frame around a dark field with an orange cross of diagonals. Side x side
// opaque pixels, 0xAARRGGBB, rows top down; empty for a side below 1.
std::vector<std::uint32_t> makeFallbackIcon(int side);

// UTF-8 as UTF-16 units; a text that is not valid UTF-8 becomes one unit per byte, bytes 0x80..0xFF widened
// with their sign (U+FF80..U+FFFF), so that nothing is lost and nothing is guessed.
std::u16string utf8ToWide(std::string_view text);

} // namespace cx::platform
