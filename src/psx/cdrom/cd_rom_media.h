#pragma once

#include <cstdint>

namespace cx::psx {

// The disc in the drive. The CD-ROM controller reads it by LBA; the mission's virtual CD implements it.
class CdRomMedia {
public:
    static constexpr std::uint32_t kSectorDataBytes = 2048;
    static constexpr std::uint32_t kRawSectorBytes = 2352;

    virtual ~CdRomMedia() = default;
    // Number of addressable sectors: LBAs 0 .. count - 1.
    virtual std::uint32_t sectorCount() = 0;
    // The sector's 2048 user-data bytes; false when it cannot be delivered.
    virtual bool readSector(std::uint32_t lba, std::uint8_t* buffer) = 0;
    // The whole 2352-byte sector: sync, header, subheader, data and error fields.
    virtual bool readRawSector(std::uint32_t lba, std::uint8_t* buffer) = 0;
};

} // namespace cx::psx
