#include "render/world/camera/guest_window_rect.h"

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/hal_render_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cx::platform {
namespace {

constexpr double kGuestWidth = 384.0;
constexpr double kGuestCentreX = 192.0;
constexpr double kGuestCentreY = 120.0;

// A scale below 1/8 would spread the picture over more than eight times its own size; a scale that is not a
// usable number leaves the picture as it is.
double usableScale(float scale) {
    return std::isfinite(scale) && scale > 0.0f ? std::clamp(static_cast<double>(scale), 0.125, 1.0) : 1.0;
}

} // namespace

GuestWindowRect computeGuestWindowRect(int width, int height, bool adaptiveAspect) noexcept {
    const GR_Scale scale = GR_GetAspectScale(std::max(width, 1), std::max(height, 1), adaptiveAspect);
    const double halfWidth = kGuestCentreX / usableScale(scale.x);
    const double halfHeight = kGuestCentreY / usableScale(scale.y);
    // The small bias keeps a half-size that is a whole number in floating point from rounding outwards.
    constexpr double kBias = 0.0001;
    return {.left = static_cast<std::int32_t>(std::floor(kGuestCentreX - halfWidth + kBias)),
            .top = static_cast<std::int32_t>(std::floor(kGuestCentreY - halfHeight + kBias)),
            .right = static_cast<std::int32_t>(std::ceil(kGuestCentreX + halfWidth - kBias)),
            .bottom = static_cast<std::int32_t>(std::ceil(kGuestCentreY + halfHeight - kBias))};
}

GuestWindowRect computeGuestWindowRect() noexcept {
    const Hal_FrameLayerState& frame = Hal_FrameLayer();
    return computeGuestWindowRect(frame.windowWidth, frame.windowHeight, Hal_RenderSettings.adaptiveAspect);
}

GuestScreenRect stretchGuestRectToWindow(GuestScreenRect rect, const GuestWindowRect& window) noexcept {
    const double windowWidth = static_cast<double>(window.right) - window.left;
    const std::int64_t left = std::lround(rect.x * windowWidth / kGuestWidth) + window.left;
    const std::int64_t right = std::lround((rect.x + rect.width) * windowWidth / kGuestWidth) + window.left;
    rect.x = static_cast<std::int16_t>(left);
    rect.width = static_cast<std::int16_t>(std::max<std::int64_t>(right - left, 1));
    return rect;
}

GuestScreenRect stretchGuestRectToWindow(GuestScreenRect rect) noexcept {
    return stretchGuestRectToWindow(rect, computeGuestWindowRect());
}

} // namespace cx::platform
