#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// One weapon of WEAPDESC.TXT, for the inventory screen of the in-game menu.
struct WeaponDescription {
    std::string key; // the record's first line, trimmed, in the file's case
    std::string description;
    std::string clipSize;
    std::string maxRounds;
    std::uint8_t fireRate = 0; // bar rating, 0 to 5
    std::uint8_t damage = 0;   // bar rating, 0 to 5
};

// The weapon records in file order; never empty once parsed.
struct WeaponDescriptions {
    std::vector<WeaponDescription> records;

    // The first record whose key equals `name`, both trimmed of blanks and upper-cased; null when none.
    const WeaponDescription* find(std::string_view name) const;
};

// Throws InvalidData when the file holds no weapon record.
WeaponDescriptions parseWeaponDescriptions(std::span<const std::uint8_t> bytes);

} // namespace cx::game
