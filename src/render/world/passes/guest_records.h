#pragma once

// The guest's own screen records as the guest-primitive passes read them. The bridge keeps them in the form
// its reader copied them (the retail sprite's 36 bytes with its sort depth and effect slot, the 18-byte
// marker, the GPU packet with its effect slot and chain place); these views give those fields the names the
// drawing uses. The bridge has checked what it publishes, but every field is still treated as guest data
// here.

#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "render/world/camera/camera_pose.h"

#include <array>
#include <cstdint>

namespace cx::platform {

// A retail sprite of the effect lists: its attribute, place, size, texture, colour, pivot, scale and
// rotation, the guest sort depth (the word after the sprite), the view-state byte as the plain flag, the
// secondary (night-vision) list as the thermal flag, the effect slot as the anchor with its family, frame and
// world point, and the lamp-source flag as the untinted flag (a lamp's glow is drawn with its texture's own
// colour).
game::LegacyGuestSpriteRecord guestSpriteRecord(const game::LegacyEffectRecord& record) noexcept;

// A guest line (a retail marker record): flags (bit 31 hidden, bit 30 semi-transparent, bits 28-29 the rate),
// the two end points relative to the screen centre and their colours.
struct GuestLineRecord {
    std::uint32_t flags = 0;
    std::int16_t x0 = 0;
    std::int16_t y0 = 0;
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::array<std::uint8_t, 3> colour0{};
    std::array<std::uint8_t, 3> colour1{};
};
GuestLineRecord guestLineRecord(const game::LegacyMarkerRecord& record) noexcept;

// A raw GPU primitive: `wordCount` is its kind (the packet's words), `command` its code, `word4` its guest
// sort depth, `slot` the anchor id with `resolved` the anchor flag and `slotPosition` the world point (y with
// the guest's sign), `controller` the chain id, `chainIndex` and `chainLength` its place in the chain.
using LegacyRawPrimitiveRecord = game::LegacyGuestPrimitive;

// The pose of the camera a record was seen with: eye as stored, target with its stored y negated back, and
// the projection distance the guest derives from its distance word and field angle.
CameraPose cameraPoseOfView(const game::LegacyViewCamera& camera) noexcept;

} // namespace cx::platform
