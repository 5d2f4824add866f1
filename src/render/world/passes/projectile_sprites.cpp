/*
 * Turns thrown weapons in flight into flat icon sprites in the main ordering table. Each effect
 * light passes a chain of filters (active, kind, weapon, line of sight, depth, screen bounds),
 * cheap tests first, and one that fails is skipped without being counted. A light that passes is
 * projected onto the guest screen through the snapshot camera's basis, and the icons of its weapon
 * are laid out as one row, scaled and centred on that point.
 */
#include "render/world/passes/projectile_sprites.h"

#include "game/session/gameplay_session.h"
#include "game/session/player/weapon_table.h"
#include "render/hud/hud_atlas.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/passes/guest_screen.h"
#include "render/world/passes/pickup_sprites.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>

namespace cx::platform {
namespace {

constexpr std::uint8_t kProjectileLightKind = 0;
constexpr game::WeaponId kFirstThrownWeapon = 19;
constexpr game::WeaponId kSecondThrownWeapon = 20;
constexpr std::uint8_t kProjectileGrey = 176;
// The palette row sits above the six column bits of a CLUT word, so the column here is 0.
constexpr std::uint16_t kHudClut = kHudPaletteRow << 6;
// The centre may stray this far off the guest screen before the sprite is left out.
constexpr double kScreenMargin = 32.0;
constexpr double kTargetSize = 24.0; // screen units of the icon group at the projection distance
constexpr double kLargestSize = 10.0;

// Counts the names before the first empty one, so the span taken from the front of the list holds
// no gap.
std::size_t thrownTextureCount(game::WeaponId weapon) {
    const game::WeaponDefinition& definition = game::weaponDefinition(weapon);
    std::size_t n = 0;
    while (n < definition.textureNames.size() && !definition.textureNames[n].empty()) {
        ++n;
    }
    return n;
}

} // namespace

void drawProjectileSprites(const HudAtlas& atlas, const game::GameplaySession& session,
                           const RenderSnapshot& snapshot, const math::GteMatrix& camera,
                           PacketTag* mainTable, WorldPacketStore& store, WorldFrameStats& stats) {
    if (snapshot.effectLights.empty()) {
        return;
    }
    const CameraBasis basis = buildLookAtBasis(snapshot.camera);
    const double h = projectionDistanceOf(snapshot.camera);
    const math::PrecisePoint& eye = snapshot.camera.eye;
    for (const game::EffectLightRecord& light : snapshot.effectLights) {
        const game::WeaponId weapon = light.parameters[0];
        if (light.active == 0 || light.kind != kProjectileLightKind ||
            (weapon != kFirstThrownWeapon && weapon != kSecondThrownWeapon)) {
            continue;
        }
        const math::PrecisePoint at{light.x, light.y, light.z};
        if (!session.isSegmentClear(eye, at, session.currentRoom())) {
            continue;
        }
        const double depth = viewDepth(camera, at.x, at.y, at.z);
        // Written as a negated test so that a NaN depth is skipped too; the divisions by depth
        // below rely on it.
        if (!(depth > worldNearDistance)) {
            continue;
        }
        const math::PrecisePoint d{at.x - eye.x, at.y - eye.y, at.z - eye.z};
        const double sx = (basis.right.x * d.x + basis.right.y * d.y + basis.right.z * d.z) * h / depth +
                          kGuestScreenCentreX;
        if (!(sx >= -kScreenMargin && sx <= 384.0 + kScreenMargin)) {
            continue;
        }
        const double sy =
            (basis.up.x * d.x + basis.up.y * d.y + basis.up.z * d.z) * h / depth + kGuestScreenCentreY;
        if (!(sy >= -kScreenMargin && sy <= 240.0 + kScreenMargin)) {
            continue;
        }
        const std::size_t n = thrownTextureCount(weapon);
        if (n == 0) {
            continue;
        }
        const HudIconRow row =
            layoutHudIcons(atlas, std::span(game::weaponDefinition(weapon).textureNames).first(n));
        const double size = std::max(row.width, row.height);
        // Size falls with distance but is capped at 10 units, and icons are not enlarged. With h
        // 320 and a row 32 wide, depth 3200 gives 320 * 24 / (32 * 3200) = 0.075, a sprite 2.4
        // units wide; depth 320 would give 0.75, so the cap of 10 / 32 = 0.3125 wins.
        const double scale = std::min({h * kTargetSize / (size * depth), kLargestSize / size, 1.0});
        const std::int32_t bucket = depthBucket(depth);
        const double centre = (row.left + row.right) * 0.5;
        for (std::size_t i = 0; i < row.count; ++i) {
            HudIcon icon = row.icons[i];
            icon.clut = kHudClut;
            // Offsets are measured from the middle of the row, so the group as a whole, not its
            // first icon, is centred on the projected point.
            const double x0 = (row.offsets[i] - centre) * scale + sx;
            const double x1 = x0 + icon.width * scale;
            const double iconHeight = icon.height * scale;
            const double y0 = sy - iconHeight * 0.5;
            emitHudIconQuad(store.projectileSprites, icon, kProjectileGrey, x0, y0, x1, y0 + iconHeight,
                            depth, h, mainTable, bucket, stats);
        }
    }
}

} // namespace cx::platform
