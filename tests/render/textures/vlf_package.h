#pragma once

#include "disc/fog_archive.h"
#include "game/mission/mission_package.h"
#include "support/writers/archive_writers.h"

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace cx::test {

// A VLF.RFF of the given page mask: each stored page and the CLUT block filled with texels of their own, then
// the mask written over the first four bytes, where the retail file keeps it.
inline std::vector<std::uint8_t> writeVlfTextureMap(std::uint32_t mask) {
    constexpr std::size_t kPage = 32768;
    constexpr std::size_t kClut = 16384;
    std::vector<std::uint8_t> bytes(std::size_t(std::popcount(mask)) * kPage + kClut);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto texel = static_cast<std::uint16_t>(i / kPage * 0x1111u + i * 13u + 5u);
        bytes[i] = static_cast<std::uint8_t>(texel);
        bytes[i + 1] = static_cast<std::uint8_t>(texel >> 8);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[std::size_t(i)] = static_cast<std::uint8_t>(mask >> (8 * i));
    }
    return bytes;
}

// A package whose level archive holds the given members and nothing else of the mission: enough for what
// reads only the level archive.
inline game::MissionPackage packageWithLevelMembers(const std::vector<ArchiveMember>& members) {
    game::CampaignMission mission = game::retailCampaignMission(0);
    return game::MissionPackage(std::move(mission), game::makeTitleOnlyBriefing("VLF"), false,
                                game::parseFogArchive(writeFogArchive(members)), nullptr, {}, {}, {}, {}, {},
                                {}, {}, {}, {}, {}, {}, {}, 0);
}

} // namespace cx::test
