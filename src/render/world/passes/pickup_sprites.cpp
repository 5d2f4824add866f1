/*
 * Draws the items lying in the world and the active keycards as screen-facing textured quads.
 * drawPickupSprites builds one context per frame and fans out items that lie close together;
 * drawPickupSprite then lifts the spot off the floor, tests sight and depth, projects it and
 * scales the icon row. layoutHudIcons turns texture names into icons with page, palette and
 * offsets, and emitHudIconQuad writes a packet per icon and links it into the ordering table. A
 * sprite that fails a test leaves no packet.
 */
#include "render/world/passes/pickup_sprites.h"

#include "game/session/gameplay_session.h"
#include "game/session/player/weapon_table.h"
#include "render/hud/hud_atlas.h"
#include "render/models/model_drawing.h"
#include "render/world/camera/view_depth.h"
#include "render/world/passes/guest_screen.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "ui/text/accented_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cx::platform {
namespace {

constexpr std::string_view kVestPickupName = "VEST_PICKUP.TIM";
constexpr std::string_view kChopperGunPickupName = "CHNGUN_PICKUP.TIM";
// World units by which a sprite stands above the floor, or above the item's own position where no
// floor is found. Both are subtracted because y points down: a floor at 0 puts the sprite at -72.
constexpr double kFloorClearance = 72.0;
constexpr double kNoFloorLift = 96.0;
constexpr std::int32_t kClusterXZ = 128;
constexpr std::int32_t kClusterY = 192;
constexpr std::size_t kClusterRow = 5;
constexpr double kClusterColumnSpacing = 18.0;
constexpr double kClusterRowSpacing = 14.0;
constexpr double kScreenWidth = 384.0;
constexpr double kScreenHeight = 240.0;

// A TIM image gives its width in 16-bit words, so the texel count depends on the pixel mode: 16
// words hold 64 texels at 4 bits and 32 at 8 bits, while 24 words at 24 bits hold 16.
std::uint32_t iconTexelWidth(const game::TimImage& image) noexcept {
    const std::uint32_t words = image.pixels.width;
    std::uint32_t texels = words;
    switch (image.pixelMode) {
    case 0:
        texels = words * 4;
        break;
    case 1:
        texels = words * 2;
        break;
    case 3:
        texels = words * 2 / 3;
        break;
    default:
        break;
    }
    return std::min<std::uint32_t>(texels, 65535);
}

// Turns a place in video memory into packet fields. With x = 70 and y = 300 in mode 0, x falls in
// page column 1 at texel 6 * 4 = 24 and y in the second page row at 300 - 256 = 44, so u is 24, v
// is 44 and the page word is 1 | 1 << 4 = 17.
HudIcon iconOf(std::string_view name, const game::TimImage& image) noexcept {
    std::uint32_t x = static_cast<std::uint16_t>(image.pixels.x - kHudRetailLeft);
    std::uint32_t y = image.pixels.y;
    std::uint32_t row = kHudPaletteRow;
    // These two icons take their place and palette row from constants; their size and pixel mode
    // still come from the image.
    if (name == kVestPickupName) {
        x = kVestPickupX;
        y = kVestPickupY;
        row = kVestPaletteRow;
    } else if (name == kChopperGunPickupName) {
        x = kChopperGunPickupX;
        y = kChopperGunPickupY;
        row = kChopperGunPaletteRow;
    }
    const std::uint32_t mode = image.pixelMode;
    const std::uint32_t perWord = mode == 0 ? 4 : mode == 1 ? 2 : 1;
    const std::uint32_t modeBits = mode == 0 || mode == 1 || mode == 3 ? mode : 2;
    return {.width = iconTexelWidth(image),
            .height = image.pixels.height,
            .u = static_cast<std::uint8_t>(x % 64 * perWord),
            .v = static_cast<std::uint8_t>(y % 256),
            .texturePage = static_cast<std::uint16_t>((x / 64 % 16) | (y >> 8 & 1u) << 4 | modeBits << 7 |
                                                      (y >> 9 & 1u) << 11),
            .clut = static_cast<std::uint16_t>(row << 6)};
}

// The limits are inclusive, and the differences are taken in 64 bits because two distant 32-bit
// coordinates can overflow a 32-bit subtraction. An item is in its own cluster.
bool inCluster(const game::LegacyDroppedItem& a, const game::LegacyDroppedItem& b) noexcept {
    const auto near = [](std::int32_t p, std::int32_t q, std::int64_t limit) {
        return std::llabs(static_cast<std::int64_t>(p) - q) <= limit;
    };
    return a.room == b.room && near(a.matrix.translation[0], b.matrix.translation[0], kClusterXZ) &&
           near(a.matrix.translation[1], b.matrix.translation[1], kClusterY) &&
           near(a.matrix.translation[2], b.matrix.translation[2], kClusterXZ);
}

// Finds the model whose bounds set the sprite's size. An id that is neither the vest nor a weapon
// slot, or an index beyond the model list, gives null, and the sprite is then sized from its icons
// alone.
const game::MissionModelEntry* itemModel(const game::GameplaySession& session, std::uint16_t type) noexcept {
    std::optional<std::uint16_t> index;
    if (type == game::kArmourVestTextureId) {
        index = session.vestModel();
    } else if (type < game::kWeaponSlotCount) {
        index = session.weaponModel(static_cast<game::WeaponId>(type));
    }
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    return index && *index < models.size() ? &models[*index] : nullptr;
}

} // namespace

HudIconRow layoutHudIcons(const HudAtlas& atlas, std::span<const std::string_view> names) {
    HudIconRow row;
    row.count = std::min<std::size_t>(names.size(), row.icons.size());
    std::array<int, 3> widths{};
    for (std::size_t i = 0; i < row.count; ++i) {
        row.icons[i] = iconOf(names[i], atlas.find(names[i]));
        widths[i] = static_cast<int>(row.icons[i].width);
    }
    row.offsets = game::centerRowOffsets(std::span<const int>(widths.data(), row.count));
    if (row.count == 0) {
        return row;
    }
    // The extent starts at the first icon and grows to the outermost edges: offsets -20 and 4 with
    // widths 20 and 16 give left -20, right 20 and width 40.
    double left = row.offsets[0];
    double right = row.offsets[0] + static_cast<double>(row.icons[0].width);
    double height = 0.0;
    for (std::size_t i = 0; i < row.count; ++i) {
        left = std::min(left, static_cast<double>(row.offsets[i]));
        right = std::max(right, row.offsets[i] + static_cast<double>(row.icons[i].width));
        height = std::max(height, static_cast<double>(row.icons[i].height));
    }
    row.left = left;
    row.right = right;
    // Held to at least 1 because drawPickupSprite divides by the larger of width and height.
    row.width = std::max(right - left, 1.0);
    row.height = height;
    return row;
}

void emitHudIconQuad(PacketBuffer<FlatTexturedQuadPacket>& buffer, const HudIcon& icon, std::uint8_t colour,
                     double x0, double y0, double x1, double y1, double depth, double projectionDistance,
                     PacketTag* table, std::int32_t bucket, WorldFrameStats& stats) {
    FlatTexturedQuadPacket* p = buffer.emplace();
    if (p == nullptr) {
        ++stats.rejected;
        return;
    }
    // Nine words after the tag and code 0x2C make an opaque, flat-shaded textured quad for the
    // PlayStation GPU. The grey modulates the texture and 128 leaves a texel unchanged, so a
    // colour of 160 brightens it by a quarter.
    p->tag.length = 9;
    p->r0 = colour;
    p->g0 = colour;
    p->b0 = colour;
    p->code = 0x2C;
    p->clut = icon.clut;
    p->tpage = icon.texturePage;
    // The last texel is inclusive: an icon at u = 192 that is 64 wide ends at 255, which still
    // fits the byte, where 256 would wrap to 0.
    const auto uRight = static_cast<std::uint8_t>(icon.u + icon.width - 1u);
    const auto vBottom = static_cast<std::uint8_t>(icon.v + icon.height - 1u);
    const std::array<std::array<double, 2>, 4> corners{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
    std::array<std::uint32_t, 4> xy{};
    PGXP_GetVertexList().filledThisFrame = false;
    for (std::size_t k = 0; k < 4; ++k) {
        xy[k] = halfXyWord(corners[k][0], corners[k][1]);
        registerPreciseSpriteCorner(depth, projectionDistance, xy[k], corners[k][0], corners[k][1]);
    }
    p->x0 = static_cast<std::uint16_t>(xy[0]);
    p->y0 = static_cast<std::uint16_t>(xy[0] >> 16);
    p->u0 = icon.u;
    p->v0 = icon.v;
    p->x1 = static_cast<std::uint16_t>(xy[1]);
    p->y1 = static_cast<std::uint16_t>(xy[1] >> 16);
    p->u1 = uRight;
    p->v1 = icon.v;
    p->x2 = static_cast<std::uint16_t>(xy[2]);
    p->y2 = static_cast<std::uint16_t>(xy[2] >> 16);
    p->u2 = icon.u;
    p->v2 = vBottom;
    p->x3 = static_cast<std::uint16_t>(xy[3]);
    p->y3 = static_cast<std::uint16_t>(xy[3] >> 16);
    p->u3 = uRight;
    p->v3 = vBottom;
    linkWithPreciseReference(table, bucket, p->tag);
    ++stats.submitted;
}

// A triangle wave: frame 0 gives 160, frame 12 the peak of 208, frame 13 gives 204 and frame 23
// gives 164, so the wrap to 0 is a step of 4 like the others.
std::uint8_t pickupBrightness(std::uint64_t guestFrame) noexcept {
    const std::uint64_t g = guestFrame % 24;
    const std::uint64_t t = g <= 12 ? g : 24 - g;
    return static_cast<std::uint8_t>(160 + 4 * t);
}

void drawPickupSprite(const PickupSpriteContext& context, std::uint16_t type, double x, double y, double z,
                      std::uint16_t room, const game::MissionModelEntry* model, double offsetX,
                      double offsetY) {
    const std::span<const std::string_view> names = game::weaponTextureNames(type);
    if (names.empty()) {
        return;
    }
    const game::SurfaceHit floor = context.session.findNearestSurface(x, z, y, room);
    const double lifted = floor.found ? floor.height - kFloorClearance : y - kNoFloorLift;
    const math::PrecisePoint spot{x, lifted, z};
    if (!context.session.isSegmentClear(context.eye, spot, room)) {
        return;
    }
    const double depth = viewDepth(context.camera, spot.x, spot.y, spot.z);
    // The negated test also drops a depth that is not a number. It has to come before the
    // projection, which divides by depth.
    if (!(depth > worldNearDistance)) {
        return;
    }
    const double h = context.projectionDistance;
    const math::PrecisePoint d{spot.x - context.eye.x, spot.y - context.eye.y, spot.z - context.eye.z};
    const math::PrecisePoint& right = context.basis.right;
    const math::PrecisePoint& up = context.basis.up;
    const double sx =
        (d.x * right.x + d.y * right.y + d.z * right.z) * h / depth + kGuestScreenCentreX + offsetX;
    const double sy = (d.x * up.x + d.y * up.y + d.z * up.z) * h / depth + kGuestScreenCentreY + offsetY;

    const HudIconRow row = layoutHudIcons(context.hudAtlas, names);
    const double size = std::max(row.width, row.height);
    double extent = size;
    if (model != nullptr && model->hasBounds) {
        const game::Box16& b = model->bounds;
        extent = std::max({static_cast<double>(b.maxX) - b.minX, static_cast<double>(b.maxY) - b.minY,
                           static_cast<double>(b.maxZ) - b.minZ, 1.0});
    }
    // extent / size is world units per texel and h / depth is screen units per world unit. A row
    // 64 by 32 with a model extent of 128, h = 320 and depth 640 gives 128 * 320 / (64 * 640) = 1,
    // so it is drawn 64 wide. Without model bounds one texel spans one world unit.
    const double scale = extent * h / (size * depth);
    const double halfWidth = row.width * scale / 2.0;
    const double halfHeight = row.height * scale / 2.0;
    // Written so that a point that is not finite is culled too.
    if (!(sx + halfWidth >= 0.0 && sx - halfWidth <= kScreenWidth && sy + halfHeight >= 0.0 &&
          sy - halfHeight <= kScreenHeight)) {
        return;
    }
    const std::int32_t bucket = depthBucket(depth);
    // The offsets need not lie evenly around zero, so the middle of the row's extent is what lands
    // on sx.
    const double middle = (row.left + row.right) / 2.0;
    for (std::size_t i = 0; i < row.count; ++i) {
        const HudIcon& icon = row.icons[i];
        const double left = sx + (row.offsets[i] - middle) * scale;
        const double top = sy - icon.height * scale / 2.0;
        emitHudIconQuad(context.store.retailPickupSprites, icon, context.brightness, left, top,
                        left + icon.width * scale, top + icon.height * scale, depth, h, context.table, bucket,
                        context.stats);
    }
}

void drawPickupSprites(const HudAtlas& hudAtlas, const game::GameplaySession& session,
                       const RenderSnapshot& snapshot, const math::GteMatrix& camera, PacketTag* mainTable,
                       WorldPacketStore& store, WorldFrameStats& stats, const ModelDrawing& drawing) {
    const PickupSpriteContext context{.session = session,
                                      .eye = snapshot.camera.eye,
                                      .camera = camera,
                                      .basis = buildLookAtBasis(snapshot.camera),
                                      .projectionDistance = projectionDistanceOf(snapshot.camera),
                                      .hudAtlas = hudAtlas,
                                      .store = store,
                                      .brightness = pickupBrightness(snapshot.guestFrame),
                                      .table = mainTable,
                                      .stats = stats};
    const std::span<const game::LegacyDroppedItem> items = snapshot.itemRecords;
    for (std::size_t m = 0; m < items.size(); ++m) {
        const game::LegacyDroppedItem& item = items[m];
        // Counts the items with icons around this one, itself included, and those of them earlier
        // in the list. The earlier count is the item's place in the fan, so the layout follows the
        // list order.
        std::size_t clustered = 0;
        std::size_t before = 0;
        for (std::size_t j = 0; j < items.size(); ++j) {
            if (!game::weaponTextureNames(items[j].itemId).empty() && inCluster(items[j], item)) {
                ++clustered;
                before += j < m ? 1 : 0;
            }
        }
        double offsetX = 0.0;
        double offsetY = 0.0;
        if (clustered > 1) {
            // With seven items in reach, the last has six before it: row 1, column 1, two items in
            // that row, so it moves (1 - 0.5) * 18 = 9 to the right and 14 up. An item without
            // icons gets offsets too, but drawPickupSprite returns before using them.
            const std::size_t row = before / kClusterRow;
            const std::size_t column = before % kClusterRow;
            const std::size_t inRow = std::min(clustered - kClusterRow * row, kClusterRow);
            offsetX = (static_cast<double>(column) - (static_cast<double>(inRow) - 1.0) / 2.0) *
                      kClusterColumnSpacing;
            offsetY = -kClusterRowSpacing * static_cast<double>(row);
        }
        const auto& t = item.matrix.translation;
        // The item's matrix holds y with the opposite sign to the world's downward y, hence the
        // negation; the keycard placements below need the same.
        drawPickupSprite(context, item.itemId, t[0], -static_cast<double>(t[1]), t[2],
                         static_cast<std::uint16_t>(item.room), itemModel(session, item.itemId), offsetX,
                         offsetY);
    }

    const std::span<const game::MissionObjectSlot> slots = session.objectSlots();
    for (const std::uint16_t index : session.activeObjects()) {
        // The slot comes from the session and the pose from the snapshot, so the index must lie
        // within both lists.
        if (index >= slots.size() || index >= snapshot.objects.size()) {
            continue;
        }
        const game::MissionModelEntry* model = session.objectModel(index);
        if (model == nullptr || !drawing.isKeycardPickup(slots[index], model->name)) {
            continue;
        }
        const math::GteMatrix& placement = snapshot.objects[index].pose;
        drawPickupSprite(context, kKeycardPickupType, placement.t[0], -static_cast<double>(placement.t[1]),
                         placement.t[2], game::kNoIndex, model, 0.0, 0.0);
    }
}

} // namespace cx::platform
