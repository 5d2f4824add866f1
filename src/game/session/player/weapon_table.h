#pragma once

#include "core/error.h"
#include "game/profiles/legacy_inventory_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cx::game {

// The retail game's weapon slots: names, model textures, ammunition limits and the order in which the player
// cycles through them. Every native part that names a weapon or bounds its ammunition reads it here.

// A weapon slot number, the index of the weapon table and of the player's weapon slots. A plain byte rather
// than an enum: the guest reports slots as numbers, values outside the table arrive from it and must be
// carried and compared as they are, and the cycle tables map byte to byte.
using WeaponId = std::uint8_t;

inline constexpr std::size_t kWeaponSlotCount = kLegacyWeaponSlotCount;

// The ids that the starting loadout names.
inline constexpr WeaponId kNoWeapon = 0;
inline constexpr WeaponId kSilenced9mm = 1;
inline constexpr WeaponId kTaser = 14;
inline constexpr WeaponId kFlashlight = 21;
// The weapons whose first-person aim is an optic of its own: the night-vision rifle's view and the virus
// scanner's.
inline constexpr WeaponId kNightVisionRifle = 12;
inline constexpr WeaponId kVirusScanner = 18;

// Not a weapon: the id under which the armour-vest pickup asks for its texture.
inline constexpr std::uint16_t kArmourVestTextureId = 128;

struct WeaponDefinition {
    WeaponId id = kNoWeapon;
    std::string_view name;
    std::array<std::string_view, 3> textureNames{}; // model textures; absent ones are empty, and come last
    std::uint16_t roundsPerClip = 0;
    std::uint8_t clipCount = 0;    // how many further clips the reserve may hold
    bool hasReserve = false;       // the weapon keeps reserve ammunition
    bool showsAmmoCounter = false; // the HUD shows the ammunition counter while the weapon is current

    // Rounds the reserve may hold; 0 for a weapon without clips even when hasReserve is set.
    constexpr std::uint16_t reserveLimit() const noexcept {
        return static_cast<std::uint16_t>(clipCount * roundsPerClip);
    }

    bool operator==(const WeaponDefinition&) const = default;
};

// The row of a weapon. Throws makeWeaponIdOutOfRange() for ids of 26 and above.
const WeaponDefinition& weaponDefinition(WeaponId id);

// InvalidArgument "WeaponId is outside the original 26-slot table": what every lookup of the table by an id
// outside it throws.
core::Error makeWeaponIdOutOfRange();

// The model texture file names of a weapon id or of the vest (kArmourVestTextureId); empty for any other id.
// Four weapons that the table draws without textures have their pickups' names here. The names are static.
std::span<const std::string_view> weaponTextureNames(std::uint16_t id) noexcept;

// How a weapon's shots look and light the scene, and the model it is drawn with. The session uses the model
// stems and the effect class (classes 0 and 6 fire no visible shots); the renderers of combat effects,
// pickups and the frame lighting read the other columns.
struct WeaponEffect {
    WeaponId id = kNoWeapon;
    std::uint8_t effectClass = 0;
    std::uint8_t lightClass = 0;
    std::uint8_t zeroByte = 0;
    std::uint16_t valueA = 0;
    std::uint16_t valueB = 0;
    std::uint32_t valueC = 0;
    std::uint32_t valueD = 0;
    std::uint16_t valueE = 0;
    std::uint16_t valueF = 0;
    std::uint32_t valueG = 0;   // 0 in every row
    std::string_view modelStem; // empty for weapons drawn without a model

    // Whether a shot of this weapon shows a muzzle flash.
    constexpr bool firesVisibleShots() const noexcept { return effectClass != 0 && effectClass != 6; }

    bool operator==(const WeaponEffect&) const = default;
};

// The effect row of a weapon id; ids of 26 and above read the row of No Weapon.
const WeaponEffect& weaponEffect(std::uint32_t id) noexcept;

// The direction of one step through the weapon order; the values are the step's sign.
enum class WeaponCycleDirection : std::int8_t {
    Previous = -1,
    Next = 1,
};

// For every id the next and the previous id in weapon order. The order is a ring of 21 ids; 0 leads into it
// at 1 both ways, and 2, 3, 15 and 22 lead to 0, so no step through the ring reaches them.
inline constexpr std::array<WeaponId, kWeaponSlotCount> kNextWeaponTable = {
    1, 25, 0, 0, 1, 6, 7, 8, 11, 4, 5, 9, 13, 17, 16, 0, 20, 10, 21, 12, 19, 14, 0, 18, 23, 24,
};
inline constexpr std::array<WeaponId, kWeaponSlotCount> kPreviousWeaponTable = {
    1, 4, 0, 0, 9, 10, 5, 6, 7, 11, 17, 8, 19, 12, 21, 0, 14, 13, 23, 20, 16, 18, 0, 24, 25, 1,
};

constexpr const std::array<WeaponId, kWeaponSlotCount>&
weaponCycleTable(WeaponCycleDirection direction) noexcept {
    return direction == WeaponCycleDirection::Next ? kNextWeaponTable : kPreviousWeaponTable;
}

} // namespace cx::game
