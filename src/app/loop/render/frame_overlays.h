#pragma once

// The 2D layers a mission frame draws over the world, in 384 x 240 guest units: the guest's screen fades, the
// brightness veil, the HUD with its throw arc and crosshair, the letterbox and scope bars, the guest's texts,
// the mission-complete banner, the fade to black, the optic tint and the frame-rate text. The frame renderer
// decides when each is drawn and with what; an implementation only draws. Main thread, inside the frame.

#include "render/world/snapshot/render_snapshot.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace cx::game {
class GameplaySession;
}

namespace cx::platform {

class HudAtlas;

// What the HUD layer draws with: the frame's camera heading and flash, the centring and the HUD's fade-in.
struct HudLayerArguments {
    const game::GameplaySession* session = nullptr;
    const RenderSnapshot* snapshot = nullptr;
    bool firstPerson = false;
    std::int32_t cameraHeading = 0; // 0..4095
    double flash = 0.0;
    double lastFrameSeconds = 0.0;
    std::int16_t centreX = 0;
    std::int16_t centreY = 0;
    double hudFactor = 1.0; // 0..1
    bool letterbox = false;
    std::uint8_t difficulty = 0;
};

// The black bars of the frame, in guest units: the letterbox's top and bottom heights and, through the scope,
// the side bars outside a 320-unit centre window.
struct FrameBars {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    bool scopeSides = false;

    bool operator==(const FrameBars&) const = default;
};

class FrameOverlays {
public:
    virtual ~FrameOverlays() = default;

    // A mission's resources stand: its HUD atlas lives until the next mission's.
    virtual void missionLoaded(const HudAtlas&) {}

    // The optic tint over the whole frame (before the scanner and the anti-aliasing); `enabled` in the
    // first-person scanner mode alone, so that a tint fading out can finish.
    virtual void drawFullscreenTint(const RenderSnapshot& snapshot, bool enabled) = 0;
    // The guest's own fades; `deferred` for those drawn after the crosshair.
    virtual void drawGuestScreenFades(const RenderSnapshot& snapshot, bool deferred) = 0;
    // The player's brightness setting, 0..100.
    virtual void drawBrightness(std::uint8_t brightness) = 0;
    // The fade to black, 0 (none) .. 255 (black).
    virtual void drawFadeToBlack(std::uint8_t level) = 0;
    virtual void drawHud(const HudLayerArguments& arguments) = 0;
    virtual void drawThrowArcPreview(const RenderSnapshot& snapshot) = 0;
    // `size` scales the crosshair to the window.
    virtual void drawCrosshair(double size) = 0;
    virtual void drawBars(const FrameBars& bars) = 0;
    virtual void drawGuestUiText(const game::GameplaySession& session) = 0;
    virtual void drawMissionCompleteBanner() = 0;
    virtual void drawFrameRateText(std::string_view text) = 0;
};

// Draws nothing: the frame shows the world alone until the 2D layers have their drawing.
std::unique_ptr<FrameOverlays> makeEmptyFrameOverlays();

} // namespace cx::platform
