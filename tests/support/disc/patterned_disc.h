#pragma once

#include "psx/cdrom/cd_rom_media.h"
#include "support/disc/disc_image_builder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace cx::test {

// A disc in the drive whose every sector carries a real header (its position lba + 150) and user data that
// differ by sector.
struct PatternedDisc final : psx::CdRomMedia {
    explicit PatternedDisc(std::uint32_t count)
        : count(count) {}

    std::uint32_t sectorCount() override { return count; }
    bool readSector(std::uint32_t lba, std::uint8_t* buffer) override {
        std::array<std::uint8_t, kRawSectorBytes> raw{};
        if (!readRawSector(lba, raw.data())) {
            return false;
        }
        std::memcpy(buffer, raw.data() + 24, kSectorDataBytes);
        return true;
    }
    bool readRawSector(std::uint32_t lba, std::uint8_t* buffer) override {
        if (lba >= count) {
            return false;
        }
        // A misplaced sector carries the header (and data) of the sector after it.
        const auto raw = patternedRawSector(lba + 150 + (lba == misplacedLba ? 1 : 0));
        std::memcpy(buffer, raw.data(), raw.size());
        return true;
    }

    std::uint32_t count;
    std::uint32_t misplacedLba = std::numeric_limits<std::uint32_t>::max();
};

} // namespace cx::test
