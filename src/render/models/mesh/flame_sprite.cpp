#include "render/models/mesh/flame_sprite.h"

namespace cx::platform {

std::uint8_t drawFlameSprite(const math::PrecisePoint&, const math::PrecisePoint&, FlameVolumeKind, double,
                             double, double, double, double, double, std::uint16_t, const CameraPose&,
                             std::vector<GR_VolumetricEffect>&, double, const FlameBasis*,
                             std::uint32_t) noexcept {
    return 0;
}

} // namespace cx::platform
