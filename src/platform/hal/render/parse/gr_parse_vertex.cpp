// The vertex step that polygons, lines and rectangles share and that is too large to inline: the saturating
// float conversion.
#include "platform/hal/render/parse/gr_parse_packet.h"

#include <algorithm>
#include <cmath>

namespace gr_parse {

int saturatedInt(float value) {
    constexpr float kLimit = 1.0e6f;
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

} // namespace gr_parse
