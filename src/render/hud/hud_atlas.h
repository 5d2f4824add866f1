#pragma once

#include "formats/tim_image.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/session/player/player_inventory.h"
#include "render/hud/gl_texture_handle.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The interface textures that the HUD, the scope overlays, the pickup sprites and the text draw from: the
// 8-bit pictures of the mission's COMMON/INTRFACE.HOG, which share one palette, checked once against the
// retail VRAM layout, plus the two pickups the program carries itself. They stay out of VRAM until a frame
// needs them: each frame asks for the textures of the weapons shown, the pickups in the scene and the active
// scope, and only a change of that need uploads. Natively the interface images lie at x 0-255 of rows 0-191
// (the retail place less 768 words); the palette goes to row 254 and the pickups' palettes to rows 248 and
// 249. Disc data is untrusted: every image's mode, palette and place is checked before anything is kept, so
// that the uploads never meet a block they would refuse. Main thread only.

namespace cx::game {
class MissionPackage;
struct HogArchive;
} // namespace cx::game

namespace cx::platform {

struct HudAtlasEntry {
    std::string name; // the archive member's name, case as stored
    game::TimImage image;

    bool operator==(const HudAtlasEntry&) const = default;
};

// The native VRAM places the HUD drawing addresses.
inline constexpr int kHudRetailLeft = 768;  // retail x of native x 0
inline constexpr int kHudAreaBottom = 192;  // rows of the native atlas
inline constexpr int kHudPaletteRow = 254;  // the shared palette, at x 0
inline constexpr int kVestPaletteRow = 248; // the vest pickup's palette
inline constexpr int kChopperGunPaletteRow = 249;
inline constexpr int kVestPickupX = 336; // the vest pickup's pixels
inline constexpr int kVestPickupY = 224;
inline constexpr int kChopperGunPickupX = 352;
inline constexpr int kChopperGunPickupY = 240;

// What one frame needs resident; a frame that needs what the last one did uploads nothing.
struct HudResidencyNeed {
    game::WeaponId currentWeapon = 0;
    bool displayShown = false;
    std::array<game::WeaponId, 7> carousel{}; // zeros while the display is hidden
    bool scopeNeeded = false;
    std::uint32_t pickupMask = 0; // bit k: weapon k's pickup (0..25); bit 26: the vest

    bool operator==(const HudResidencyNeed&) const = default;
};

class HudAtlas {
public:
    // Reads the package's COMMON/INTRFACE.HOG (see the archive form) and, for the language shown, its font
    // replacements and native font textures.
    explicit HudAtlas(const game::MissionPackage& package);
    // For every member that isInterfaceHudAsset names, in archive order: the font sheets from the language
    // pack's "fonts/" folder when it has them; each image must be 8-bit with its CLUT at (768, 483) of 256 x
    // 1 and lie in the HUD area (x >= 768, y < 256, right edge <= 1024, bottom <= 192), an infrared image
    // also in the infrared area (x >= 512, y >= 384, right edge <= 576, bottom <= 502), a replacement font
    // also at its retail font page (isRetailFontPage), else InvalidData "INTERFACE HUD atlas uses an
    // unexpected VRAM layout"; and its CLUT must equal the first image's, else InvalidData "INTERFACE HUD
    // assets do not share the original palette". No HUD image at all: NotFound "INTERFACE HUD atlas is
    // empty". Then the two embedded pickups, and every font, symbol, scope and infrared texture must be there
    // (find's NotFound). Russian and Portuguese, or an HD font page, build the native font texture; Russian
    // also keeps a second one of the retail fonts, which must be in the archive, else NotFound "Original
    // INTERFACE font is missing from the retail atlas: " + name. Bad TIM bytes throw the TIM reader's errors.
    explicit HudAtlas(const game::HogArchive& interfaceArchive);

    HudAtlas(HudAtlas&&) noexcept = default;
    HudAtlas& operator=(HudAtlas&&) noexcept = default;

    // The first entry of exactly that name; NotFound "HUD texture is missing from the retail atlases: " +
    // name.
    const game::TimImage& find(std::string_view name) const;

    // Makes resident what this frame needs (needOf): the fonts once (when no native font texture
    // draws the text), the palette once, the current weapon's textures, the carousel's while the display
    // shows, the pickups' (the chopper gun's palette to row 249, the vest and its palette to (336, 224) and
    // row 248), and the scope's (the infrared set with weapon 12, SCOPED with 13, then the eight SCP
    // pictures). Uploads and flushes only when the need changed since the last call; a weapon id above 25
    // throws the weapon table's InvalidArgument. Allocates nothing.
    void updateResidency(const game::PlayerInventoryState& inventory, bool opticView,
                         bool keycardPickupActive, std::span<const game::LegacyDroppedItem> items);

    // Puts the font and symbol pages and the palette back after menus or other drawing used their place:
    // FONTA, FONTB and FONTC (not while a native font texture draws the text), SYMBOL, FONTA's palette to row
    // 254; then flushes.
    void reuploadFontPages();

    std::span<const HudAtlasEntry> entries() const noexcept { return entries_; }
    // The GL texture names of the native fonts; 0 when not built.
    std::uint32_t nativeFontTexture() const noexcept { return nativeFontTexture_ ? *nativeFontTexture_ : 0; }
    std::uint32_t retailFontTexture() const noexcept { return retailFontTexture_ ? *retailFontTexture_ : 0; }

private:
    // The need of a frame: the pickups lying in the scene (items' ids 0..25 and 128, others ignored, and bit
    // 23, the keycard, while a keycard pickup object is active), the carousel's seven ids while the
    // weapon-switch display shows, and the scope while the optic view is on with the night-vision (12) or
    // sniper (13) rifle.
    HudResidencyNeed needOf(const game::PlayerInventoryState& inventory, bool opticView, bool keycardPickupActive,
                            std::span<const game::LegacyDroppedItem> items) noexcept;
    void upload(std::string_view name);
    void uploadWeaponRow(game::WeaponId id);
    void uploadPalette(std::string_view name, int row);

    std::vector<HudAtlasEntry> entries_;
    GlTextureHandle nativeFontTexture_;
    GlTextureHandle retailFontTexture_;
    HudResidencyNeed cachedNeed_;
    bool cacheValid_ = false;
    bool fontsUploaded_ = false;
    bool paletteUploaded_ = false;
    // The carousel depends only on the weapons held and the current one; walking the weapon order for it is
    // most of the cost of an unchanged frame, so it is walked again only when those change.
    std::uint32_t carouselHeldMask_ = 0;
    game::WeaponId carouselCurrent_ = 0;
    bool carouselKnown_ = false;
    std::array<game::WeaponId, 7> carousel_{};
};

} // namespace cx::platform

namespace cx::game {

// Whether an interface archive member is one of the HUD's: the font, symbol, scope, meter and infrared
// pictures and every weapon texture of ids 0..25 (weaponTextureNames). Exact, case-sensitive names.
bool isInterfaceHudAsset(std::string_view name) noexcept;

// Whether a replacement font sheet lies at its retail font page: 8-bit with a CLUT at row 0, FONTA at x 832
// or FONTB at x 864 of 64 x 128 texels, or FONTC at x 896 of 84 x 246 texels.
bool isRetailFontPage(std::string_view name, const TimImage& image) noexcept;

// Parses an embedded pickup and appends it. It must be 8-bit with a 256 x 1 CLUT whose first entry is 0, and
// be width x height texels (width / 2 words), else InvalidData "Embedded pickup uses an unexpected TIM
// layout: " + name; its place is not checked.
void addEmbeddedPickupTim(std::vector<platform::HudAtlasEntry>& atlas, std::string_view name,
                          std::span<const std::uint8_t> bytes, int width, int height);

} // namespace cx::game
