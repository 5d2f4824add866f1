#include "game/vm/cd/legacy_mission_image.h"

#include "core/error.h"
#include "disc/fog_archive.h"
#include "disc/retail_disc.h"
#include "game/vm/cd/legacy_virtual_cd.h"

#include <string_view>
#include <vector>

namespace cx::game {

namespace {

using core::Error;
using core::ErrorKind;

constexpr const char* kXaPath = "XA/INGAME.XA";
constexpr std::string_view kRootDirectories[] = {"BIN", "COMMON"};

std::uint64_t sectorsFor(std::uint64_t bytes) noexcept {
    return (bytes + kLegacyCdSectorBytes - 1) / kLegacyCdSectorBytes;
}

} // namespace

LegacyMissionImage makeLegacyMissionImage(RetailDiscImage& disc, const FogArchive& levelArchive,
                                          const std::string& archivePath) {
    // The guest's XA audio is served as raw sectors from the user's disc, which only a MODE2/2352 image has;
    // refusing here fails the mission's build rather than its first XA read.
    if (disc.image.mode() != CueTrackMode::Mode2_2352) {
        throw Error(ErrorKind::Unsupported, "Mission disc image is not a MODE2/2352 data track: " +
                                                std::string(cueTrackModeName(disc.image.mode())));
    }
    auto storage = std::make_shared<LegacyMissionImage::Storage>();
    storage->executable = disc.executable;
    storage->cuePath = disc.cuePath;
    storage->archiveName = archivePath;

    const Iso9660Entry xa = disc.image.findEntry(kXaPath);
    if (xa.isDirectory || xa.size == 0) {
        throw Error(ErrorKind::InvalidData, std::string("Mission XA extent is invalid: ") + kXaPath);
    }
    storage->xaLba = xa.lba;
    storage->xaSectorCount = static_cast<std::uint32_t>(sectorsFor(xa.size));
    storage->xaByteSize = xa.size;

    // The files are packed below the archive base, from where the virtual CD will start them. All of them are
    // checked to fit before the first is read, so a disc that declares huge files cannot make the build read
    // or allocate them.
    struct RootEntry {
        std::string path;
        Iso9660Entry entry;
    };
    std::vector<RootEntry> entries;
    std::uint64_t rootSectors = 0;
    for (const std::string_view name : kRootDirectories) {
        const std::string directoryName(name);
        const Iso9660Entry directory = disc.image.findEntry(directoryName);
        for (const Iso9660Entry& child : disc.image.listDirectory(directory)) {
            if (child.isDirectory) {
                continue;
            }
            std::string path = directoryName + "/" + child.name;
            const Iso9660Entry entry = disc.image.findEntry(path);
            if (entry.isDirectory) {
                throw Error(ErrorKind::InvalidArgument, path + " is a directory");
            }
            rootSectors += sectorsFor(entry.size);
            entries.push_back({std::move(path), entry});
        }
    }
    std::uint64_t nextLba = legacyCdRootStartLba(storage->xaLba, storage->xaSectorCount, rootSectors);
    for (const RootEntry& root : entries) {
        nextLba += sectorsFor(root.entry.size);
        if (root.entry.size >= kLegacyCdMaxFileBytes || nextLba > kLegacyCdArchiveBase) {
            throw Error(ErrorKind::InvalidData, "Legacy virtual CD root file is too large: " + root.path);
        }
    }
    storage->rootFiles.reserve(entries.size());
    for (RootEntry& root : entries) {
        std::vector<std::uint8_t> bytes = disc.image.readExtent(root.entry.lba, root.entry.size);
        storage->rootFiles.push_back({std::move(root.path), std::move(bytes)});
    }

    for (const FogEntry& entry : levelArchive.entries) {
        const std::span<const std::uint8_t> member = levelArchive.find(entry.name);
        storage->archiveFiles.push_back(
            {entry.name, std::vector<std::uint8_t>(member.begin(), member.end()), entry.startSector});
    }
    return LegacyMissionImage(std::move(storage));
}

} // namespace cx::game
