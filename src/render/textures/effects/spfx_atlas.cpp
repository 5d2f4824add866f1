// The SPFX atlas's placement and the residency's atlas build. The residency keeps the atlas and the fire set
// it holds; the rules of the atlas live here.

#include "render/textures/effects/spfx_atlas.h"

#include "core/error.h"
#include "game/session/models/mission_models.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_uploads.h"

namespace cx::game {
namespace {

constexpr std::uint64_t kAtlasPageWords = 64;
constexpr std::uint64_t kAtlasPageRows = 256;
// Semi-transparency mode 1 in a page word.
constexpr std::uint16_t kAtlasBlendBits = 0x20;

[[noreturn]] void failAtlas(const char* message) {
    throw core::Error(core::ErrorKind::Unsupported, message);
}

// An 8-bit frame of the family's shape, with a one-row palette an 8-bit frame can index (at most 256
// entries), equal to the reference palette; both blocks holding their words.
bool matchesFamilyLayout(const TimImage& frame, const SpfxFamilyGeometry& shape, const TimBlock& reference) {
    return frame.pixelMode == 1 && frame.pixels.width == shape.widthWords && frame.pixels.height == shape.height &&
           holdsItsWords(frame.pixels) && frame.clut && frame.clut->height == 1 && frame.clut->width <= 256 &&
           holdsItsWords(*frame.clut) && frame.clut->words == reference.words;
}

// One family's place in the build, in the order the frames are placed.
struct FamilyPlace {
    std::uint8_t family;
    std::uint32_t pageColumn;
    std::uint16_t firstRow;
    std::uint64_t perRow;
};
constexpr FamilyPlace kFamilyPlaces[] = {{1, 4, 0, 4}, {2, 5, 0, 4}, {4, 5, 96, 4}, {3, 5, 160, 8}};

} // namespace

void checkSpfxAnimation(const SpfxAtlasPlacement& context, std::span<const TimImage> frames, std::uint8_t family,
                        std::uint16_t firstRow, std::uint64_t perRow) {
    const SpfxFamilyGeometry shape = spfxFamilyGeometry(family);
    if (frames.size() != shape.frames) {
        failAtlas("SPFX animation has an unexpected frame count");
    }
    if (frames.empty()) {
        return;
    }
    const std::vector<TimImage>& palettes = context.frames.expl;
    const TimBlock* reference = palettes.empty() || !palettes.front().clut ? nullptr : &*palettes.front().clut;
    for (std::uint64_t i = 0; i < frames.size(); ++i) {
        if (reference == nullptr || !matchesFamilyLayout(frames[i], shape, *reference)) {
            failAtlas("SPFX frame does not match its retail family layout");
        }
        if (perRow == 0 || std::uint64_t{shape.widthWords} * (i % perRow + 1) > kAtlasPageWords ||
            firstRow + std::uint64_t{shape.height} * (i / perRow + 1) > kAtlasPageRows) {
            failAtlas("Native SPFX atlas is exhausted");
        }
    }
}

void MissionTextureResidency::placeSpfxAnimation(const SpfxAtlasPlacement& context,
                                                 std::span<const TimImage> frames, std::uint8_t family,
                                                 std::uint32_t pageColumn, std::uint16_t firstRow,
                                                 std::uint64_t perRow) {
    // Every frame is checked before the first is written, so a refused family writes nothing.
    checkSpfxAnimation(context, frames, family, firstRow, perRow);
    const SpfxFamilyGeometry shape = spfxFamilyGeometry(family);
    const std::uint32_t column = pageColumn & 15u;
    for (std::uint64_t i = 0; i < frames.size(); ++i) {
        const std::uint64_t cellX = i % perRow;
        const std::uint64_t cellY = i / perRow;
        const std::uint64_t top = firstRow + std::uint64_t{shape.height} * cellY;
        uploadEffectTim(frames[i].pixels, std::int32_t(kAtlasPageWords * column + shape.widthWords * cellX),
                        std::int32_t(top));
        SpfxAtlasFrame& frame = context.atlas.frames[family - 1u][i];
        frame.tpage = static_cast<std::uint16_t>(frames[i].pixelMode << 7 | kAtlasBlendBits | column);
        frame.clut = kSpfxClutWord;
        frame.left = double(shape.widthTexels * cellX);
        frame.top = double(top);
        frame.right = frame.left + shape.widthTexels - 1;
        frame.bottom = frame.top + shape.height - 1;
    }
}

bool MissionTextureResidency::updateSpfxAtlas() {
    if (fireSet == placedFireSet) {
        return false;
    }
    // The set counts as placed only once its atlas is built: a refused build leaves the old atlas and its set,
    // and the next pass tries again rather than drawing fire frames from an atlas that does not hold them.
    if (fireSet == nullptr) {
        spfxAtlas = SpfxAtlas{};
        placedFireSet = nullptr;
        return false;
    }
    const SpfxFrameSet& set = *fireSet;
    if (set.expl.empty() || set.fire.empty() || set.breth.empty() || set.vapor.empty() ||
        !set.expl.front().clut) {
        throw core::Error(core::ErrorKind::InvalidData, "CFIRE texture set is empty");
    }
    SpfxAtlas fresh;
    fresh.valid = true;
    const SpfxAtlasPlacement context{set, fresh};
    for (const FamilyPlace& place : kFamilyPlaces) {
        checkSpfxAnimation(context, *set.family(place.family), place.family, place.firstRow, place.perRow);
    }
    for (const FamilyPlace& place : kFamilyPlaces) {
        placeSpfxAnimation(context, *set.family(place.family), place.family, place.pageColumn, place.firstRow,
                           place.perRow);
    }
    uploadEffectTim(*set.expl.front().clut, 0, kSpfxClutY);
    spfxAtlas = fresh;
    placedFireSet = fireSet;
    return true;
}

} // namespace cx::game
