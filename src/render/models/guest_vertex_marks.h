#pragma once

// The vertices of an actor that the guest marked red in its own frame (a hit flash), which the skinned actor
// drawing shows in pure red over the model's colours.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cx::platform {

// The guest marks at most 10 vertices of an object; the record holds up to 12. Readers clamp `count`.
struct GuestVertexMarks {
    static constexpr std::size_t kCapacity = 12;

    std::array<std::uint16_t, kCapacity> vertices{};
    std::uint8_t count = 0; // at most kCapacity; readers clamp it

    // Whether the vertex is among the first `count` (at most kCapacity) entries.
    constexpr bool contains(std::uint32_t vertex) const noexcept {
        const std::size_t n = count < kCapacity ? count : kCapacity;
        for (std::size_t i = 0; i < n; ++i) {
            if (vertices[i] == vertex) {
                return true;
            }
        }
        return false;
    }

    bool operator==(const GuestVertexMarks&) const = default;
};
static_assert(std::is_trivially_copyable_v<GuestVertexMarks>);

} // namespace cx::platform
