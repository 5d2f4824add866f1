#pragma once

// The object model pass's memory of where each object was last found standing: the floor triangle it was
// sampled from, so that an object that has not moved re-samples one triangle instead of searching every floor
// polygon of the active rooms. The entries name rooms, sections and polygons, so they hold only while the
// player's room and the visible-room list stay as they were: the world build's beginFrame drops them
// otherwise. The ground-colour computation of the model drawing fills and reads the entries. Main thread
// only.

#include "math/gte_matrix.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::platform {

// One object's last ground sample: the placement it was taken for, the floor triangle it came from (room,
// section, polygon, and the polygon's three corners used: 0, 1, 2 or 1, 3, 2), whether a floor was found
// under it at all, and whether the entry holds a sample.
struct GroundColourCacheEntry {
    math::GteMatrix placement;
    std::uint16_t room = 0;
    std::uint16_t mesh = 0;
    std::uint32_t polygon = 0;
    std::array<std::uint64_t, 3> vertexSlots{};
    std::uint8_t found = 0;
    std::uint8_t valid = 0;

    bool operator==(const GroundColourCacheEntry&) const = default;
};

class ObjectGroundColourCache {
public:
    // Starts a world build with `objectCount` object slots: when the room, the slot count and the
    // visible-room list (same values in the same order) are those of the entries, they stay; otherwise every
    // slot gets a fresh entry that holds no sample.
    void beginFrame(std::uint16_t room, std::span<const std::uint16_t> visibleRooms,
                    std::uint64_t objectCount);

    // One entry per object slot of the frame, by object index.
    std::span<GroundColourCacheEntry> entries() noexcept { return entries_; }
    std::span<const GroundColourCacheEntry> entries() const noexcept { return entries_; }

private:
    std::uint16_t room_ = 0;
    std::vector<std::uint16_t> visibleRooms_;
    std::vector<GroundColourCacheEntry> entries_;
};

} // namespace cx::platform
