/*
 * Collects the interface pictures for HUD, scope and text drawing from an archive, checks them,
 * and copies them into VRAM when a frame calls for them. Construction filters the members,
 * validates palette and placement, appends the two built-in pickups and may build native font
 * textures. After that each frame goes through updateResidency, where needOf condenses the game
 * state into a small comparable value and a match with the cached one ends the call early. Uploads
 * look entries up by name and take their destination from nativePlace. The checks at construction
 * are what let the upload helpers use an entry's CLUT without testing it.
 */
#include "render/hud/hud_atlas.h"

#include "core/error.h"
#include "disc/hog_archive.h"
#include "game/language/language.h"
#include "game/mission/mission_package.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/hud/archive_member_bytes.h"
#include "render/hud/embedded_pickups.h"
#include "render/hud/native_font_texture.h"
#include "render/textures/pages/texture_uploads.h"

#include <algorithm>
#include <optional>

namespace cx::platform {
namespace {

constexpr std::uint8_t kHudIndexed8Bit = 1;
constexpr int kHudClutX = 768;
constexpr int kHudClutY = 483;
constexpr int kHudClutEntries = 256;
constexpr int kVramRight = 1024;

constexpr std::string_view kFontA = "FONTA.TIM";
constexpr std::string_view kFontB = "FONTB.TIM";
constexpr std::string_view kFontC = "FONTC.TIM";
constexpr std::string_view kSymbol = "SYMBOL.TIM";
constexpr std::string_view kScoped = "SCOPED.TIM";
constexpr std::array<std::string_view, 3> kFontNames = {kFontA, kFontB, kFontC};
constexpr std::string_view kPackFontFolder = "fonts/";

// The scope's rim, one picture per eighth of a turn, in the order the scope draws and uploads them.
constexpr std::array<std::string_view, 8> kScopeRimNames = {"SCP0.TIM",   "SCP45.TIM",  "SCP90.TIM",
                                                            "SCP135.TIM", "SCP180.TIM", "SCP225.TIM",
                                                            "SCP270.TIM", "SCP315.TIM"};

// The night-vision rifle's infrared overlay: in the retail layout outside the HUD area, natively at fixed
// places in row 0 beside the fonts.
struct FixedPlace {
    std::string_view name;
    int x = 0;
    int y = 0;
};
// These places replace whatever position the image itself carries: nativePlace looks here before
// it derives anything from the retail x.
constexpr std::array<FixedPlace, 5> kInfraredPlaces = {{{"INFRA.TIM", 128, 0},
                                                        {"INFRA_R.TIM", 144, 0},
                                                        {"INFRAA.TIM", 160, 0},
                                                        {"INFRAB.TIM", 174, 0},
                                                        {"INFRAC.TIM", 189, 0}}};

// The HUD pictures besides the scope rim, the infrared set and the weapons' textures.
constexpr std::array<std::string_view, 8> kHudPictureNames = {
    kFontA, kFontB, kFontC, kSymbol, kScoped, "DANGER.TIM", "TARGET.TIM", "ARMOR.TIM"};

constexpr game::WeaponId kInfraredScopeWeapon = 12;
constexpr game::WeaponId kSniperScopeWeapon = 13;
// Bits 22 and 23 lie among the weapon ids 0..25, so the weapon loop in updateResidency also
// uploads the textures listed for them. Bit 26 lies past that range and needs its own branch
// there.
constexpr std::uint32_t kKeycardPickupBit = 23;
constexpr std::uint32_t kChopperGunPickupBit = 22;
constexpr std::uint32_t kVestPickupBit = 26;

// A font texture the atlas owns; none for 0, which a builder returns when GL refused the texture, so that the
// atlas then draws with the VRAM fonts.
GlTextureHandle holdFontTexture(std::uint32_t name) {
    // The empty handle matters later: updateResidency and reuploadFontPages test it to decide
    // whether the font sheets must go to VRAM.
    return name != 0 ? makeGlTextureHandle(name) : GlTextureHandle();
}

// Being noreturn lets requireEntry and retailFont end in this call without a return value.
[[noreturn]] void fail(core::ErrorKind kind, std::string message) {
    throw core::Error(kind, std::move(message));
}

bool isFontName(std::string_view name) {
    return std::find(kFontNames.begin(), kFontNames.end(), name) != kFontNames.end();
}

const FixedPlace* infraredPlace(std::string_view name) {
    for (const FixedPlace& place : kInfraredPlaces) {
        if (place.name == name) {
            return &place;
        }
    }
    return nullptr;
}

// The area a block covers, in VRAM words, taken 64 bits wide.
struct Extent {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// Right and bottom are exclusive. A block at x 992 that is 32 words wide has right 1024, which
// inHudArea still accepts; one word more is refused.
Extent extentOf(const game::TimBlock& block) {
    return {block.x, block.y, std::int64_t{block.x} + block.width, std::int64_t{block.y} + block.height};
}

bool inHudArea(const Extent& e) {
    return e.left >= kHudRetailLeft && e.top < 256 && e.right <= kVramRight && e.bottom <= kHudAreaBottom;
}

bool inInfraredArea(const Extent& e) {
    return e.left >= 512 && e.top >= 384 && e.right <= 576 && e.bottom <= 502;
}

// The word count is tested besides the stated size, because the palettes are later compared and
// uploaded as whole 256-entry blocks.
bool hasHudPalette(const game::TimImage& image) {
    const std::optional<game::TimBlock>& clut = image.clut;
    return clut && clut->x == kHudClutX && clut->y == kHudClutY && clut->width == kHudClutEntries &&
           clut->height == 1 && clut->words.size() == kHudClutEntries;
}

// Width counts 16-bit words, two texels each, so width times height must equal the number of words
// held. A place passes in one of three ways: the HUD area for any image, the infrared area only
// for the listed infrared names, and the retail font page only for a replacement sheet. The last
// is needed for a FONTC of 246 rows, which ends below the HUD area's limit of 192.
void checkLayout(std::string_view name, const game::TimImage& image, bool replacementFont) {
    const Extent extent = extentOf(image.pixels);
    const bool placed = inHudArea(extent) || (infraredPlace(name) != nullptr && inInfraredArea(extent)) ||
                        (replacementFont && game::isRetailFontPage(name, image));
    const bool holdsWords =
        image.pixels.words.size() == std::size_t{image.pixels.width} * std::size_t{image.pixels.height};
    if (image.pixelMode != kHudIndexed8Bit || !hasHudPalette(image) || !placed || !holdsWords) {
        fail(core::ErrorKind::InvalidData, "INTERFACE HUD atlas uses an unexpected VRAM layout");
    }
}

// Where the HUD drawing finds an entry's pixels natively.
struct NativePlace {
    int x = 0;
    int y = 0;
};

// The named cases must come before the subtraction. An infrared image stored at x 512 would
// otherwise land at 512 - 768 = -256, and the pickups' stored places are never checked, so they
// get fixed ones. For the rest only x moves: a font at x 832 goes to native x 64 in the same row.
NativePlace nativePlace(const HudAtlasEntry& entry) {
    if (const FixedPlace* place = infraredPlace(entry.name)) {
        return {place->x, place->y};
    }
    if (entry.name == kVestPickupName) {
        return {kVestPickupX, kVestPickupY};
    }
    if (entry.name == kChopperGunPickupName) {
        return {kChopperGunPickupX, kChopperGunPickupY};
    }
    return {entry.image.pixels.x - kHudRetailLeft, entry.image.pixels.y};
}

// With duplicate names the first entry wins. The pointer refers into the caller's storage, so it
// must not be kept across a push_back on that vector.
const HudAtlasEntry* findEntry(std::span<const HudAtlasEntry> entries, std::string_view name) noexcept {
    for (const HudAtlasEntry& entry : entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

const HudAtlasEntry& requireEntry(std::span<const HudAtlasEntry> entries, std::string_view name) {
    if (const HudAtlasEntry* entry = findEntry(entries, name)) {
        return *entry;
    }
    fail(core::ErrorKind::NotFound, "HUD texture is missing from the retail atlases: " + std::string(name));
}

const game::TimImage& retailFont(std::span<const HudAtlasEntry> retailFonts, std::string_view name) {
    if (const HudAtlasEntry* entry = findEntry(retailFonts, name)) {
        return entry->image;
    }
    fail(core::ErrorKind::NotFound,
         "Original INTERFACE font is missing from the retail atlas: " + std::string(name));
}

} // namespace

HudAtlas::HudAtlas(const game::MissionPackage& package)
    : HudAtlas(package.interfaceArchive) {}

HudAtlas::HudAtlas(const game::HogArchive& interfaceArchive) {
    const game::Language language = game::currentLanguage();
    std::vector<HudAtlasEntry> retailFonts;
    // Members outside the HUD set are skipped before their bytes are parsed, so an unrelated
    // picture with another layout cannot make construction fail.
    for (const game::HogEntry& member : interfaceArchive.entries) {
        const std::string& name = member.name;
        if (!game::isInterfaceHudAsset(name)) {
            continue;
        }
        const std::span<const std::uint8_t> stored = archiveMemberBytes(interfaceArchive, member);
        std::optional<std::vector<std::uint8_t>> replacement;
        if (isFontName(name)) {
            replacement = game::readLanguagePackFile(std::string(kPackFontFolder) + name);
            // Here entries_ may receive the language pack's sheet instead of the archive's, so the
            // archive's own sheet is parsed separately for the second texture built below.
            if (language == game::Language::Russian) {
                retailFonts.push_back({name, game::parseTimImage(stored)});
            }
        }
        game::TimImage image = replacement ? game::parseTimImage(*replacement) : game::parseTimImage(stored);
        checkLayout(name, image, replacement.has_value());
        // The first accepted image sets the reference palette. Dereferencing the CLUT relies on
        // checkLayout having run just before, since it throws for an image without one.
        if (!entries_.empty() && image.clut->words != entries_.front().image.clut->words) {
            fail(core::ErrorKind::InvalidData, "INTERFACE HUD assets do not share the original palette");
        }
        entries_.push_back({name, std::move(image)});
    }
    if (entries_.empty()) {
        fail(core::ErrorKind::NotFound, "INTERFACE HUD atlas is empty");
    }
    // The pickups are appended only now because they bring their own palettes, which the
    // comparison above would reject. Coming after the empty check, they cannot hide an archive
    // without HUD images, and the front entry stays an interface image, whose palette
    // updateResidency uploads.
    game::addEmbeddedPickupTim(entries_, kVestPickupName, vestPickupTim(), kVestPickupWidth,
                               kVestPickupHeight);
    game::addEmbeddedPickupTim(entries_, kChopperGunPickupName, chopperGunPickupTim(), kChopperGunPickupWidth,
                               kChopperGunPickupHeight);

    // The results are dropped on purpose: find throws for a missing name, so a gap shows at load
    // and not in the middle of a frame. Weapon textures are not looked up here; a missing one
    // throws when it is first uploaded.
    for (const std::string_view name : {kFontA, kFontB, kFontC, kSymbol, kScoped}) {
        find(name);
    }
    for (const std::string_view name : kScopeRimNames) {
        find(name);
    }
    for (const FixedPlace& place : kInfraredPlaces) {
        find(place.name);
    }

    // Portuguese builds the texture unconditionally, while other languages except Russian do so
    // only when a replacement font texture exists. Otherwise the handle stays empty and the sheets
    // are uploaded to VRAM.
    if (language == game::Language::Portuguese ||
        (language != game::Language::Russian && game::hasReplacementFontTexture())) {
        nativeFontTexture_ =
            holdFontTexture(game::createNativeHdFontTexture(find(kFontA), find(kFontB), find(kFontC)));
    } else if (language == game::Language::Russian) {
        nativeFontTexture_ =
            holdFontTexture(game::createNativeHdFontTexture(find(kFontA), find(kFontB), find(kFontC)));
        // These references point into the local retailFonts, so the texture has to be built before
        // the constructor returns. If a lookup throws, the native texture made above is released
        // by its handle.
        const game::TimImage& retailC = retailFont(retailFonts, kFontC);
        const game::TimImage& retailB = retailFont(retailFonts, kFontB);
        const game::TimImage& retailA = retailFont(retailFonts, kFontA);
        retailFontTexture_ = holdFontTexture(game::createNativeHdFontTexture(retailA, retailB, retailC));
    }
}

// Reduces the frame's state to a value that operator== can compare. Not a pure query: it also
// refreshes the remembered carousel. Several items of one kind set the same bit, so their number
// does not affect the result.
HudResidencyNeed HudAtlas::needOf(const game::PlayerInventoryState& inventory, bool opticView,
                                  bool keycardPickupActive,
                                  std::span<const game::LegacyDroppedItem> items) noexcept {
    HudResidencyNeed need;
    need.currentWeapon = inventory.currentWeapon;
    for (const game::LegacyDroppedItem& item : items) {
        // The bound keeps the shift within the mask and the weapon bits apart from the vest's. An
        // item with id 5 sets bit 5, value 32; an id that is neither a weapon slot nor the vest is
        // ignored.
        if (item.itemId < game::kWeaponSlotCount) {
            need.pickupMask |= 1u << item.itemId;
        } else if (item.itemId == game::kArmourVestTextureId) {
            need.pickupMask |= 1u << kVestPickupBit;
        }
    }
    if (keycardPickupActive) {
        need.pickupMask |= 1u << kKeycardPickupBit;
    }
    need.displayShown = inventory.switchDisplayTimer != 0;
    // While the display is hidden the carousel stays all zeros, so a change in the weapons held
    // does not count as a new need.
    if (need.displayShown) {
        std::uint32_t held = 0;
        for (std::size_t id = 0; id < game::kWeaponSlotCount; ++id) {
            // One bit per held slot: holding only weapons 2 and 12 gives 0x1004.
            held |= std::uint32_t{inventory.slots[id].held != 0} << id;
        }
        // The known flag is required because an empty mask with weapon 0 equals the initial
        // members and would pass for a carousel already worked out.
        if (!carouselKnown_ || held != carouselHeldMask_ || inventory.currentWeapon != carouselCurrent_) {
            const game::WeaponCarousel carousel = game::weaponCarousel(inventory);
            carousel_[0] = carousel.first;
            std::copy(carousel.following.begin(), carousel.following.end(), carousel_.begin() + 1);
            carousel_[6] = carousel.nextSelectable;
            carouselHeldMask_ = held;
            carouselCurrent_ = inventory.currentWeapon;
            carouselKnown_ = true;
        }
        need.carousel = carousel_;
    }
    need.scopeNeeded = opticView && (inventory.currentWeapon == kInfraredScopeWeapon ||
                                     inventory.currentWeapon == kSniperScopeWeapon);
    return need;
}

const game::TimImage& HudAtlas::find(std::string_view name) const {
    return requireEntry(entries_, name).image;
}

void HudAtlas::upload(std::string_view name) {
    const HudAtlasEntry& entry = requireEntry(entries_, name);
    const NativePlace place = nativePlace(entry);
    game::uploadEffectTim(entry.image.pixels, place.x, place.y);
}

// The names are packed at the front of the row, so the first empty one ends it.
void HudAtlas::uploadWeaponRow(game::WeaponId id) {
    for (const std::string_view name : game::weaponDefinition(id).textureNames) {
        if (name.empty()) {
            return;
        }
        upload(name);
    }
}

// The palette goes to x 0 of the given row, not to the place stored in the image. An entry always
// has a CLUT here, as checkLayout or addEmbeddedPickupTim refused it otherwise.
void HudAtlas::uploadPalette(std::string_view name, int row) {
    game::uploadEffectTim(*requireEntry(entries_, name).image.clut, 0, row);
}

void HudAtlas::updateResidency(const game::PlayerInventoryState& inventory, bool opticView,
                               bool keycardPickupActive, std::span<const game::LegacyDroppedItem> items) {
    const HudResidencyNeed need = needOf(inventory, opticView, keycardPickupActive, items);
    // The two upload flags and cacheValid_ start false, so the first call always goes on, even if
    // its need equals a default-constructed one.
    if (cacheValid_ && need == cachedNeed_ && fontsUploaded_ && paletteUploaded_) {
        return;
    }
    // Remembered so that the flush at the end runs only if the uploads in between added to the
    // VRAM journal.
    const std::uint64_t journalBefore = GR_VRAM().journal.count;
    if (!fontsUploaded_ && !nativeFontTexture_) {
        for (const std::string_view name : kFontNames) {
            upload(name);
        }
    }
    // Set even when a native font texture made the upload unnecessary; otherwise the early return
    // above could never be taken in that case.
    fontsUploaded_ = true;

    uploadWeaponRow(need.currentWeapon);
    if (need.displayShown) {
        for (const game::WeaponId id : need.carousel) {
            uploadWeaponRow(id);
        }
    }
    // The shift binds tighter than the &, so this tests a single bit. Bits beyond the weapon slots
    // are left to the branches below.
    for (std::uint32_t bit = 0; bit < game::kWeaponSlotCount; ++bit) {
        if ((need.pickupMask >> bit & 1u) != 0) {
            for (const std::string_view name : game::weaponTextureNames(static_cast<std::uint16_t>(bit))) {
                upload(name);
            }
        }
    }
    if ((need.pickupMask >> kChopperGunPickupBit & 1u) != 0) {
        uploadPalette(kChopperGunPickupName, kChopperGunPaletteRow);
    }
    if ((need.pickupMask >> kVestPickupBit & 1u) != 0) {
        upload(kVestPickupName);
        uploadPalette(kVestPickupName, kVestPaletteRow);
    }
    if (need.scopeNeeded) {
        if (need.currentWeapon == kInfraredScopeWeapon) {
            for (const FixedPlace& place : kInfraredPlaces) {
                upload(place.name);
            }
        } else {
            upload(kScoped);
        }
        for (const std::string_view name : kScopeRimNames) {
            upload(name);
        }
    }
    if (!paletteUploaded_) {
        // One upload serves all the interface images, since the constructor proved their palettes
        // equal to the front entry's.
        uploadPalette(entries_.front().name, kHudPaletteRow);
        paletteUploaded_ = true;
    }
    if (GR_VRAM().journal.count != journalBefore) {
        Hal_FlushPrimitives();
    }
    // Stored only after the uploads, so a need whose upload threw is not recorded as resident.
    cachedNeed_ = need;
    cacheValid_ = true;
}

void HudAtlas::reuploadFontPages() {
    for (const std::string_view name : {kFontA, kFontB, kFontC, kSymbol}) {
        // SYMBOL is not a font name, so it is uploaded even when a native texture draws the text.
        if (isFontName(name) && nativeFontTexture_) {
            continue;
        }
        upload(name);
    }
    uploadPalette(kFontA, kHudPaletteRow);
    Hal_FlushPrimitives();
}

} // namespace cx::platform

namespace cx::game {

// Acts as the constructor's filter: a name accepted here must then pass checkLayout or loading
// fails. The generic lambda lets the fixed arrays and the per-weapon name lists share one search.
bool isInterfaceHudAsset(std::string_view name) noexcept {
    using namespace platform;
    const auto listed = [name](const auto& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (listed(kHudPictureNames) || listed(kScopeRimNames) || infraredPlace(name) != nullptr) {
        return true;
    }
    for (std::uint16_t id = 0; id < kWeaponSlotCount; ++id) {
        if (listed(weaponTextureNames(id))) {
            return true;
        }
    }
    return false;
}

bool isRetailFontPage(std::string_view name, const TimImage& image) noexcept {
    using namespace platform;
    if (image.pixelMode != kHudIndexed8Bit || !image.clut || image.pixels.y != 0) {
        return false;
    }
    // VRAM width is in words of two 8-bit texels: 32 words make FONTA's and FONTB's 64 texels, 42
    // words make FONTC's 84. The palette's place and the amount of pixel data are not looked at
    // here; checkLayout tests those itself.
    const std::uint32_t texelWidth = std::uint32_t{image.pixels.width} * 2;
    const std::uint16_t x = image.pixels.x;
    const std::uint16_t height = image.pixels.height;
    if ((name == kFontA && x == 832) || (name == kFontB && x == 864)) {
        return texelWidth == 64 && height == 128;
    }
    return name == kFontC && x == 896 && texelWidth == 84 && height == 246;
}

void addEmbeddedPickupTim(std::vector<platform::HudAtlasEntry>& atlas, std::string_view name,
                          std::span<const std::uint8_t> bytes, int width, int height) {
    TimImage image = parseTimImage(bytes);
    // The CLUT is tested for presence before its fields are read, and for being non-empty before
    // front(). A pickup 32 texels wide must be stored as 16 words. The stored place is left out,
    // because nativePlace sends both pickups to fixed coordinates.
    const bool shaped = image.pixelMode == platform::kHudIndexed8Bit && image.clut &&
                        image.pixels.width * 2 == width && image.pixels.height == height &&
                        image.clut->width == 256 && image.clut->height == 1 && !image.clut->words.empty() &&
                        image.clut->words.front() == 0;
    if (!shaped) {
        platform::fail(core::ErrorKind::InvalidData,
                       "Embedded pickup uses an unexpected TIM layout: " + std::string(name));
    }
    atlas.push_back({std::string(name), std::move(image)});
}

} // namespace cx::game
