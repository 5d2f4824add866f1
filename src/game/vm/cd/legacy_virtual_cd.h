#pragma once

#include "disc/raw_data_track.h"
#include "psx/cdrom/cd_rom_media.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

class LegacyMissionImage;
struct LegacyVirtualCdState;

// The virtual disc's layout: root files from LBA 150 up to the archive base; the members of an archive at the
// base plus their archive sector.
inline constexpr std::uint32_t kLegacyCdFirstRootLba = 150;
inline constexpr std::uint32_t kLegacyCdArchiveBase = 0x50000;
inline constexpr std::uint32_t kLegacyCdSectorBytes = 2048;
inline constexpr std::uint32_t kLegacyCdMaxOpenFiles = 5; // handles 1..5
// Files of this size or more are refused: their sector count would not fit 32 bits after rounding up.
inline constexpr std::uint64_t kLegacyCdMaxFileBytes = 0xFFFFF801;

// Where the root files are packed from: LBA 150, or the sector after the XA extent when that extent would lie
// among them. The drive serves the XA sectors raw from the user's disc, so a root file packed over them would
// read back as XA audio. `rootSectors` is the packed files' total; an XA extent that does not end at or below
// the archive base moves nothing (the CD refuses it anyway).
std::uint32_t legacyCdRootStartLba(std::uint32_t xaLba, std::uint32_t xaSectorCount,
                                   std::uint64_t rootSectors) noexcept;

// What the CD's lookups and reads answer; the guest receives the number.
enum class LegacyCdStatus : std::uint8_t {
    Done = 0,
    Refused = 1,
    NoFreeHandle = 3, // five files already open
    EmptyFile = 4,
    NotFound = 5,
};

// The guest's CD for one mission: the files of BIN and COMMON packed from LBA 150 (or past the XA extent, see
// legacyCdRootStartLba), the members of the level archive at 0x50000 plus their sector in it (served while
// the guest has that archive selected), and the XA/INGAME.XA extent served raw from the user's disc. The
// emulated drive reads it as its media; the virtual CD host calls look files up, open them and follow the
// guest's reads through it.
//
// The file maps never change after `create`; the selected archive, the open files and the read position
// change as the guest uses the CD and are what a checkpoint keeps. Used by the one thread that steps the
// mission. No operation throws after `create`: reads report false and lookups their status.
class LegacyVirtualCd final : public psx::CdRomMedia {
public:
    struct VirtualFile {
        std::shared_ptr<const std::vector<std::uint8_t>> data;
        std::uint32_t lba = 0; // absolute for a root file, relative to the archive base for an archive member
    };
    struct Archive {
        std::map<std::string, VirtualFile> files; // by normalised name
        std::uint32_t endLba = 1; // one past the last sector of its members; sector 0 is a header
    };
    struct OpenFile {
        std::shared_ptr<const std::vector<std::uint8_t>> data;
        std::uint32_t lba = 0;    // the file's absolute first LBA
        std::uint32_t offset = 0; // bytes already consumed

        bool operator==(const OpenFile&) const = default;
    };
    struct FoundFile {
        const VirtualFile* file = nullptr; // null when absent
        bool inArchive = false;
    };
    struct ReadExtent {
        LegacyCdStatus status = LegacyCdStatus::Done;
        std::uint32_t lba = 0;         // first sector to read
        std::uint32_t bytes = 0;       // file bytes the read consumes
        std::uint32_t sectorBytes = 0; // whole sectors to read, in bytes
    };
    struct SectorRead {
        LegacyCdStatus status = LegacyCdStatus::Done;
        std::uint64_t bytes = 0; // bytes taken from files; the rest of the buffer is zero
        std::uint64_t size = 0;
    };

    // Builds the CD of a mission image. Throws cx::core::Error: InvalidData when a file does not fit the
    // virtual disc or the XA extent lies outside the user's data track; the track's own errors (a disc that
    // is not MODE2/2352, a missing binary) propagate.
    static std::shared_ptr<LegacyVirtualCd> create(const LegacyMissionImage& image);
    ~LegacyVirtualCd() override;
    LegacyVirtualCd(const LegacyVirtualCd&) = delete;
    LegacyVirtualCd& operator=(const LegacyVirtualCd&) = delete;

    // The drive's view.
    std::uint32_t sectorCount() override;
    bool readSector(std::uint32_t lba, std::uint8_t* buffer) override;
    bool readRawSector(std::uint32_t lba, std::uint8_t* buffer) override;

    // A disc path as the maps key it: leading separators dropped, '\' as '/', ASCII upper case, cut at ';'.
    static std::string normalisePath(std::string_view text);
    // A normalised path in the selected archive (also by its last component), else among the root files.
    FoundFile findFile(const std::string& normalisedPath) const;
    // Opens the file at the lowest free handle (1..5), written to `handle`; 0 when the status is not Done.
    LegacyCdStatus openFile(std::string_view path, std::uint32_t& handle);
    // The whole sectors of an open file that the next read of at most maxBytes takes; all zero when the file
    // is consumed or maxBytes is below one sector.
    ReadExtent nextReadExtent(std::uint32_t handle, std::uint32_t maxBytes) const;
    // Moves an open file on by the bytes of a read that started at lba; refused unless the read is the one
    // nextReadExtent described (or a shorter one of whole sectors).
    LegacyCdStatus advanceRead(std::uint32_t handle, std::uint32_t lba, std::uint32_t bytes);
    bool hasArchive(const std::string& normalisedName) const;

    // Checkpoints: the guest-visible state, and putting back one taken from this CD.
    LegacyVirtualCdState captureState() const;
    bool restoreState(const LegacyVirtualCdState& state);

    // Building. False refuses the file: too large, beyond the archive base, over the XA extent, at archive
    // sector 0 or overlapping another member; setXaFile refuses without a raw track, for a size outside the
    // extent, an empty path or one of a root file.
    bool addRootFile(std::string_view path, std::span<const std::uint8_t> bytes);
    bool addArchiveFile(std::string_view archive, std::string_view name, std::span<const std::uint8_t> bytes,
                        std::optional<std::uint32_t> lba);
    bool setXaFile(std::string_view path, std::uint32_t byteSize);

    // Whole 2048-byte sectors from lba into the buffer (a non-zero multiple of 2048 bytes). A read below the
    // archive base lies within one root file; one above it within the selected archive's members.
    SectorRead readSectors(std::uint32_t lba, std::span<std::uint8_t> buffer) const;
    // A 2352-byte mode 2 sector around the sector's user data: sync, BCD header, mode 2, zero subheader and
    // error fields.
    bool frameRawSector(std::uint32_t lba, std::uint8_t* buffer);

    const std::map<std::string, VirtualFile>& rootFiles() const noexcept { return rootFiles_; }
    const std::map<std::string, Archive>& archives() const noexcept { return archives_; }
    const std::string& xaPath() const noexcept { return xaPath_; }
    std::uint32_t xaByteSize() const noexcept { return xaByteSize_; }
    std::uint32_t xaStartLba() const noexcept { return xaStartLba_; }
    std::uint32_t xaSectorCount() const noexcept { return xaSectorCount_; }

    // The guest's use of the CD, set by the virtual CD host calls.
    std::optional<std::string> selectedArchive;  // normalised; reads at the archive base and above use it
    std::map<std::uint32_t, OpenFile> openFiles; // by handle 1..5
    std::uint32_t readPosition = 0;              // LBA of the guest's next sequential sector read

private:
    LegacyVirtualCd() = default;

    const Archive* currentArchive() const;
    // The file whose non-empty extent holds sector `lba` (rootByLba_ or an archive's byLba), or null.
    static const VirtualFile* fileAt(const std::map<std::uint32_t, const VirtualFile*>& byLba,
                                     std::uint64_t lba);
    bool isFileOfThisCd(const OpenFile& file) const;

    std::map<std::string, VirtualFile> rootFiles_;
    std::map<std::string, Archive> archives_;
    // Extents never overlap, so each sector has at most one file: these index the non-empty ones by their
    // first sector for the drive's per-sector reads.
    std::map<std::uint32_t, const VirtualFile*> rootByLba_;
    std::map<std::string, std::map<std::uint32_t, const VirtualFile*>> archiveByLba_;
    std::unique_ptr<RawDataTrack> rawTrack_;
    std::string xaPath_;
    std::uint32_t xaByteSize_ = 0;
    std::uint32_t xaStartLba_ = 0;
    std::uint32_t xaSectorCount_ = 0;
    std::uint32_t rootNextLba_ = kLegacyCdFirstRootLba;
};

// What a checkpoint keeps of the CD: the guest's selected archive, open files and read position, with the CD
// it was taken from.
struct LegacyVirtualCdState {
    const LegacyVirtualCd* owner = nullptr;
    std::optional<std::string> selectedArchive;
    std::map<std::uint32_t, LegacyVirtualCd::OpenFile> openFiles;
    std::uint32_t readPosition = 0;

    bool operator==(const LegacyVirtualCdState&) const = default;
};

} // namespace cx::game
