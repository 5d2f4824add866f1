#pragma once

// The one door through which a flame, smoke or glow volume joins the frame's bounded list of volumes. The
// object meshes ask it for their lamp glows and their fire, smoke and vapour sprites, and leave out the faces
// it stands for only when it took the volume.

#include "math/gte_matrix.h"
#include "render/world/camera/camera_pose.h"

#include <cstdint>
#include <vector>

struct GR_VolumetricEffect;

namespace cx::platform {

// The orientation of a volume: three unit vectors.
struct FlameBasis {
    math::PrecisePoint side{1.0, 0.0, 0.0};
    math::PrecisePoint axis{0.0, 1.0, 0.0};
    math::PrecisePoint normal{0.0, 0.0, 1.0};

    bool operator==(const FlameBasis&) const = default;
};

// The volume's kinds: 0..3 flames (2 smoke of an object, 3 vapour), 4 a lamp's glow.
enum class FlameVolumeKind : std::int32_t {
    Fire = 0,
    Smoke = 2,
    Vapour = 3,
    Glow = 4,
};

// Marks the volume of a burning fire.
inline constexpr std::uint32_t kFlameVolumeFire = 1;

// Offers one volume for the frame. Answers 1 when the volume was taken (inserted, merged, or culled or faded
// away on its own account), so that the caller leaves out what it stands for; 0 when nothing was considered.
// The volume drawing has not landed: nothing is considered yet, and every caller draws its own faces.
std::uint8_t drawFlameSprite(const math::PrecisePoint& centre, const math::PrecisePoint& extents,
                             FlameVolumeKind kind, double red, double green, double blue, double density,
                             double emission, double phase, std::uint16_t seed, const CameraPose& cameraPose,
                             std::vector<GR_VolumetricEffect>& volumes, double intensity,
                             const FlameBasis* basis, std::uint32_t flags) noexcept;

} // namespace cx::platform
