#pragma once

// How a mission's model file names find their archive members and how a member becomes a model entry: the
// stem index of the object-model archive, the suffix rules, and the muzzle-flash sprite families that the
// shared CFIRE entry holds instead of its GMD.

#include "disc/hog_archive.h"
#include "game/session/models/mission_models.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace cx::game {

// The object-model archive's members by upper-case stem, one place per model suffix; a later member of the
// same stem and suffix replaces an earlier one.
struct ModelStemIndex {
    struct Places {
        const HogEntry* gmd = nullptr;
        const HogEntry* emd = nullptr;
        const HogEntry* hmd = nullptr;
    };
    std::map<std::string, Places, std::less<>> stems;

    // Indexes the members whose names end in ".GMD", ".EMD" or ".HMD" (exactly, and longer than the suffix).
    // The index points into the archive, which must outlive it.
    explicit ModelStemIndex(const HogArchive& archive);
};

// The member a model file name stands for: by its suffix the stem's GMD, EMD or HMD member; for ".TMD" the
// GMD, else the EMD, else the HMD member. Null for an unknown stem, a name of three characters or fewer, a
// suffix the stem lacks or any other suffix.
const HogEntry* resolveModelEntry(const ModelStemIndex& index, std::string_view modelName);

// Parses a member by its name's suffix: ".HMD" an HMD model, ".EMD" an EMD model, anything else a GMD model,
// which becomes the muzzle-flash sprite families (from the common effect archive) when asSpfxFrames is set.
// Fills model, bounds and hasBounds of the entry; throws what the readers throw.
MissionModelEntry parseMissionModel(std::string_view entryName, std::span<const std::uint8_t> bytes,
                                    bool asSpfxFrames, const HogArchive& effectArchive);

// The four sprite families of the muzzle flash. The GMD's vertex table (the emitter volume) must hold exactly
// 12 packed vertices (48 bytes). Throws InvalidData with the family's message for a frame of the wrong shape
// or CLUT, and what HogArchive::find throws for a missing frame.
SpfxFrameSet buildSpfxFrameSet(const GmdModel& model, const HogArchive& effectArchive);

// A family of `count` frames named prefix + the frame number in `digits` digits + ".TIM": each 8-bit
// paletted, pixelWidth x height, with a CLUT equal to `clut`. Throws InvalidData "<prefix> frame does not
// match its retail SPFX family" otherwise.
std::vector<TimImage> loadSpfxFrameSeries(const HogArchive& effectArchive, std::string_view prefix,
                                          std::size_t count, int digits, std::uint16_t pixelWidth,
                                          std::uint16_t height, const TimBlock& clut);

} // namespace cx::game
