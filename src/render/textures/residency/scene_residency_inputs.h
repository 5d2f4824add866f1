#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <cstdint>
#include <optional>

// What the frame renderer hands the scene's texture residency besides the session: the guest sprites and
// primitives that the presentation accumulator kept from earlier guest frames, and the live glass shards
// (render/models/glass_shard.h). The residency keeps their pages resident as it does those of the newest frame.

namespace cx::game {

// A guest sprite the accumulator kept.
struct KeptEffectRecord {
    LegacyGuestSpriteRecord sprite;

    bool operator==(const KeptEffectRecord&) const = default;
};

// A guest primitive the accumulator kept, with the world point it was drawn at: its texture bank is the zone
// there.
struct KeptPrimitiveRecord {
    std::int32_t worldX = 0;
    std::int32_t worldZ = 0;
    LegacyGuestPrimitive primitive;

    bool operator==(const KeptPrimitiveRecord&) const = default;
};

// The texture words of a retail glass fragment: a textured flat triangle (GP0 0x24, or 0x26 semi-transparent),
// whose seven words carry the CLUT word in the high half of the first texture-coordinate word and the page
// word in the high half of the second. Empty for any other primitive.
struct PrimitiveTexture {
    std::uint16_t texturePage = 0;
    std::uint16_t clut = 0;
};
constexpr std::optional<PrimitiveTexture> glassFragmentTexture(const LegacyGuestPrimitive& primitive) noexcept {
    constexpr std::uint8_t kTexturedTriangleWords = 7;
    if (primitive.wordCount != kTexturedTriangleWords || (primitive.command & ~0x02u) != 0x24u) {
        return std::nullopt;
    }
    return PrimitiveTexture{static_cast<std::uint16_t>(primitive.words[4] >> 16),
                            static_cast<std::uint16_t>(primitive.words[2] >> 16)};
}

} // namespace cx::game
