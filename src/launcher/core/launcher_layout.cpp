// The window's geometry, its DPI scaling and the drawn icon: plain arithmetic, shared by the window and its tests.

#include "launcher/core/launcher_layout.h"

#include <algorithm>
#include <cstdlib>

namespace cx::platform {

// Computes control positions, DPI-scaled sizes and icon pixels, and converts UTF-8 to UTF-16 for
// the launcher. The layout works directly in client pixels, while window sizes, fonts and icon
// sides pass through scaleForDpi. makeLauncherResources joins that scaling with the icon drawing.
// Nothing here keeps state, so each result depends on the arguments alone.
LauncherLayout layoutLauncher(int clientWidth, int clientHeight) noexcept {
    LauncherLayout layout;
    // The 72 is two margins of 24 and three gaps of 8. A client 960 wide gives tabs of 222; the
    // lower bound of 4 keeps a tab at least one pixel wide.
    const int tabWidth = std::max(clientWidth - 72, 4) / 4;
    for (int i = 0; i < 4; ++i) {
        const int x = 24 + i * (tabWidth + 8);
        // The last tab runs to the right margin and so absorbs the division's remainder: at width
        // 962 it is 224 wide, the others 222.
        layout.tabs[static_cast<std::size_t>(i)] = {x, 78, i == 3 ? std::max(clientWidth - x - 24, 0) : tabWidth, 42};
    }
    const int bottomY = std::max(clientHeight - 56, 0);
    // Close is 124 wide with a margin of 24, hence 148. Play starts 160 further left and is 148
    // wide, which leaves a gap of 12.
    const int closeX = std::max(clientWidth - 148, 24);
    layout.close = {closeX, bottomY, 124, 42};
    layout.play = {std::max(closeX - 160, 24), bottomY, 148, 42};
    // The lower bounds 25 and 133 lie one past the content's corner, so its size never falls below
    // 1 x 1. A 960 x 720 client gives 912 x 518.
    const int right = std::max(clientWidth - 24, 25);
    const int bottom = std::max(clientHeight - 70, 133);
    layout.content = {24, 132, right - 24, bottom - 132};
    return layout;
}

// Multiplies in 64 bits, then divides by 96. Division truncates toward zero, so negatives are
// rounded through their positive mirror: at 144 DPI, 1 becomes 2 and -1 becomes -2.
int scaleForDpi(int value, int dpi) noexcept {
    const long long scale = dpi == 0 ? 1 : dpi;
    const long long product = static_cast<long long>(value) * scale;
    // Half away from zero, as the desktop's multiply-divide rounds.
    const long long rounded = product >= 0 ? (product + 48) / 96 : -((-product + 48) / 96);
    return static_cast<int>(std::clamp<long long>(rounded, -0x7FFFFFFF, 0x7FFFFFFF));
}

LauncherSize launcherClientSize(int dpi) noexcept {
    return {scaleForDpi(960, dpi), scaleForDpi(720, dpi)};
}

LauncherSize launcherMinimumClientSize(int dpi) noexcept {
    return {scaleForDpi(800, dpi), scaleForDpi(620, dpi)};
}

// Each size is held to at least 1 because a tiny DPI rounds to nothing: 32 at 1 DPI is (32 + 48) /
// 96 = 0. That also keeps both icons from being empty.
LauncherResources makeLauncherResources(int dpi) {
    LauncherResources resources;
    resources.dpi = dpi == 0 ? 1 : dpi;
    resources.titleFontSize = static_cast<float>(std::max(scaleForDpi(32, resources.dpi), 1));
    resources.headingFontSize = static_cast<float>(std::max(scaleForDpi(18, resources.dpi), 1));
    resources.bodyFontSize = static_cast<float>(std::max(scaleForDpi(16, resources.dpi), 1));
    resources.bigIconSide = std::max(scaleForDpi(32, resources.dpi), 1);
    resources.smallIconSide = std::max(scaleForDpi(16, resources.dpi), 1);
    resources.bigIcon = makeFallbackIcon(resources.bigIconSide);
    resources.smallIcon = makeFallbackIcon(resources.smallIconSide);
    return resources;
}

std::vector<std::uint32_t> makeFallbackIcon(int side) {
    if (side < 1) {
        return {};
    }
    // A side beyond what an icon can be is clamped, so that the pixel count cannot overflow.
    const int s = std::min(side, 1024);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s) * static_cast<std::size_t>(s));
    // Half-widths of the bands, in pixels: both are 2 at side 32 and 1 at side 16, never 0.
    const int diagonal = std::max(s / 16, 1);
    const int cross = std::max(s / 12, 1);
    for (int i = 0; i < s; ++i) {
        for (int j = 0; j < s; ++j) {
            // The frame is two pixels thick, so a side of 4 or less has no inner field.
            const bool inner = i > 1 && i < s - 2 && j > 1 && j < s - 2;
            std::uint32_t colour = inner ? 0x070D1D : 0x5067C4;
            const bool onDiagonal = std::abs(i - j) <= diagonal || std::abs(s - 1 - i - j) <= diagonal;
            const bool inCross = std::abs(s / 2 - j) <= cross || std::abs(s / 2 - i) <= cross;
            // Requiring both bands confines the orange to the area around the centre; it is tested
            // last and so paints over the field.
            if (onDiagonal && inCross) {
                colour = 0xF29A2E;
            }
            pixels[static_cast<std::size_t>(i) * static_cast<std::size_t>(s) + static_cast<std::size_t>(j)] =
                0xFF000000U | colour;
        }
    }
    return pixels;
}

namespace {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF); false on the first fault.
bool decodeUtf8(std::string_view text, std::u16string& out) {
    // On failure the units decoded so far remain in out, so the caller must clear it.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1FU;
            length = 2;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0FU;
            length = 3;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07U;
            length = 4;
            minimum = 0x10000;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end is
        // refused without reading past the text.
        if (length > text.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3FU);
        }
        // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        // Codes above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return true;
}

} // namespace

std::u16string utf8ToWide(std::string_view text) {
    std::u16string wide;
    if (decodeUtf8(text, wide)) {
        return wide;
    }
    wide.clear();
    for (const char byte : text) {
        // The cast to signed char gives the same widening whether plain char is signed or not.
        wide.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte))));
    }
    return wide;
}

} // namespace cx::platform
