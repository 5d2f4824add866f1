#include "render/world/lighting/object_ground_colour_cache.h"

#include <algorithm>

namespace cx::platform {

void ObjectGroundColourCache::beginFrame(std::uint16_t room, std::span<const std::uint16_t> visibleRooms,
                                         std::uint64_t objectCount) {
    if (room == room_ && objectCount == entries_.size() && std::ranges::equal(visibleRooms, visibleRooms_)) {
        return;
    }
    room_ = room;
    visibleRooms_.assign(visibleRooms.begin(), visibleRooms.end());
    // assign keeps the storage, so a room change allocates only when the object table grew.
    entries_.assign(static_cast<std::size_t>(objectCount), GroundColourCacheEntry{});
}

} // namespace cx::platform
