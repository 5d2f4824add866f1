#pragma once

#include "disc/hog_archive.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/archive_writers.h"
#include "support/writers/tim_writer.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace cx::test {

// The common archives' effect images as the synthetic levels carry them (synthetic_textures.h): COMMON/SPFX.HOG
// and the crate faces of COMMON/INTRFACE.HOG.
inline game::HogArchive syntheticEffectArchive(const std::vector<ArchiveMember>& members = syntheticSpfxMembers()) {
    return game::parseHogArchive(writeHogArchive(members));
}
inline game::HogArchive syntheticCrateArchive(const std::vector<ArchiveMember>& members = syntheticCrateImages()) {
    return game::parseHogArchive(writeHogArchive(members));
}

// The members with one replaced by other bytes under the same name.
inline std::vector<ArchiveMember> withMember(std::vector<ArchiveMember> members, std::string_view name,
                                             std::vector<std::uint8_t> data) {
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const ArchiveMember& m) { return m.name == name; });
    if (found != members.end()) {
        found->data = std::move(data);
    }
    return members;
}

// The shape of a test TIM: an 8-bit picture of widthWords x height words at (x, y) by default, its palette of
// clutEntries at (clutX, clutY) numbered from clutFirst (the CFIRE frames' palette by default), its words
// numbered from first.
struct EffectTimShape {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t widthWords = 8;
    std::uint16_t height = 16;
    std::uint8_t mode = 1;
    std::uint16_t clutX = 0;
    std::uint16_t clutY = 480;
    std::uint16_t clutEntries = 256;
    std::uint16_t clutFirst = kSyntheticEffectClutFirst;
    std::uint16_t first = 0x6000;
};
inline std::vector<std::uint8_t> effectTim(const EffectTimShape& shape) {
    // Mode 0 or 1 with the palette flag; 15-bit without.
    const std::uint32_t flags = shape.mode < 2 ? 0x08u | shape.mode : shape.mode;
    std::optional<TimBlockSpec> clut;
    if (shape.mode < 2) {
        clut = timBlock(shape.clutX, shape.clutY, shape.clutEntries, 1, shape.clutFirst);
    }
    return writeTim(flags, clut, timBlock(shape.x, shape.y, shape.widthWords, shape.height, shape.first));
}

} // namespace cx::test
