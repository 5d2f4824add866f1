#pragma once

// The key under which the animation catalogue finds an actor's clip: what the actor does, what it holds and
// how it moves, packed into one 64-bit word so that a renderer compares or hashes it whole.

#include "game/session/player/weapon_table.h"

#include <cstdint>

namespace cx::game {

// How an actor's upper body holds a weapon: 0 unarmed or one of the ids drawn without a model, 2 the long
// guns and the launchers, 1 everything else (the handguns, the taser and the thrown weapons).
constexpr std::uint8_t actorWeaponClass(std::uint32_t weapon) noexcept {
    if (weapon == 0 || weapon == 3 || weapon >= 23) {
        return 0;
    }
    if ((weapon >= 6 && weapon <= 13) || (weapon >= 15 && weapon <= 17) || weapon == 22) {
        return 2;
    }
    return 1;
}

// Byte 0 the action code, byte 1 the weapon class, byte 2 the variant (the catalogue reads it as a stance it
// ignores), byte 3 the weapon id, the upper 32 bits the movement type.
struct ActorAnimationKey {
    std::uint64_t value = 0;

    static constexpr ActorAnimationKey make(std::uint32_t movementType, std::uint8_t action,
                                            std::uint8_t weaponClass, std::uint8_t variant,
                                            WeaponId weapon) noexcept {
        return {std::uint64_t{movementType} << 32 | std::uint64_t{weapon} << 24 |
                std::uint64_t{static_cast<std::uint8_t>(variant & 3)} << 16 | std::uint64_t{weaponClass} << 8 |
                action};
    }

    constexpr std::uint8_t action() const noexcept { return static_cast<std::uint8_t>(value); }
    constexpr std::uint8_t weaponClass() const noexcept { return static_cast<std::uint8_t>(value >> 8); }
    constexpr std::uint8_t variant() const noexcept { return static_cast<std::uint8_t>(value >> 16); }
    constexpr WeaponId weapon() const noexcept { return static_cast<WeaponId>(value >> 24); }
    constexpr std::uint32_t movementType() const noexcept { return static_cast<std::uint32_t>(value >> 32); }

    bool operator==(const ActorAnimationKey&) const = default;
};

} // namespace cx::game
