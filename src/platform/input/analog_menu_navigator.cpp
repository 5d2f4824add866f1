#include "platform/input/analog_menu_navigator.h"

#include <cstdlib>

namespace cx::platform {

namespace {

// The offset of the axis with the larger magnitude; y wins a tie.
int dominantOffset(int x, int y) noexcept {
    return std::abs(y) >= std::abs(x) ? y : x;
}

std::int8_t signOf(int value) noexcept {
    return static_cast<std::int8_t>(value < 0 ? -1 : 1);
}

} // namespace

MenuSteps AnalogMenuNavigator::update(const MenuPadView& pad) noexcept {
    if (!pad.connected) {
        padInstance = -1;
        heldDirection = 0;
        armed = false;
        return {};
    }
    const int x = static_cast<int>(pad.stickX) - 128;
    const int y = static_cast<int>(pad.stickY) - 128;
    const int dominant = dominantOffset(x, y);
    if (!armed || pad.instanceId != padInstance) {
        // A stick already pushed when the pad is first seen counts as held, so it does not step.
        padInstance = pad.instanceId;
        armed = true;
        heldDirection = std::abs(dominant) > kStepThreshold ? signOf(dominant) : 0;
        return {};
    }
    if (heldDirection != 0) {
        if (std::abs(x) <= kReleaseThreshold && std::abs(y) <= kReleaseThreshold) {
            heldDirection = 0;
        }
        return {};
    }
    if (std::abs(dominant) > kStepThreshold) {
        heldDirection = signOf(dominant);
        return {dominant<0, dominant> 0};
    }
    return {};
}

} // namespace cx::platform
