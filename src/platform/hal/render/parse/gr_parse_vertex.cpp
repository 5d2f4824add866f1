// The vertex steps that polygons, lines and rectangles share and that are too large to inline: the target and
// the saturating float conversion.
#include "platform/hal/render/parse/gr_parse_packet.h"

#include <algorithm>
#include <cmath>

namespace gr_parse {

bool targetOf(const GR_DrawEnvState& env, Target& target) {
    if (env.drawsToDisplay != 0) {
        target.width = env.display.width;
        target.height = env.display.height;
        target.offsetX = static_cast<float>(env.offsetX) - static_cast<float>(env.display.x);
        target.offsetY = static_cast<float>(env.offsetY) - static_cast<float>(env.display.y);
    } else {
        target.width = env.drawArea.width;
        target.height = env.drawArea.height;
        target.offsetX = 0.0f;
        target.offsetY = 0.0f;
    }
    return target.width >= 1.0f && target.height >= 1.0f;
}

int saturatedInt(float value) {
    constexpr float kLimit = 1.0e6f;
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

} // namespace gr_parse
