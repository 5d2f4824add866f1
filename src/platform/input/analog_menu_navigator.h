#pragma once

// Turns a pad stick into one-shot previous and next steps for the title and save menus: a push past the outer
// threshold steps once, and the stick must come back near the centre before it can step again.
#include <cstdint>

namespace cx::platform {

// What the navigator needs of a pad: the caller chooses which stick it passes.
struct MenuPadView {
    bool connected = false;
    std::int32_t instanceId = -1;
    std::uint8_t stickX = 128;
    std::uint8_t stickY = 128;
};

struct MenuSteps {
    bool previous = false; // up or left
    bool next = false;     // down or right

    friend bool operator==(const MenuSteps&, const MenuSteps&) = default;
};

struct AnalogMenuNavigator {
    static constexpr int kStepThreshold = 56;    // offset from centre that steps
    static constexpr int kReleaseThreshold = 40; // both axes within this release the held direction

    std::int32_t padInstance = -1;
    std::int8_t heldDirection = 0;
    bool armed = false;

    MenuSteps update(const MenuPadView& pad) noexcept;
};

} // namespace cx::platform
