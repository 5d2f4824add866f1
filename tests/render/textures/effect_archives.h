#pragma once

#include "disc/fog_archive.h"
#include "disc/hog_archive.h"
#include "game/mission/mission_package.h"
#include "game/session/models/mission_models.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/archive_writers.h"
#include "support/writers/tim_writer.h"

#include <algorithm>
#include <optional>
#include <string>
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

// A package of the synthetic levels' texture files (synthetic_textures.h: VLF.RFF and both banks) and the
// given effect archives, and nothing else of a mission: what the texture residency reads.
inline game::MissionPackage effectTestPackage(game::HogArchive effects = syntheticEffectArchive(),
                                              game::HogArchive interface = syntheticCrateArchive()) {
    const std::vector<ArchiveMember> textures = syntheticTextureMembers();
    std::vector<game::HogArchive> banks;
    for (const ArchiveMember& member : textures) {
        if (member.name != "VLF.RFF") {
            banks.push_back(game::parseHogArchive(member.data));
        }
    }
    game::CampaignMission mission = game::retailCampaignMission(0);
    return game::MissionPackage(std::move(mission), game::makeTitleOnlyBriefing("VLF"), false,
                                game::parseFogArchive(writeFogArchive({textures.front()})), nullptr, {}, {}, {},
                                {}, {}, std::move(effects), std::move(interface), {}, {}, std::move(banks), {}, {},
                                0);
}

// Lays a TIM block's words into a copy of the 1024-wide VRAM image at (x, y), as an upload would.
inline void layTimBlock(std::vector<std::uint16_t>& image, const game::TimBlock& block, int x, int y) {
    for (int row = 0; row < block.height; ++row) {
        for (int column = 0; column < block.width; ++column) {
            image[std::size_t(y + row) * 1024 + std::size_t(x + column)] =
                block.words[std::size_t(row) * block.width + std::size_t(column)];
        }
    }
}

// The fire set of an effect archive's CFIRE frames, as the session builds it (without its checks).
inline game::SpfxFrameSet fireSetOf(const game::HogArchive& archive) {
    const auto frames = [&](const char* prefix, std::size_t count, std::size_t digits) {
        std::vector<game::TimImage> list;
        for (std::size_t i = 0; i < count; ++i) {
            std::string number = std::to_string(i);
            number.insert(0, digits - number.size(), '0');
            list.push_back(game::parseTimImage(archive.find(prefix + number + ".TIM")));
        }
        return list;
    };
    game::SpfxFrameSet set;
    set.expl = frames("EXPL", 12, 3);
    set.fire = frames("FIRE", 16, 4);
    set.breth = frames("BRETH", 16, 2);
    set.vapor = frames("VAPOR", 8, 3);
    return set;
}

// The fire set of the synthetic levels' CFIRE frames.
inline game::SpfxFrameSet syntheticFireSet() {
    return fireSetOf(syntheticEffectArchive());
}

} // namespace cx::test
