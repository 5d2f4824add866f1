/*
 * Turns model file names into archive entries, and the bytes of such an entry into a parsed model.
 * ModelStemIndex groups an archive's members by stem, resolveModelEntry picks one of them by the
 * suffix asked for, and parseMissionModel chooses the reader from the member's own suffix. For a
 * GMD it can call buildSpfxFrameSet instead, which checks the mesh's vertex count and then loads
 * four sprite families from the effect archive. A failed check throws, so a caller never receives
 * a partly filled set.
 */
#include "game/session/models/mission_model_registry.h"

#include "core/error.h"
#include "formats/emd_model.h"
#include "formats/gmd_model.h"
#include "formats/hmd_model.h"

#include <cstdio>

namespace cx::game {
namespace {

constexpr std::string_view kGmd = ".GMD";
constexpr std::string_view kEmd = ".EMD";
constexpr std::string_view kHmd = ".HMD";
constexpr std::string_view kTmd = ".TMD";
constexpr std::size_t kSuffixLength = 4;

// The last four characters, or empty for a name of four characters or fewer (no stem before them).
std::string_view suffixOf(std::string_view name) noexcept {
    return name.size() > kSuffixLength ? name.substr(name.size() - kSuffixLength) : std::string_view{};
}

std::string frameName(std::string_view prefix, std::size_t number, int digits) {
    char buffer[16];
    // The width is a minimum: number 7 with 3 digits gives "007", but 100 with 2 digits stays
    // "100". A number too long for the buffer would be cut, not written past its end.
    std::snprintf(buffer, sizeof buffer, "%0*zu", digits, number);
    return std::string(prefix) + buffer + ".TIM";
}

bool isPaletted(const TimImage& image, std::uint16_t wordWidth, std::uint16_t height) noexcept {
    // Width is counted in 16-bit words of two pixels each, so 16 words mean 32 pixels. Callers
    // dereference the CLUT once this returns true, so the has_value test must stay.
    return image.pixelMode == 1 && image.clut.has_value() && image.pixels.width == wordWidth &&
           image.pixels.height == height;
}

[[noreturn]] void failFrame(std::string message) {
    throw core::Error(core::ErrorKind::InvalidData, std::move(message));
}

} // namespace

ModelStemIndex::ModelStemIndex(const HogArchive& archive) {
    for (const HogEntry& entry : archive.entries) {
        const std::string_view suffix = suffixOf(entry.name);
        // A pointer to member remembers which place to fill, so the map is touched only after the
        // suffix is recognised and other members create no empty stem.
        const HogEntry* ModelStemIndex::Places::*place = nullptr;
        if (suffix == kGmd) {
            place = &Places::gmd;
        } else if (suffix == kEmd) {
            place = &Places::emd;
        } else if (suffix == kHmd) {
            place = &Places::hmd;
        } else {
            continue;
        }
        // The first member of a stem creates a record with three null places; "KIRV.GMD" and
        // "KIRV.EMD" then fill two places of the same record. The stem ends at the first full stop
        // but the suffix is the last four characters, so "A.B.GMD" is filed under "A".
        stems[upperCaseStem(entry.name)].*place = &entry;
    }
}

const HogEntry* resolveModelEntry(const ModelStemIndex& index, std::string_view modelName) {
    // Keeps the suffix subtraction below from wrapping around on a name shorter than four
    // characters.
    if (modelName.size() <= 3) {
        return nullptr;
    }
    // Only the stem is folded to upper case. "kirv.GMD" finds KIRV, but "KIRV.gmd" matches none of
    // the suffixes below and gives null.
    const auto found = index.stems.find(upperCaseStem(modelName));
    if (found == index.stems.end()) {
        return nullptr;
    }
    const ModelStemIndex::Places& places = found->second;
    const std::string_view suffix = modelName.substr(modelName.size() - kSuffixLength);
    if (suffix == kHmd) {
        return places.hmd;
    }
    if (suffix == kEmd) {
        return places.emd;
    }
    if (suffix == kGmd) {
        return places.gmd;
    }
    if (suffix == kTmd) {
        return places.gmd ? places.gmd : places.emd ? places.emd : places.hmd;
    }
    return nullptr;
}

MissionModelEntry parseMissionModel(std::string_view entryName, std::span<const std::uint8_t> bytes,
                                    bool asSpfxFrames, const HogArchive& effectArchive) {
    MissionModelEntry entry;
    const std::string_view suffix = suffixOf(entryName);
    if (suffix == kHmd) {
        entry.model = parseHmdModel(bytes);
    } else if (suffix == kEmd) {
        EmdModel model = parseEmdModel(bytes);
        // The bounds must be taken before the model is moved into the entry. An EMD without
        // vertices throws here, so it never becomes an entry.
        entry.bounds = worldModelBounds(model);
        entry.hasBounds = true;
        entry.model = std::move(model);
    } else {
        GmdModel model = parseGmdModel(bytes);
        if (asSpfxFrames) {
            // The mesh serves only for the vertex check and is then dropped. The entry keeps
            // hasBounds false, as an HMD entry does.
            entry.model = buildSpfxFrameSet(model, effectArchive);
        } else {
            entry.bounds = {model.boundsMin[0], model.boundsMin[1], model.boundsMin[2],
                            model.boundsMax[0], model.boundsMax[1], model.boundsMax[2]};
            entry.hasBounds = true;
            entry.model = std::move(model);
        }
    }
    return entry;
}

SpfxFrameSet buildSpfxFrameSet(const GmdModel& model, const HogArchive& effectArchive) {
    // The vertex table packs one vertex into a 32-bit word.
    constexpr std::size_t kEmitterVertices = 48 / 4;
    // 48 bytes at 4 bytes a vertex give the 12 expected; the check comes before any frame is read.
    if (model.vertices.size() != kEmitterVertices) {
        failFrame("CFIRE emitter volume is invalid");
    }
    SpfxFrameSet families;
    families.expl.reserve(SpfxFrameSet::kExplFrames);
    for (std::size_t i = 0; i < SpfxFrameSet::kExplFrames; ++i) {
        TimImage frame = parseTimImage(effectArchive.find(frameName("EXPL", i, 3)));
        if (!isPaletted(frame, 16, 32)) {
            failFrame("CFIRE EXPL frame is not a paletted 32x32 TIM");
        }
        families.expl.push_back(std::move(frame));
    }
    // The first EXPL frame sets the CLUT for the other families. The reference is taken after the
    // loop and stays valid because expl is not changed again.
    const TimBlock& clut = *families.expl.front().clut;
    families.fire.reserve(SpfxFrameSet::kFireFrames);
    for (std::size_t i = 0; i < SpfxFrameSet::kFireFrames; ++i) {
        TimImage frame = parseTimImage(effectArchive.find(frameName("FIRE", i, 4)));
        // isPaletted has to come first, since comparing the CLUT dereferences it.
        if (!isPaletted(frame, 16, 64) || *frame.clut != clut) {
            failFrame("FIRE frame is not a paletted 32x64 SPFX TIM");
        }
        families.fire.push_back(std::move(frame));
    }
    // This loader takes its width in pixels, not words, and BRETH numbers have two digits where
    // VAPOR has three: "BRETH00.TIM", "VAPOR000.TIM".
    families.breth =
        loadSpfxFrameSeries(effectArchive, "BRETH", SpfxFrameSet::kBrethFrames, 2, 16, 16, clut);
    families.vapor =
        loadSpfxFrameSeries(effectArchive, "VAPOR", SpfxFrameSet::kVaporFrames, 3, 32, 32, clut);
    return families;
}

std::vector<TimImage> loadSpfxFrameSeries(const HogArchive& effectArchive, std::string_view prefix,
                                          std::size_t count, int digits, std::uint16_t pixelWidth,
                                          std::uint16_t height, const TimBlock& clut) {
    std::vector<TimImage> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The width is compared in pixels below, so a frame 8 words wide passes for 16. isPaletted
        // then receives the frame's own width and is left to check the pixel mode, the CLUT and
        // the height.
        TimImage frame = parseTimImage(effectArchive.find(frameName(prefix, i, digits)));
        // An 8-bit pixel word holds two pixels.
        if (2u * frame.pixels.width != pixelWidth || !isPaletted(frame, frame.pixels.width, height) ||
            *frame.clut != clut) {
            failFrame(std::string(prefix) + " frame does not match its retail SPFX family");
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

} // namespace cx::game
