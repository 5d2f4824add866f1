/*
 * Draws a mission frame's 2D layers, mostly by handing each call on to a free drawing function;
 * only the bars are worked out here, from the guest window. The state kept is the font and its
 * warning flag, both set in missionLoaded, so that call must come before a mission's text calls.
 * The overrides for the HUD, the throw arc and the guest's texts are empty.
 */
#include "app/loop/render/program_frame_overlays.h"

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/hal_log.h"
#include "render/hud/draw/hud_draw_state.h"
#include "render/hud/draw/hud_image_drawing.h"
#include "render/hud/draw/hud_text_drawing.h"
#include "render/world/camera/guest_window_rect.h"
#include "ui/screen/screen_overlays.h"

#include <algorithm>

namespace cx::platform {
namespace {

// The scope's view: a centre window 320 units wide, black at its sides.
constexpr int kScopeWindowLeft = 32;
constexpr int kScopeWindowRight = 352;
constexpr int kGuestWidth = 384;
constexpr int kGuestHeight = 240;

class ProgramFrameOverlays final : public FrameOverlays {
public:
    // Clearing the flag along with the new font lets each mission give its own warning.
    void missionLoaded(const HudAtlas& atlas) override {
        font_ = findHudFont(atlas);
        fontWarned_ = false;
    }

    void drawFullscreenTint(const RenderSnapshot&, bool enabled) override { platform::drawFullscreenTint(enabled); }
    // The bool argument is ignored; the fades are always drawn with true.
    void drawGuestScreenFades(const RenderSnapshot& snapshot, bool) override {
        platform::drawGuestScreenFades(snapshot.screenFade, true);
    }
    void drawBrightness(std::uint8_t brightness) override { drawBrightnessOverlay(brightness); }
    void drawFadeToBlack(std::uint8_t level) override { platform::drawFadeToBlack(level); }
    void drawHud(const HudLayerArguments&) override {}
    void drawThrowArcPreview(const RenderSnapshot&) override {}
    void drawCrosshair(double size) override {
        const Hal_FrameLayerState& frame = Hal_FrameLayer();
        platform::drawCrosshair(crosshairXScale(frame.windowWidth, frame.windowHeight), static_cast<float>(size));
    }
    // Bars are black rectangles in guest units, widened past the guest's 384 when the window is
    // wider: a window from -50 to 434 gives full bars that start at -50 and are 484 wide.
    void drawBars(const FrameBars& bars) override {
        if (bars.top <= 0 && bars.bottom <= 0 && !bars.scopeSides) {
            return;
        }
        const GuestWindowRect window = computeGuestWindowRect();
        const float left = static_cast<float>(std::min(window.left, 0));
        const float width = static_cast<float>(std::max(window.right - window.left, kGuestWidth));
        // Entered only after the early return, and held until the last rectangle is filled.
        const HudDrawScope scope;
        if (bars.scopeSides) {
            // The left side ends at 32, so a window edge of -50 gives a width of 82; the right
            // side runs from 352 to the window's right edge.
            fillHudRect(left, float(window.top), kScopeWindowLeft - left, float(window.bottom - window.top),
                        {0, 0, 0});
            fillHudRect(kScopeWindowRight, float(window.top), float(window.right - kScopeWindowRight),
                        float(window.bottom - window.top), {0, 0, 0});
        }
        if (bars.top > 0) {
            fillHudRect(left, 0.0f, width, float(bars.top), {0, 0, 0});
        }
        if (bars.bottom > 0) {
            // Measured up from the guest's lower edge: a bar of 24 starts at 216.
            fillHudRect(left, float(kGuestHeight - bars.bottom), width, float(bars.bottom), {0, 0, 0});
        }
    }
    void drawGuestUiText(const game::GameplaySession&) override {}
    void drawMissionCompleteBanner() override { drawnWithFont(platform::drawMissionCompleteBanner(font_)); }
    void drawFrameRateText(std::string_view text) override { drawnWithFont(drawFpsCounter(font_, text)); }

private:
    // A mission without its font shows no text, and says so once.
    void drawnWithFont(bool drawn) {
        if (!drawn && !fontWarned_) {
            Hal_Log_Warning("HUD text skipped: the mission's HUD atlas has no FONTA.TIM\n");
            fontWarned_ = true;
        }
    }

    HudFont font_;
    bool fontWarned_ = false;
};

} // namespace

std::unique_ptr<FrameOverlays> makeProgramFrameOverlays() {
    return std::make_unique<ProgramFrameOverlays>();
}

} // namespace cx::platform
