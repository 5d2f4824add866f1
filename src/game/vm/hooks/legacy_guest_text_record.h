#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cx::game {

// One item of an on-screen text, copied from a retail 44-byte text item; each field is named after its offset
// in that record.
struct LegacyGuestTextItem {
    std::int16_t at4 = 0;
    std::int16_t at6 = 0;
    std::uint8_t at14 = 0;
    std::uint8_t at15 = 0;
    std::uint8_t at8 = 0;  // a halfword that must fit a byte
    std::uint8_t at10 = 0; // a halfword that must fit a byte
    std::uint8_t at20 = 0;
    std::uint8_t at21 = 0;
    std::uint8_t at22 = 0;

    bool operator==(const LegacyGuestTextItem&) const = default;
};

struct LegacyGuestTextCorner {
    std::int16_t x = 0;
    std::int16_t y = 0;

    bool operator==(const LegacyGuestTextCorner&) const = default;
};

// The box drawn behind a text.
struct LegacyGuestTextBox {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flag = 0;
    std::array<LegacyGuestTextCorner, 4> corners{};

    bool operator==(const LegacyGuestTextBox&) const = default;
};

// One on-screen text of the retail game: captured from a text draw (items and box empty) or built by the
// mission status reader.
struct LegacyGuestTextRecord {
    std::uint8_t kind = 0; // 1: the text belongs to the game's seventh text list
    std::string text;      // the bytes as the guest stores them
    std::uint32_t value = 0;
    std::uint8_t tag = 0;
    std::vector<LegacyGuestTextItem> items;
    LegacyGuestTextBox box;
    bool hasBox = false;

    bool operator==(const LegacyGuestTextRecord&) const = default;
};

} // namespace cx::game
