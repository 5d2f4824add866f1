/*
 * Builds mission packages in memory for the texture residency tests. A MissionTextures value
 * describes the pages; packageOf writes them out as archives and reads them back through the
 * game's own parsers, so the residency sees the same structures as with a real mission. Residency
 * ties such a package to the residency object made from it.
 */
#pragma once

#include "disc/fog_archive.h"
#include "disc/hog_archive.h"
#include "game/mission/mission_package.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "support/writers/archive_writers.h"
#include "support/writers/texture_bank_writer.h"
#include "effect_archives.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace cx::test {

// The texture files of a mission as the tests shape them: VLF.RFF of the given pages, bank 0 and an optional
// bank 1 with its ZCLUT.BIN.
struct MissionTextures {
    TexturePages vlfPages;
    TexturePages bank0;
    std::optional<TexturePages> bank1;
    // Takes effect only when bank1 is set. An empty optional gives a bank 1 archive without the
    // ZCLUT.BIN member.
    std::optional<std::vector<std::uint8_t>> zclut = std::vector<std::uint8_t>(kClutBlockBytes, 0x11);
};

// The paint is derived from the page and bank numbers, each cut to a byte, so a test can tell from
// the bytes where a page came from.
inline std::vector<std::uint8_t> paintedPage(std::uint32_t page, std::uint32_t bank) {
    return paintTexturePage({static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(bank)});
}

// Every page of a bank painted with its own page and bank.
inline TexturePages paintedBank(std::uint32_t bank) {
    TexturePages pages;
    for (std::uint32_t page = 0; page < 32; ++page) {
        pages[page] = paintedPage(page, bank);
    }
    return pages;
}

inline cx::game::MissionPackage packageOf(const MissionTextures& textures) {
    const cx::test::VlfTextureMap vlf{textures.vlfPages, writeClutBlock({})};
    std::vector<cx::game::HogArchive> banks;
    banks.push_back(cx::game::parseHogArchive(writeTextureBank(textures.bank0)));
    // The position in banks is the bank number, so bank 0 has to be pushed before this one.
    if (textures.bank1) {
        std::vector<ArchiveMember> extra;
        if (textures.zclut) {
            extra.push_back({"ZCLUT.BIN", *textures.zclut});
        }
        banks.push_back(cx::game::parseHogArchive(writeTextureBank(*textures.bank1, extra)));
    }
    cx::game::CampaignMission mission = cx::game::retailCampaignMission(0);
    return cx::game::MissionPackage(std::move(mission), cx::game::makeTitleOnlyBriefing("VLF"), false,
                                    cx::game::parseFogArchive(writeFogArchive(
                                        {{"VLF.RFF", writeVlfTextureMap(vlf)}})),
                                    nullptr, {}, {}, {}, {}, {}, syntheticEffectArchive(), syntheticCrateArchive(), {},
                                    {}, std::move(banks), {}, {}, 0);
}

inline std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> span) {
    return std::vector<std::uint8_t>(span.begin(), span.end());
}

// The residency after the first step of a rebuild: no slot assigned.
struct Residency {
    // Members are initialised in declaration order, and the residency is constructed from the
    // package, so the package has to stay first.
    cx::game::MissionPackage package;
    cx::game::MissionTextureResidency residency;

    explicit Residency(const MissionTextures& textures)
        : package(packageOf(textures))
        , residency(package) {
        residency.clearSceneState();
        residency.ownerLabel = "room-0";
    }
};

} // namespace cx::test
