#pragma once

// The models a mission can draw, as the session registers them: one entry per model index, the world models
// of the level's rooms, and the small rules that name, bound and light them.

#include "formats/emd_model.h"
#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "formats/tim_image.h"
#include "game/session/world/world_geometry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cx::game {

// The CFIRE animation frames of the common effect archive: the four SPFX sprite families, stored in the order
// family 2 (EXPL), family 1 (FIRE), family 3 (BRETH), family 4 (VAPOR). Every frame is an 8-bit paletted TIM
// sharing the first EXPL frame's CLUT.
struct SpfxFrameSet {
    static constexpr std::size_t kExplFrames = 12;
    static constexpr std::size_t kFireFrames = 16;
    static constexpr std::size_t kBrethFrames = 16;
    static constexpr std::size_t kVaporFrames = 8;

    std::vector<TimImage> expl;  // family 2, 32 x 32
    std::vector<TimImage> fire;  // family 1, 32 x 64
    std::vector<TimImage> breth; // family 3, 16 x 16
    std::vector<TimImage> vapor; // family 4, 32 x 32

    // The frames of SPFX family 1 to 4; null for any other number.
    const std::vector<TimImage>* family(std::uint32_t number) const noexcept {
        switch (number) {
        case 1:
            return &fire;
        case 2:
            return &expl;
        case 3:
            return &breth;
        case 4:
            return &vapor;
        default:
            return nullptr;
        }
    }

    bool operator==(const SpfxFrameSet&) const = default;
};

// What a model entry holds; the values are the index of the alternative in MissionModelEntry::model.
enum class MissionModelKind : std::uint8_t {
    Gmd = 0, // also for models named with ".TMD"
    Emd = 1,
    Hmd = 2,
    SpfxFrames = 3,
};

// One registered model; its position in the session's list is its model index.
struct MissionModelEntry {
    std::string name;           // the upper-case stem it was registered under, e.g. "KIRV", "CFIREA"
    std::uint8_t lightKind = 0; // 0..6, lightKindOfObjectModel
    std::variant<GmdModel, EmdModel, HmdModel, SpfxFrameSet> model;
    Box16 bounds;
    bool hasBounds = false; // GMD and EMD models only

    MissionModelKind kind() const noexcept { return static_cast<MissionModelKind>(model.index()); }
    // The parsed model when it is of that kind, else null.
    const GmdModel* meshModel() const noexcept { return std::get_if<GmdModel>(&model); }
    const HmdModel* hmdModel() const noexcept { return std::get_if<HmdModel>(&model); }
};

// The same for an entry that may be missing (a removed object, an index outside the table): null then.
inline const GmdModel* meshModelOf(const MissionModelEntry* entry) noexcept {
    return entry != nullptr ? entry->meshModel() : nullptr;
}
inline const HmdModel* hmdModelOf(const MissionModelEntry* entry) noexcept {
    return entry != nullptr ? entry->hmdModel() : nullptr;
}

// One room of the level: world model i is room i.
struct WorldModelEntry {
    std::string name; // the archive name as stored
    EmdModel model;
    Box16 bounds; // over every vertex of every section

    // The lighting zone of the room, bits 4-7 of the model's header word. Zones above 1 (any of bits 5-7
    // set) take no part where neighbouring rooms must agree on a zone.
    std::uint8_t zone() const noexcept { return static_cast<std::uint8_t>((model.flagWord >> 4) & 0xF); }
};

// The characters before the first full stop (the whole name without one), in ASCII upper case.
std::string upperCaseStem(std::string_view fileName);

// The retail crate models, by class and archive name: classes 79 and 80 with "WEPCRATE.GMD", "WEPCRATX.GMD",
// "WEPCRABE.GMD" or "WEPCRABX.GMD", class 87 with "TNTCRATE.GMD" or "TNTCRATX.GMD". Exact comparison.
bool isRetailCrateModel(std::uint32_t objectClass, std::string_view modelName) noexcept;

// The bounds over every vertex of every section. Throws InvalidData "World model has no vertices".
Box16 worldModelBounds(const EmdModel& model);

// How the frame lighting treats a model: 0 not a light, 1..6 the kinds of fire, smoke, vapour and lamps.
std::uint8_t lightKindOfObjectModel(MissionModelKind kind, std::uint32_t objectClass, std::string_view stem,
                                    std::string_view entryName) noexcept;

} // namespace cx::game
