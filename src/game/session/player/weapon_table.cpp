/*
 * Holds two constant tables, one of weapon data and one of shot effects, and answers lookups in
 * them by weapon id. Both are indexed directly by id, so compile-time checks tie each row's
 * position to its id field. The lookups differ in how they treat an id past the last row: the
 * definition lookup throws, the effect lookup falls back to row 0, and the texture lookup returns
 * an empty span. Nothing here changes at run time, so the references and spans handed out stay
 * valid for the whole program.
 */
#include "game/session/player/weapon_table.h"

namespace cx::game {
namespace {

// The reserve limit is the clip count times the rounds per clip: row 10 gives 5 * 66 = 330, while
// row 6 gives 0 * 30 = 0 although it has a reserve. Texture names must fill from the front,
// because weaponTextureNames stops at the first empty one.
constexpr std::array<WeaponDefinition, kWeaponSlotCount> kWeaponTable = {{
    {0, "No Weapon", {}, 0, 0, false, false},
    {1, "Silenced 9mm", {"PISTOL1A.TIM", "PISTOL1B.TIM"}, 15, 5, true, true},
    {2, "9mm", {}, 15, 5, true, true},
    {3, ".357", {}, 0, 0, false, false},
    {4, ".45", {"PISTOL4A.TIM", "PISTOL4B.TIM"}, 10, 5, true, true},
    {5, "G-18", {"PISTOL5A.TIM", "PISTOL5B.TIM"}, 33, 5, true, true},
    {6, "Combat Shotgun", {"SHOT1A.TIM", "SHOT1B.TIM", "SHOT1C.TIM"}, 30, 0, true, true},
    {7, "Shotgun", {"SHOT2A.TIM", "SHOT2B.TIM", "SHOT2C.TIM"}, 25, 0, true, true},
    {8, "PK-102", {"AS1A.TIM", "AS1B.TIM", "AS1C.TIM"}, 30, 5, true, true},
    {9, "M-16", {"AS2A.TIM", "AS2B.TIM", "AS2C.TIM"}, 30, 5, true, true},
    {10, "BIZ-2", {"AS3A.TIM", "AS3B.TIM", "AS3C.TIM"}, 66, 5, true, true},
    {11, "HK-5", {"AS4A.TIM", "AS4B.TIM"}, 32, 5, true, true},
    {12, "Nightvision Rifle", {"SNIPER1A.TIM", "SNIPER1B.TIM", "SNIPER1C.TIM"}, 10, 2, true, true},
    {13, "Sniper Rifle", {"SUPER1A.TIM", "SUPER1B.TIM", "SUPER1C.TIM"}, 10, 2, true, true},
    {14, "Taser", {"TASERA.TIM", "TASERB.TIM"}, 1, 0, false, false},
    {15, "Flamethrower", {}, 90, 5, true, true},
    {16, "M-79", {"GRENLANA.TIM", "GRENLANB.TIM", "GRENLANC.TIM"}, 15, 0, true, true},
    {17, "K3G4", {"G3A.TIM", "G3B.TIM"}, 20, 5, true, true},
    {18, "Virus Scanner", {"SNIFFER.TIM"}, 0, 0, false, false},
    {19, "Grenade", {"GRENADEA.TIM", "GRENADEB.TIM"}, 10, 0, true, true},
    {20, "Gas Grenade", {"GASGRENA.TIM", "GASGRENB.TIM"}, 10, 0, true, true},
    {21, "Flashlight", {"FLASHLTA.TIM", "FLASHLTB.TIM"}, 0, 0, false, false},
    {22, "Chopper Gun", {}, 90, 5, true, true},
    {23, "Keycard", {"KEYCARDA.TIM", "KEYCARDB.TIM"}, 0, 0, false, false},
    {24, "C4 Explosives", {"DEVICE.TIM"}, 0, 0, false, false},
    {25, "Viral Antigen", {"ANTIDOTA.TIM", "ANTIDOTB.TIM"}, 0, 0, false, false},
}};

// Works for either table, as it needs only an id field. It also catches a row left off the end:
// the array would fill the gap with a default row of id 0, which does not match its index.
template <typename Row>
constexpr bool rowsAreInIdOrder(const std::array<Row, kWeaponSlotCount>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].id != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsAreInIdOrder(kWeaponTable));

// Model stems are not unique: rows 19 and 20 share one, as do rows 18 and 21, so a stem cannot be
// turned back into an id.
constexpr std::array<WeaponEffect, kWeaponSlotCount> kWeaponEffects = {{
    {0, 0, 0, 0, 15, 0, 0, 0, 1, 0, 0, ""},
    {1, 1, 1, 0, 50, 25, 32000, 4, 1, 0, 0, "GLOKSIL"},
    {2, 1, 1, 0, 50, 25, 32000, 12, 1, 0, 0, "GLOCK17"},
    {3, 0, 0, 0, 15, 0, 0, 0, 1, 0, 0, ""},
    {4, 1, 1, 0, 150, 75, 32000, 8, 1, 0, 0, "COLT45"},
    {5, 2, 1, 0, 50, 25, 32000, 1, 1, 20, 0, "GLOCK18"},
    {6, 1, 2, 0, 300, 150, 6000, 18, 8, 96, 0, "BERELLI"},
    {7, 1, 2, 0, 200, 75, 6000, 15, 8, 112, 0, "ITHICA37"},
    {8, 2, 1, 0, 50, 25, 32000, 2, 1, 28, 0, "AK102"},
    {9, 2, 1, 0, 50, 25, 32000, 2, 1, 24, 0, "M16"},
    {10, 2, 1, 0, 75, 35, 32000, 2, 1, 32, 0, "BIZON2"},
    {11, 2, 1, 0, 50, 25, 32000, 2, 1, 24, 0, "MP5"},
    {12, 1, 1, 0, 90, 90, 32000, 20, 1, 0, 0, "DRAGSVD"},
    {13, 1, 1, 0, 50, 25, 32000, 4, 1, 0, 0, "SUPERG"},
    {14, 3, 3, 0, 100, 0, 6000, 0, 1, 0, 0, "TASER"},
    {15, 3, 4, 0, 50, 50, 2400, 2, 1, 80, 0, "FLAMEGDF"},
    {16, 4, 5, 0, 600, 600, 480, 20, 1, 0, 0, "GRENLAUN"},
    {17, 2, 1, 0, 50, 25, 32000, 2, 1, 20, 0, "G3"},
    {18, 6, 0, 0, 0, 0, 0, 0, 1, 0, 0, "FLASHLT"},
    {19, 5, 5, 0, 600, 0, 480, 15, 1, 0, 0, "GRENADE"},
    {20, 5, 6, 0, 600, 0, 480, 15, 1, 0, 0, "GRENADE"},
    {21, 6, 0, 0, 0, 0, 0, 0, 1, 0, 0, "FLASHLT"},
    {22, 2, 1, 0, 75, 75, 32000, 2, 1, 32, 0, "CHNGUN"},
    {23, 6, 0, 0, 0, 0, 0, 0, 1, 0, 0, ""},
    {24, 6, 0, 0, 0, 0, 0, 0, 1, 0, 0, ""},
    {25, 6, 0, 0, 0, 0, 0, 0, 1, 0, 0, ""},
}};

static_assert(rowsAreInIdOrder(kWeaponEffects));

// Pickup textures of the weapons that the table lists without model textures, and of the vest.
constexpr std::array<std::string_view, 1> kVestTextures = {"VEST_PICKUP.TIM"};
constexpr std::array<std::string_view, 2> kPistol2Textures = {"PISTOL2A.TIM", "PISTOL2B.TIM"};
constexpr std::array<std::string_view, 2> kPistol3Textures = {"PISTOL3A.TIM", "PISTOL3B.TIM"};
constexpr std::array<std::string_view, 2> kFlamethrowerTextures = {"FLAKA.TIM", "FLAKB.TIM"};
constexpr std::array<std::string_view, 1> kChopperGunTextures = {"CHNGUN_PICKUP.TIM"};

} // namespace

core::Error makeWeaponIdOutOfRange() {
    return core::Error(core::ErrorKind::InvalidArgument, "WeaponId is outside the original 26-slot table");
}

const WeaponDefinition& weaponDefinition(WeaponId id) {
    if (id >= kWeaponTable.size()) {
        throw makeWeaponIdOutOfRange();
    }
    return kWeaponTable[id];
}

std::span<const std::string_view> weaponTextureNames(std::uint16_t id) noexcept {
    // These ids must be handled before the table is read: the vest's 128 lies past its end, and
    // rows 2, 3, 15 and 22 hold no names there, so they would yield an empty span.
    switch (id) {
    case kArmourVestTextureId:
        return kVestTextures;
    case 2:
        return kPistol2Textures;
    case 3:
        return kPistol3Textures;
    case 15:
        return kFlamethrowerTextures;
    case 22:
        return kChopperGunTextures;
    default:
        break;
    }
    if (id >= kWeaponTable.size()) {
        return {};
    }
    const std::span<const std::string_view> names = kWeaponTable[id].textureNames;
    std::size_t count = 0;
    // The size test comes first because a row with three names has no empty entry to stop at. Row
    // 1 counts to 2, row 6 to 3 and row 0 to 0.
    while (count < names.size() && !names[count].empty()) {
        ++count;
    }
    return names.first(count);
}

const WeaponEffect& weaponEffect(std::uint32_t id) noexcept {
    // The id is compared at its full 32 bits; narrowed to a WeaponId first, 257 would pass as
    // weapon 1. Row 0 has effect class 0 and no model stem, so an unknown id shows no muzzle
    // flash.
    return kWeaponEffects[id < kWeaponEffects.size() ? id : 0];
}

} // namespace cx::game
