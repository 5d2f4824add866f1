#pragma once

// The world build's call points that the sprite and guest-primitive drawing fill: the pickup billboards, the
// thrown-weapon sprites and the guest's own sprites, lines and raw primitives.

#include "render/world/build/world_build.h"

namespace cx::platform {

// Sets `pickupSprites`, `projectileSprites` and `guestPrimitives`; the other call points stay as they are.
// The pickup and projectile passes draw nothing without a HUD atlas.
void addSpriteAndGuestPasses(WorldPassCallPoints& passes);

} // namespace cx::platform
