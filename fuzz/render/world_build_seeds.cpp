// Frames of the synthetic level for the world build: a plain frame, the night-vision view with actors holding
// weapons, the scanner view, the SCRIM drawn with its transform's y at the word's extreme, and a frame whose
// guest lists carry items, projectiles, fires and their records, shards and camera records.
#include "seeds.h"

#include <cstdint>
#include <vector>

namespace {

// The fixed fields: flags, guest frame, latest guest frame, weapon, health, shards, camera sprites, camera
// primitives, the SCRIM's y word (four bytes).
std::vector<std::uint8_t> frame(std::uint8_t flags, std::uint8_t weapon, std::uint8_t shards,
                                std::uint8_t sprites, std::uint8_t primitives, std::uint32_t scrimY) {
    return {flags,
            5,
            5,
            weapon,
            100,
            shards,
            sprites,
            primitives,
            static_cast<std::uint8_t>(scrimY),
            static_cast<std::uint8_t>(scrimY >> 8),
            static_cast<std::uint8_t>(scrimY >> 16),
            static_cast<std::uint8_t>(scrimY >> 24)};
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

CX_FUZZ_SEEDS(world_build_fuzz) {
    // Every list empty: objects, weapons, items, effect lights, fire items, guest records, session lights, shots.
    const std::vector<std::uint8_t> noLists(8, 0);
    seeds.add("plain", frame(0, 1, 0, 0, 0, 0) + noLists);
    // Two objects (slot, model index, held weapon, active) with weapons, and weapon 4's model.
    const std::vector<std::uint8_t> armed{2, 1, 0, 0, 4, 1, 2, 0xFF, 0xFF, 26, 0, 1, 4, 0, 0};
    seeds.add("night-vision", frame(1 | 2 | 64, 4, 0, 0, 0, 0) + armed + std::vector<std::uint8_t>(6, 0));
    seeds.add("scanner", frame(4, 18, 0, 0, 0, 0) + noLists);
    seeds.add("scrim-extreme", frame(8 | 16, 1, 0, 0, 0, 0x80000000u) + noLists);
    seeds.add("scrim-incomplete", frame(8, 1, 0, 0, 0, 0) + noLists);
    const std::vector<std::uint8_t> busy{0, 0,
                                         // items
                                         2, 4, 0, 128, 0,
                                         // snapshot effect lights (active, kind, weapon)
                                         2, 1, 0, 19, 1, 1, 20,
                                         // fire items (id, kind)
                                         2, 3, 0, 1, 0xFF, 0xFF, 2,
                                         // guest records (slot, family)
                                         1, 3, 0, 1,
                                         // session lights, shots
                                         1, 1, 1, 3, 3, 4, 0};
    seeds.add("busy", frame(32 | 64, 15, 20, 3, 5, 0) + busy);
}
