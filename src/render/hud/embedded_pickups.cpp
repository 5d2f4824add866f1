#include "render/hud/embedded_pickups.h"

// The pictures are drawn here at compile time, so the program holds them as plain bytes and no file or
// generator step can go missing.

namespace cx::platform {
namespace {

using TimBytes = std::array<std::uint8_t, kEmbeddedPickupTimBytes>;

constexpr std::uint16_t rgb(int r, int g, int b) {
    return static_cast<std::uint16_t>(r | (g << 5) | (b << 10));
}

// A palette of a few inks; the rest stays 0, which nothing indexes.
struct Inks {
    std::array<std::uint16_t, 6> colours{};
};

constexpr void put16(TimBytes& bytes, std::size_t& at, std::uint32_t value) {
    bytes[at++] = static_cast<std::uint8_t>(value);
    bytes[at++] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void put32(TimBytes& bytes, std::size_t& at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at, value >> 16);
}

// Header, the 256-entry CLUT block, then the pixel block of an 8-bit picture whose texel (u, v) is ink(u, v).
template <typename Ink>
constexpr TimBytes makeTim(int clutX, int clutY, int x, int y, int width, int height, const Inks& inks,
                           Ink ink) {
    TimBytes bytes{};
    std::size_t at = 0;
    put32(bytes, at, 0x10); // TIM identifier
    put32(bytes, at, 0x09); // 8-bit, with a CLUT
    put32(bytes, at, 12 + 256 * 2);
    put16(bytes, at, static_cast<std::uint32_t>(clutX));
    put16(bytes, at, static_cast<std::uint32_t>(clutY));
    put16(bytes, at, 256);
    put16(bytes, at, 1);
    for (int entry = 0; entry < 256; ++entry) {
        put16(bytes, at, entry < int(inks.colours.size()) ? inks.colours[std::size_t(entry)] : 0);
    }
    put32(bytes, at, static_cast<std::uint32_t>(12 + width * height));
    put16(bytes, at, static_cast<std::uint32_t>(x));
    put16(bytes, at, static_cast<std::uint32_t>(y));
    put16(bytes, at, static_cast<std::uint32_t>(width / 2));
    put16(bytes, at, static_cast<std::uint32_t>(height));
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            bytes[at++] = ink(u, v);
        }
    }
    return bytes;
}

constexpr int distance(int a, int b) {
    return a < b ? b - a : a - b;
}

// A sleeveless vest seen from the front: shoulder straps, a V neck, a darker centre seam, edged all round.
constexpr std::uint8_t vestInk(int u, int v) {
    const bool strap = v < 8 && ((u >= 7 && u < 12) || (u >= 20 && u < 25));
    const bool neck = v < 14 && distance(u, 16) < 14 - v;
    const bool body = v >= 8 && v < 30 && u >= 5 && u < 27;
    const bool armhole = v >= 8 && v < 16 && (u < 5 + (16 - v) / 3 || u >= 27 - (16 - v) / 3);
    if (!(strap || body) || neck || armhole) {
        return 0;
    }
    const bool edge = u == 5 || u == 26 || v == 29 || (strap && (u == 7 || u == 24));
    if (edge) {
        return 3;
    }
    if (u == 15 || u == 16) {
        return 2;
    }
    return (v / 4) % 2 == 0 ? 1 : 4;
}

// A heavy gun side on, muzzle to the right: a long barrel with a cooling jacket, a box body, a grip.
constexpr std::uint8_t chopperGunInk(int u, int v) {
    const bool barrel = u >= 28 && u < 62 && v >= 5 && v < 8;
    const bool jacket = u >= 30 && u < 48 && v >= 4 && v < 9;
    const bool body = u >= 6 && u < 30 && v >= 3 && v < 10;
    const bool grip = u >= 10 && u < 15 && v >= 10 && v < 15;
    const bool stock = u >= 1 && u < 6 && v >= 5 && v < 9;
    if (jacket) {
        return (u % 3 == 0) ? 3 : 2;
    }
    if (barrel) {
        return 2;
    }
    if (body || stock) {
        return v == 3 || v == 9 ? 3 : 1;
    }
    if (grip) {
        return 4;
    }
    return 0;
}

constexpr Inks kVestInks{{0x0000, rgb(6, 9, 4), rgb(3, 5, 2), rgb(1, 2, 1), rgb(8, 11, 6), rgb(31, 31, 31)}};
constexpr Inks kGunInks{{0x0000, rgb(9, 9, 10), rgb(5, 5, 6), rgb(2, 2, 3), rgb(12, 8, 4), rgb(31, 31, 31)}};

constexpr TimBytes kVestPickup =
    makeTim(768, 511, 800, 224, kVestPickupWidth, kVestPickupHeight, kVestInks, vestInk);
constexpr TimBytes kChopperGunPickup =
    makeTim(768, 509, 352, 240, kChopperGunPickupWidth, kChopperGunPickupHeight, kGunInks, chopperGunInk);

} // namespace

std::span<const std::uint8_t, kEmbeddedPickupTimBytes> vestPickupTim() noexcept {
    return kVestPickup;
}

std::span<const std::uint8_t, kEmbeddedPickupTimBytes> chopperGunPickupTim() noexcept {
    return kChopperGunPickup;
}

} // namespace cx::platform
