#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::platform {

// The presentation record of one item of a captured frame. Only what the cache needs; the renderer's record
// extends it.
struct PresentationItem {
    std::uint32_t index = 0;
    std::int32_t value = 0;
    bool present = false;

    friend bool operator==(const PresentationItem&, const PresentationItem&) = default;
};

// Keeps the presentation items of the captured frames steady: an item that a frame leaves out while it still
// flags it in the presence mask is kept for exactly one more serial, so that one frame without it does not
// make it blink. Main thread; allocates only on the first merge.
class PresentationItemCache {
public:
    static constexpr std::size_t kSlotCount = 30; // item indices 0..29; higher ones are dropped

    // Merges the items of the frame with this serial and replaces `items` by the kept items in index order.
    // A serial below the last merged one starts the cache afresh (the snapshots were restarted).
    void merge(std::uint64_t serial, std::uint32_t mask, std::vector<PresentationItem>& items);

    // Back to the state before the first merge.
    void reset() noexcept;

private:
    // The slots as parallel arrays with their present flags as one bit each, so that a merge visits only the
    // present slots.
    std::array<PresentationItem, kSlotCount> slotItems_{};
    std::array<std::uint64_t, kSlotCount> lastSeen_{};
    std::uint32_t presentBits_ = 0;
    bool used_ = false;
    std::uint64_t lastSerial_ = 0;
};

} // namespace cx::platform
