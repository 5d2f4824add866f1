#pragma once

// Measuring and laying out game text (one byte per character, in the active language's font), and the small
// layout rules of the HUD built on the same units: the ammunition counter, the aim reticle's scale and the
// radar's opening sizes. Pure functions: only the wrapped text and the counter allocate, their result.

#include "game/session/player/player_inventory.h"
#include "game/session/player/weapon_table.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cx::game {

// The drawn width of one line in font units: each glyph's width plus the spacing, a space's advance, nothing
// for a byte without a glyph; the spacing after the last glyph is not drawn (so a lone space is 2 wide). An
// empty text, or one without any glyph or space, is 0 wide. Reads the language once.
int textWidth(std::string_view text) noexcept;

// The text with line breaks put in so that no line is wider than maxWidth where it can be helped: words move
// to the next line whole, a word wider than a line is split between bytes, and a glyph wider than the line
// still stands alone on its own. Explicit line breaks are kept (an empty line stays); spaces at a line's end
// are dropped, and line breaks at the end of the result unless the text itself ends with one. An empty text
// or a maxWidth of 0 or less comes back unchanged.
std::string wrapTextLines(std::string_view text, int maxWidth);

// The HUD's ammunition counter of a weapon: empty when the weapon shows none; else the loaded rounds (at most
// 99) in two digits and, when the reserve is not empty, '/' and the reserve (at most 999) in at least two.
std::string formatAmmoCounter(const WeaponDefinition& weapon, const WeaponSlot& slot);

// The aim reticle's scale for a target at a distance under a projection value: 0.8 at 3072 units under the
// standard 320, held to 0.08..2.4; 0.8 when either is not a usable positive number.
double reticleScale(int projection, double distance) noexcept;

// The radar's panel sizes at an opening step (0 closed .. 12 open, fractions blending two steps).
struct RadarLayout {
    std::uint8_t openLevel = 0; // 0 closed (nothing drawn), 1..11 opening, 12 open
    std::int32_t outerHalfWidth = 0;
    std::int32_t outerHalfHeight = 0;
    std::int32_t innerHalfWidth = 0;
    std::int32_t innerHalfHeight = 0;
    std::int32_t frameHalfWidth = 0; // 0 or 9
    std::int32_t frameHalfHeight = 0;

    bool operator==(const RadarLayout&) const = default;
};
RadarLayout radarLayout(double openStep) noexcept;

} // namespace cx::game
