#pragma once

#include "platform/hal/render/gr_presentation.h"

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

// The records of the volumetric pass and the CPU half of drawing them: which effects are drawn, in what
// order, with which orientation, and over which pixels. Each effect is an oriented ellipsoid in view space
// (x right, y down, z the depth in front of the camera), ray-marched by the pass's program inside its screen
// rectangle. Pure functions; no GL.

struct GR_Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const GR_Float3&, const GR_Float3&) = default;
};

enum class GR_VolumeKind : std::int32_t {
    Fire = 0,
    Explosion = 1,
    Smoke = 2,
    PaleSmoke = 3, // pale and slow
    Halo = 4,      // a lamp's glow
};

// Flags of an effect; other bits are ignored.
inline constexpr std::int32_t kGR_VolumeFlagJet = 2; // a fire is a directional flame jet
inline constexpr std::int32_t kGR_VolumeFlagRetailExplosion =
    8;                                                       // a fire takes its shape from an explosion frame
inline constexpr std::int32_t kGR_VolumeFlagRetailFire = 16; // a fire takes its shape from a fire frame

// One effect of the frame, as the effect drawing fills it: 24 four-byte values.
struct GR_VolumetricEffect {
    GR_Float3 centre;      // view space; z is the depth in front of the camera
    GR_Float3 radius;      // along the effect's own axes; each must be above 0
    GR_Float3 colour;      // the tint
    float density = 0.0f;  // must be above 0
    float emission = 0.0f; // brightness factor
    float phase = 0.0f;    // life 0..1, which picks a retail frame
    float seed = 0.0f;     // per-effect variation
    // The effect's orientation; local y = +1 is the base of a flame and -1 its tip.
    GR_Float3 axisX{1.0f, 0.0f, 0.0f};
    GR_Float3 axisY{0.0f, 1.0f, 0.0f};
    GR_Float3 axisZ{0.0f, 0.0f, 1.0f};
    GR_VolumeKind kind = GR_VolumeKind::Fire; // values outside 0..4 are skipped
    std::int32_t flags = 0;
};
static_assert(sizeof(GR_VolumetricEffect) == 96);
static_assert(std::is_trivially_copyable_v<GR_VolumetricEffect>);

// The three unit axes an effect is drawn with.
struct GR_VolumeAxes {
    GR_Float3 x{1.0f, 0.0f, 0.0f};
    GR_Float3 y{0.0f, 1.0f, 0.0f};
    GR_Float3 z{0.0f, 0.0f, 1.0f};
    friend bool operator==(const GR_VolumeAxes&, const GR_VolumeAxes&) = default;
};

// The effect's normalised axes; the identity when an axis value is not finite, an axis is (nearly) zero, or
// the axes are too far from perpendicular (normalised triple product of magnitude below 0.75).
GR_VolumeAxes GR_VolumeBasis(const GR_VolumetricEffect& effect);

// The screen of the PlayStation's gameplay display, in which the projection distance is measured.
inline constexpr float kGR_VolumeScreenWidth = 384.0f;
inline constexpr float kGR_VolumeScreenHeight = 240.0f;
// Nothing nearer than this view depth is drawn.
inline constexpr float kGR_VolumeNearDepth = 0.25f;

// The half extents of an effect's box (its radii along its axes) along view x, y and z.
GR_Float3 GR_VolumeBoxExtent(const GR_VolumetricEffect& effect, const GR_VolumeAxes& axes);

// The GL pixels (origin bottom left) that the effect can cover on a target whose presentation rectangle is
// presented, with the adaptive-aspect scale and the projection distance: its box projected through the PSX
// screen and clamped to presented. Width or height 0 when nothing is left.
GR_Rect GR_VolumeScreenRect(const GR_VolumetricEffect& effect, const GR_VolumeAxes& axes,
                            float projectionDistance, const GR_Rect& presented, GR_Scale scale);

// One effect chosen for drawing, with its basis.
struct GR_VolumeEntry {
    const GR_VolumetricEffect* effect = nullptr;
    GR_VolumeAxes axes;
    std::uint32_t order = 0; // its place in the submission
};

// The effects to draw, in drawing order: the smoke kinds blended over the scene farthest first, then the
// emissive kinds added in submission order. The lists keep their capacity from frame to frame.
struct GR_VolumeLists {
    std::vector<GR_VolumeEntry> blended;
    std::vector<GR_VolumeEntry> additive;
};

// Fills lists from the frame's effects. An effect is skipped when its kind is outside 0..4, its centre or a
// radius is not finite, a radius or its density is not above 0, or the farthest point of its box lies no
// farther than the near depth.
void GR_BuildVolumeLists(std::span<const GR_VolumetricEffect> effects, GR_VolumeLists& lists);
