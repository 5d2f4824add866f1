#pragma once

#include "disc/hog_archive.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/archive_writers.h"

#include <algorithm>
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

} // namespace cx::test
