#pragma once

// The options record of the in-game menu. The presets and the table of controller actions they are made of
// live with the bindings (game/bindings), which the settings file shares; this header gathers them for the
// menu.
#include "game/bindings/controller_button_bindings.h"

#include <cstdint>
#include <type_traits>

namespace cx::game {

// The Standard preset: the default of the options and what "Reset" on the controller screen restores.
ControllerButtonBindings standardControllerBindings() noexcept;
ControllerButtonBindings alternateControllerBindings() noexcept;

// What the in-game menu edits: a plain value record, copied whole. The gameplay loop keeps it across missions
// and applies it to the game whenever the menu reports a change. Whether the loop has filled it from the
// settings and the guest yet is the loop's own flag, not part of the record.
struct InGameMenuOptions {
    std::uint8_t voiceVolume = 100;   // percent, 0..100
    std::uint8_t musicVolume = 100;   // percent, 0..100
    std::uint8_t soundFxVolume = 100; // percent, 0..100
    std::uint8_t brightness = 50;     // 0..100
    std::int16_t centerX = 0;         // screen centering, -24..24 guest pixels
    std::int16_t centerY = 0;
    ControllerPreset controllerPreset = ControllerPreset::Standard;
    std::uint8_t invertAim = 0; // flag
    std::uint8_t vibration = 1; // flag
    ControllerButtonBindings buttons = standardControllerBindings();

    friend bool operator==(const InGameMenuOptions&, const InGameMenuOptions&) = default;
};
static_assert(std::is_trivially_copyable_v<InGameMenuOptions>);

} // namespace cx::game
