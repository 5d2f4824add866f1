#pragma once

#include "game/bindings/pad_buttons.h"

#include <cstdint>

// Host input put where the retail game expects it: the pad buffers and controller-state record, the player's
// inventory and weapon, the vibration option (LegacyGameplayVm::writeGuestPad, writeGuestInventory,
// selectGuestWeapon and setGuestVibrationMode, guest_pad_input.cpp).
namespace cx::game {

// The axis byte of a centred stick.
inline constexpr std::uint8_t kPadAxisCentre = 0x80;

} // namespace cx::game
