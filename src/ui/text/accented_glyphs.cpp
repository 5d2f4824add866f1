#include "ui/text/accented_glyphs.h"

#include <algorithm>

namespace cx::game {

std::array<std::int32_t, 3> centerRowOffsets(std::span<const int> widths) noexcept {
    std::array<std::int32_t, 3> offsets{};
    const std::size_t n = std::min<std::size_t>(widths.size(), 3);
    if (n == 0) {
        return offsets;
    }
    // Centres of the images laid edge to edge, then the row moved by the mean of the centres.
    std::array<std::int64_t, 3> centres{};
    if (n == 2) {
        centres = {-(widths[0] / 2), widths[1] / 2, 0};
    } else if (n == 3) {
        centres = {-(widths[0] / 2) - widths[1] / 2, 0, widths[1] / 2 + widths[2] / 2};
    }
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += centres[i];
    }
    const std::int64_t mean = sum / static_cast<std::int64_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        offsets[i] = static_cast<std::int32_t>(centres[i] - widths[i] / 2 - mean);
    }
    return offsets;
}

} // namespace cx::game
