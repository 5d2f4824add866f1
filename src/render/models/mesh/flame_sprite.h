#pragma once

// The one door through which a flame, smoke or glow volume joins the frame's bounded list of volumes. The
// object meshes ask it for their lamp glows and their fire, smoke and vapour sprites, the fire drawing for
// its particles and guest flames, and each leaves out the faces or sprite a volume stands for only when it
// took the volume.

#include "math/gte_matrix.h"
#include "render/world/camera/camera_pose.h"

#include <cstddef>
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

// The volume's kinds: 0..3 flames (1 an explosion's, 2 smoke of an object, 3 vapour), 4 a lamp's glow or a
// guest smoke puff, which the volumetric pass draws as its halo cell.
enum class FlameVolumeKind : std::int32_t {
    Fire = 0,
    Explosion = 1,
    Smoke = 2,
    Vapour = 3,
    Glow = 4,
};

// Flags of a volume. The anchored fire and the own-coloured smoke are the emitter's only: the volumetric pass
// reads 2 (a jet), 8 and 16.
inline constexpr std::uint32_t kFlameVolumeFire = 1;       // a burning fire's base flame, merged by its seed
inline constexpr std::uint32_t kFlameVolumeJet = 2;        // a flame ribbon's jet
inline constexpr std::uint32_t kFlameVolumeOwnColour = 4;  // a smoke puff whose colour is its own
inline constexpr std::uint32_t kFlameVolumeFamilyTwo = 8;  // shaped by the explosion frames
inline constexpr std::uint32_t kFlameVolumeFamilyOne = 16; // shaped by the fire frames

// The frame's volumes are at most this many.
inline constexpr std::size_t kFlameVolumeCapacity = 192;

// What drawFlameSprite answers.
inline constexpr std::uint8_t kFlameVolumeNotTaken = 0; // the caller draws what the volume stands for
inline constexpr std::uint8_t kFlameVolumeTaken = 1;    // inserted, merged, culled off-screen or faded away
inline constexpr std::uint8_t kFlameVolumeDropped = 2;  // the list was full and the volume lost: draw as on 0

// Offers one volume for the frame: validated, put in view space (1/128 units), culled against the screen,
// merged with an anchored fire of the same seed or a smoke puff at the same place, else added, or, in a full
// list, put in place of the volume the eviction rules give up. With volumetric effects off, or before the
// volumetric pass readied the frame, nothing is considered. A non-finite intensity, centre or extent, an
// extent not above 0, a volume behind the camera or without density answer not taken; an intensity of 0 or
// less answers taken and adds nothing.
std::uint8_t drawFlameSprite(const math::PrecisePoint& centre, const math::PrecisePoint& extents,
                             FlameVolumeKind kind, double red, double green, double blue, double density,
                             double emission, double phase, std::uint16_t seed, const CameraPose& cameraPose,
                             std::vector<GR_VolumetricEffect>& volumes, double intensity,
                             const FlameBasis* basis, std::uint32_t flags) noexcept;

// The priority of a volume in a full list: its screen area at its nearest depth, plus 1000 times a bias by
// kind (4 fire, 5 explosion, 3 smoke, 2 vapour, 1 any other). Larger keys survive.
double flameSpriteSortKey(const GR_VolumetricEffect& volume) noexcept;

// An orthonormal basis whose axis points along -direction (a flame rises against its direction of travel);
// a direction that is not finite or of squared length at most 1e-6 becomes straight up (0, -1, 0), which is
// written back normalised. Throws cx::core::Error InvalidArgument "Degenerate camera vector" when a cross
// product has no length, which finite input never gives.
FlameBasis buildBillboardBasis(math::PrecisePoint& direction);

} // namespace cx::platform
