#pragma once

#include "psx/executable/psx_executable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cx::game {

struct FogArchive;
struct RetailDiscImage;

// Everything the guest's CD and the VM need from the user's disc for one mission, read while the disc is open
// so that the VM never reads the ISO file system itself. Immutable; copies share one storage, which may be
// shared between threads.
class LegacyMissionImage {
public:
    struct RootFile {
        std::string path; // "BIN/" or "COMMON/" and the entry's name
        std::vector<std::uint8_t> bytes;
    };
    struct ArchiveFile {
        std::string name;                // as the level archive stores it
        std::vector<std::uint8_t> bytes; // the member's whole sectors
        std::uint32_t lba = 0;           // its start sector in the archive
    };
    struct Storage {
        psx::PsxExecutable executable; // the disc's boot executable
        std::filesystem::path cuePath;
        // XA/INGAME.XA: its disc LBA, its size in 2048-byte sectors, its size in bytes.
        std::uint32_t xaLba = 0;
        std::uint32_t xaSectorCount = 0;
        std::uint32_t xaByteSize = 0;
        std::string archiveName;         // the level archive's disc path; its members are grouped under it
        std::vector<RootFile> rootFiles; // every file of BIN, then of COMMON, in directory order
        std::vector<ArchiveFile> archiveFiles; // every member of the level archive, in entry order
    };

    explicit LegacyMissionImage(std::shared_ptr<const Storage> storage)
        : storage_(std::move(storage)) {}

    const Storage& storage() const noexcept { return *storage_; }

private:
    std::shared_ptr<const Storage> storage_;
};

// Reads the mission's part of the disc: the boot executable, the extent of XA/INGAME.XA, every file of the
// directories BIN and COMMON, and the members of the level archive read from archivePath. Throws
// cx::core::Error: Unsupported when the disc is not a MODE2/2352 image (the guest's XA audio needs its raw
// sectors), InvalidData when XA/INGAME.XA is empty or a directory or when the root files do not fit the
// virtual disc (checked before they are read), InvalidArgument when a root file is a directory; disc-image
// errors propagate.
LegacyMissionImage makeLegacyMissionImage(RetailDiscImage& disc, const FogArchive& levelArchive,
                                          const std::string& archivePath);

} // namespace cx::game
