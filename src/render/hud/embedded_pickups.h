#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The two pickup pictures the program carries itself, as complete 8-bit TIM files: the armour vest and the
// chopper gun lying in the scene have no picture in the interface archive. Each has its own 256-colour
// palette whose entry 0 is the clear colour, so the sprite's background drops out.

namespace cx::platform {

inline constexpr std::size_t kEmbeddedPickupTimBytes = 1568;

inline constexpr std::string_view kVestPickupName = "VEST_PICKUP.TIM";
inline constexpr int kVestPickupWidth = 32; // texels
inline constexpr int kVestPickupHeight = 32;

inline constexpr std::string_view kChopperGunPickupName = "CHNGUN_PICKUP.TIM";
inline constexpr int kChopperGunPickupWidth = 64;
inline constexpr int kChopperGunPickupHeight = 16;

// The vest: 32 x 32 texels stored at (800, 224), palette at (768, 511).
std::span<const std::uint8_t, kEmbeddedPickupTimBytes> vestPickupTim() noexcept;
// The chopper gun: 64 x 16 texels stored at (352, 240), palette at (768, 509).
std::span<const std::uint8_t, kEmbeddedPickupTimBytes> chopperGunPickupTim() noexcept;

} // namespace cx::platform
