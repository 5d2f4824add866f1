#include "ui/screen/screen_overlays.h"

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "ui/screen/screen_packets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace cx::platform {
namespace {

constexpr int kBlendOff = 0;
constexpr int kBlendHalfMix = 1;
constexpr int kBlendAdd = 2;
constexpr int kBlendSubtract = 3; // destination minus source
constexpr std::uint32_t kModeShift = 5; // the semi-transparency mode's place in the draw-mode word
constexpr std::uint32_t kAddMode = 1u << kModeShift;
constexpr std::uint32_t kSubtractMode = 2u << kModeShift;
constexpr std::uint32_t kOverlayItemsMode = 0xE1000520u; // additive, with the display area
constexpr float kCentreX = 192.0f;
constexpr float kCentreY = 120.0f;
constexpr int kDiscCorners = 12;
constexpr std::uint32_t kGuestModes = 4; // 0 half mix, 1 add, 2 subtract, 3 quarter add
constexpr int kItemSpanX = 1024;
constexpr int kItemSpanY = 512;
constexpr std::uint8_t kGouraudTriangleSemiTransparent = 0x32;

// A Gouraud triangle: colour and code, then each vertex's position after the first with its colour.
struct GouraudTriangleWords {
    PacketTag tag;
    std::uint32_t words[6];
};

void nativeDepthOff() { GR_EnableDepthTest(false); }
void nativeDepthOn() { GR_EnableDepthTest(true); }

// The queued packets drawn under the state they were queued with, then the blend switched.
void flushThenBlend(int mode) {
    Hal_FlushPrimitives();
    GR_SetBlendMode(mode);
}

// The closing of every pass: what was queued drawn, blending off, native depth back on.
void finishPass() {
    Hal_FlushPrimitives();
    GR_SetBlendMode(kBlendOff);
    nativeDepthOn();
}

void fullScreenTile(game::ScreenColour colour, std::uint32_t drawMode) {
    game::drawScreenDrawMode(drawMode);
    game::drawScreenTile(colour, 0.0f, 0.0f, game::kScreenWidth, game::kScreenHeight, true);
}

std::uint32_t colourWord(const game::LegacyRgb& colour, std::uint8_t code) {
    return std::uint32_t{colour[0]} | std::uint32_t{colour[1]} << 8 | std::uint32_t{colour[2]} << 16 |
           std::uint32_t{code} << 24;
}

std::uint32_t pointWord(const game::LegacyScreenPoint& point) {
    return std::uint32_t{Hal_FloatToHalf(static_cast<float>(point.x) + kCentreX)} |
           std::uint32_t{Hal_FloatToHalf(static_cast<float>(point.y) + kCentreY)} << 16;
}

// Triangle (a, b, c) of an overlay quad, unless its points lie too far apart for the console to draw it.
void drawOverlayTriangle(const game::LegacyOverlayQuad& quad, std::size_t a, std::size_t b, std::size_t c) {
    const std::array<const game::LegacyScreenPoint*, 3> points = {&quad.points[a], &quad.points[b],
                                                                  &quad.points[c]};
    const auto [minX, maxX] = std::minmax({int(points[0]->x), int(points[1]->x), int(points[2]->x)});
    const auto [minY, maxY] = std::minmax({int(points[0]->y), int(points[1]->y), int(points[2]->y)});
    if (maxX - minX >= kItemSpanX || maxY - minY >= kItemSpanY) {
        return;
    }
    GouraudTriangleWords packet{};
    packet.tag = singlePacketTag(6);
    packet.words[0] = colourWord(quad.colours[a], kGouraudTriangleSemiTransparent);
    packet.words[1] = pointWord(quad.points[a]);
    packet.words[2] = colourWord(quad.colours[b], 0);
    packet.words[3] = pointWord(quad.points[b]);
    packet.words[4] = colourWord(quad.colours[c], 0);
    packet.words[5] = pointWord(quad.points[c]);
    Hal_DrawPrimitive(&packet.tag);
}

} // namespace

void fillScreenRect(int x, int y, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (width <= 0 || height <= 0) {
        return;
    }
    game::drawScreenTile({r, g, b}, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                         static_cast<float>(height));
}

void drawCenterDisc(float xScale, float radius, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::array<game::ScreenPoint, kDiscCorners + 1> corners{};
    for (int k = 0; k <= kDiscCorners; ++k) {
        const float angle = static_cast<float>(k) * 2.0f * 3.14159265358979f / kDiscCorners;
        corners[std::size_t(k)] = {kCentreX + std::cos(angle) * radius * xScale,
                                   kCentreY + std::sin(angle) * radius};
    }
    // Each quad's two triangles, (centre, P(i), P(i + 2)) and (P(i), P(i + 2), P(i + 1)), cover two wedges.
    for (std::size_t i = 0; i < kDiscCorners; i += 2) {
        game::drawScreenQuad({r, g, b}, {kCentreX, kCentreY}, corners[i], corners[i + 2], corners[i + 1]);
    }
}

void drawCrosshair(float xScale, float size) {
    flushThenBlend(kBlendOff);
    nativeDepthOff();
    drawCenterDisc(xScale, 0.95f * size, 0, 20, 0);
    drawCenterDisc(xScale, 0.65f * size, 40, 255, 60);
    finishPass();
}

float crosshairXScale(int windowWidth, int windowHeight) noexcept {
    if (windowWidth <= 0 || windowHeight <= 0) {
        return 1.0f;
    }
    // The picture's own rectangle and the share of it the geometry spans: a rule from the window's width and
    // height alone would squash the dot in a fitted wide window and stretch it in a tall adaptive one.
    const GR_Rect rect = GR_GetPresentationRect(windowWidth, windowHeight);
    const GR_Scale aspect = GR_GetAspectScale(rect.width, rect.height);
    const float across = static_cast<float>(rect.width) * aspect.x / game::kScreenWidth;
    const float down = static_cast<float>(rect.height) * aspect.y / game::kScreenHeight;
    const float scale = down / across;
    return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

void drawBrightnessOverlay(std::uint8_t brightness) {
    constexpr int kNeutral = 50;
    if (brightness == kNeutral) {
        return;
    }
    const auto d = static_cast<std::uint8_t>(std::min(std::abs(2 * int(brightness) - 100), 100));
    const bool darken = brightness < kNeutral;
    flushThenBlend(darken ? kBlendSubtract : kBlendAdd);
    nativeDepthOff();
    fullScreenTile({d, d, d}, game::kDrawModeBase + (darken ? kSubtractMode : kAddMode));
    // Native depth comes back on like every other pass: the fade drawn next may be none.
    finishPass();
}

void drawFullscreenTint(bool enabled) {
    if (!enabled) {
        return;
    }
    flushThenBlend(kBlendHalfMix);
    nativeDepthOff();
    fullScreenTile({128, 80, 30}, game::kDrawModeBase);
    finishPass();
}

void drawGuestScreenFades(const game::LegacyScreenFadeState& fade, bool enabled) {
    // The mode is the guest's unsigned word: a negative value is one of the large ones that draw no tile.
    const auto mode = static_cast<std::uint32_t>(fade.blendMode);
    const bool tile = fade.fadeActive && mode < kGuestModes;
    const std::size_t items =
        std::min(fade.overlayQuads.size(), game::LegacyScreenFadeState::kMaxOverlayQuads);
    if (!enabled || (!tile && items == 0)) {
        return;
    }
    nativeDepthOff();
    if (tile) {
        // The guest's modes 0..3 are the split modes 1..4.
        flushThenBlend(static_cast<int>(mode) + 1);
        const game::LegacyRgb& c = fade.colourD;
        fullScreenTile({c[0], c[1], c[2]}, game::kDrawModeBase + (mode << kModeShift));
    }
    if (items != 0) {
        flushThenBlend(kBlendAdd);
        game::drawScreenDrawMode(kOverlayItemsMode);
        for (std::size_t i = 0; i < items; ++i) {
            drawOverlayTriangle(fade.overlayQuads[i], 0, 1, 2);
            drawOverlayTriangle(fade.overlayQuads[i], 1, 2, 3);
        }
    }
    finishPass();
}

void drawFadeToBlack(std::uint8_t level) {
    if (level == 0) {
        return;
    }
    flushThenBlend(kBlendSubtract);
    nativeDepthOff();
    fullScreenTile({level, level, level}, game::kDrawModeBase + kSubtractMode);
    finishPass();
}

} // namespace cx::platform
