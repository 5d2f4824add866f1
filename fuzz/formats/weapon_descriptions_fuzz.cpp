// Coverage: src/formats/weapon_descriptions.cpp
#include "core/error.h"
#include "formats/weapon_descriptions.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Parses any bytes and looks every parsed key up again, which must find a record; a blank name and a name
// with a line break inside (no key holds one) find none.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto weapons = cx::game::parseWeaponDescriptions(std::span<const std::uint8_t>(data, size));
        for (const auto& record : weapons.records) {
            if (record.fireRate > 5 || record.damage > 5 || weapons.find(record.key) == nullptr) {
                __builtin_trap();
            }
        }
        if (weapons.find(" \t") != nullptr || weapons.find("A\nB") != nullptr) {
            __builtin_trap();
        }
    } catch (const cx::core::Error&) {
    }
    return 0;
}
