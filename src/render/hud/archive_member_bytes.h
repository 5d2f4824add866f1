#pragma once

#include "core/error.h"
#include "disc/hog_archive.h"

#include <cstdint>
#include <span>

namespace cx::platform {

// The bytes of this very member. HogArchive::find takes the first member of a name without regard to case,
// while the HUD and the pause menu read each member of the archive in turn. The reader has bounded every
// member; an archive assembled some other way is checked again rather than trusted, InvalidData "HOG data
// offsets are invalid".
inline std::span<const std::uint8_t> archiveMemberBytes(const game::HogArchive& archive,
                                                        const game::HogEntry& member) {
    const std::uint64_t size = archive.bytes.size();
    if (member.byteOffset > size || member.byteSize > size - member.byteOffset) {
        throw core::Error(core::ErrorKind::InvalidData, "HOG data offsets are invalid");
    }
    return std::span<const std::uint8_t>(archive.bytes)
        .subspan(static_cast<std::size_t>(member.byteOffset), static_cast<std::size_t>(member.byteSize));
}

} // namespace cx::platform
