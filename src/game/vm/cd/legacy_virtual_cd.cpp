/*
 * Presents one mission's disc contents to the guest as sectors and as open files. Creation lays
 * the root files out below the archive base, places each archive's members by sectors counted
 * within that archive, and then attaches the source track whose XA sectors are read raw. Sector
 * reads find their file through maps ordered by start sector, and above the base they see just the
 * selected archive. File reads go in steps: opening gives a handle, an extent is computed for it,
 * and the handle moves once the caller reports that extent as read. Capturing and restoring cover
 * the selection, the handles and the read position, not the files.
 */
#include "game/vm/cd/legacy_virtual_cd.h"

#include "core/ascii.h"
#include "core/error.h"
#include "game/vm/cd/legacy_mission_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

namespace cx::game {

namespace {

using core::Error;
using core::ErrorKind;

constexpr std::uint64_t kImageSectorBytes = kLegacyCdSectorBytes;
// Sector sums are done in 64 bits and compared with this highest 32-bit LBA before being narrowed,
// so an overflow is caught instead of wrapping.
constexpr std::uint64_t kLastLba = 0xFFFFFFFF;
// An archive member must start after the header sector and end where the archive base plus it still fits
// 32 bits.
constexpr std::uint64_t kLastArchiveStart = 0xFFFAFFFF;
constexpr std::uint64_t kArchiveEndLimit = 0xFFFB0000;

constexpr std::size_t kRawUserDataOffset = 24; // after sync, header and the mode 2 subheader
constexpr std::array<std::uint8_t, 12> kSync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Two seconds at 75 sectors each: LBA 0 carries the disc time 00:02:00.
constexpr std::uint64_t kPregapSectors = 150;
constexpr std::uint64_t kSectorsPerSecond = 75;
constexpr std::uint8_t kMode2 = 2;

constexpr const char* kXaExtentOutsideTrack = "Mission XA extent lies outside the source data track";

// Rounds up to whole sectors: 0 bytes take 0 sectors, 2048 take 1 and 2049 take 2.
std::uint64_t imageSectorsFor(std::uint64_t bytes) noexcept {
    return (bytes + kImageSectorBytes - 1) / kImageSectorBytes;
}

// A file with no data or no bytes occupies no sectors, which is what keeps it out of the sector
// indexes and the overlap checks.
std::uint64_t sectorsOf(const LegacyVirtualCd::VirtualFile& file) noexcept {
    return file.data ? imageSectorsFor(file.data->size()) : 0;
}

// Puts the decimal digits in separate nibbles, so 59 becomes 0x59. The value must be below 100.
std::uint8_t bcd(std::uint64_t value) noexcept {
    return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

// The copy is held as shared const data: an open handle keeps its bytes alive after the file is
// replaced, and the pointer's identity later tells which file a handle belongs to.
std::shared_ptr<const std::vector<std::uint8_t>> sharedCopy(std::span<const std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// Copies the file's bytes from sector `firstSector` of it into the buffer, as many as it has, and zeroes the
// rest; the count copied.
std::uint64_t copyFromFile(const LegacyVirtualCd::VirtualFile& file, std::uint64_t firstSector,
                           std::span<std::uint8_t> buffer) noexcept {
    const std::vector<std::uint8_t>& data = *file.data;
    const std::uint64_t start = firstSector * kImageSectorBytes;
    // A start at or past the end copies nothing and the buffer becomes all zeroes. For a 3000-byte
    // file read from sector 1 into one sector, 952 bytes are copied and 1096 are zeroed.
    const std::uint64_t copied =
        start < data.size() ? std::min<std::uint64_t>(data.size() - start, buffer.size()) : 0;
    if (copied != 0) {
        std::memcpy(buffer.data(), data.data() + start, copied);
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(), 0);
    return copied;
}

// The index of the non-empty extents, kept in step with a map of files: the old entry of a replaced file
// goes, the new one comes.
void reindex(std::map<std::uint32_t, const LegacyVirtualCd::VirtualFile*>& byLba,
             const LegacyVirtualCd::VirtualFile* replaced, const LegacyVirtualCd::VirtualFile& file) {
    // The old entry is erased before the new one is set, because a member replaced at the same LBA
    // uses the same key and the later erase would drop it.
    if (replaced != nullptr && sectorsOf(*replaced) != 0) {
        byLba.erase(replaced->lba);
    }
    if (sectorsOf(file) != 0) {
        // The index points into the file map's own node. Nodes of a std::map do not move when
        // others are inserted, so the pointer holds until that file is erased.
        byLba[file.lba] = &file;
    }
}

} // namespace

// The image builder and create() both derive the root start here from the same inputs, so the fit
// checked before reading is the layout used later. If the first root LBA were 100 with 50 root
// sectors, XA at 120 to 129 would move the start to 130, while XA starting at 150 would leave it
// at 100.
std::uint32_t legacyCdRootStartLba(std::uint32_t xaLba, std::uint32_t xaSectorCount,
                                   std::uint64_t rootSectors) noexcept {
    const std::uint64_t xaEnd = std::uint64_t{xaLba} + xaSectorCount;
    // An empty XA extent or one reaching past the archive base does not move the root files;
    // create() rejects both when it checks the extent against the track.
    if (xaSectorCount == 0 || xaEnd > kLegacyCdArchiveBase || rootSectors == 0) {
        return kLegacyCdFirstRootLba;
    }
    const bool overlaps = xaLba < kLegacyCdFirstRootLba + rootSectors && xaEnd > kLegacyCdFirstRootLba;
    return overlaps ? static_cast<std::uint32_t>(xaEnd) : kLegacyCdFirstRootLba;
}

std::shared_ptr<LegacyVirtualCd> LegacyVirtualCd::create(const LegacyMissionImage& image) {
    const LegacyMissionImage::Storage& storage = image.storage();
    std::shared_ptr<LegacyVirtualCd> cd(new LegacyVirtualCd);
    std::uint64_t rootSectors = 0;
    for (const LegacyMissionImage::RootFile& file : storage.rootFiles) {
        rootSectors += imageSectorsFor(file.bytes.size());
    }
    // This must be set before the first root file is added, since each is placed at the running
    // LBA. The XA extent is recorded in the CD only after the root files, so here the chosen start
    // is what keeps them clear of it.
    cd->rootNextLba_ = legacyCdRootStartLba(storage.xaLba, storage.xaSectorCount, rootSectors);
    for (const LegacyMissionImage::RootFile& file : storage.rootFiles) {
        if (!cd->addRootFile(file.path, file.bytes)) {
            throw Error(ErrorKind::InvalidData, "Legacy virtual CD root file is too large: " + file.path);
        }
    }
    for (const LegacyMissionImage::ArchiveFile& file : storage.archiveFiles) {
        if (!cd->addArchiveFile(storage.archiveName, file.name, file.bytes, file.lba)) {
            throw Error(ErrorKind::InvalidData, "Legacy virtual CD archive file is too large: " + file.name);
        }
    }
    auto track = std::make_unique<RawDataTrack>(storage.cuePath);
    const std::uint64_t count = storage.xaSectorCount;
    const std::uint64_t start = storage.xaLba;
    const std::uint64_t trackSectors = track->sectorCount();
    // The start is compared with the track length before the subtraction, which would otherwise
    // wrap for an extent starting past the end.
    if (count == 0 || start >= trackSectors || trackSectors - start < count ||
        start + count > kLegacyCdArchiveBase) {
        throw Error(ErrorKind::InvalidData, kXaExtentOutsideTrack);
    }
    cd->rawTrack_ = std::move(track);
    cd->xaStartLba_ = storage.xaLba;
    cd->xaSectorCount_ = storage.xaSectorCount;
    // Needs the track and the XA sector count already in place, as it checks the byte size against
    // them. It also fails when a root file already holds this path.
    if (!cd->setXaFile("XA/INGAME.XA", storage.xaByteSize)) {
        throw Error(ErrorKind::InvalidData, kXaExtentOutsideTrack);
    }
    return cd;
}

LegacyVirtualCd::~LegacyVirtualCd() = default;

// Builds the form that the file and archive maps use as keys: leading separators dropped,
// backslashes turned into slashes, letters in upper case and everything from the first semicolon
// cut. "\bin\main.exe;1" becomes "BIN/MAIN.EXE".
std::string LegacyVirtualCd::normalisePath(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if ((c == '/' || c == '\\') && result.empty()) {
            continue;
        }
        result.push_back(c == '\\' ? '/' : core::upperAscii(c));
    }
    const std::size_t version = result.find(';');
    if (version != std::string::npos) {
        result.resize(version);
    }
    return result;
}

// Appends the file at the next free root LBA, or returns false with nothing changed. Adding a path
// again gives it a new extent at the end, and the sectors of the old one are not reused. An empty
// file can be found by name but advances no LBA.
bool LegacyVirtualCd::addRootFile(std::string_view path, std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= kLegacyCdMaxFileBytes) {
        return false;
    }
    const std::uint64_t sectors = imageSectorsFor(bytes.size());
    if (rootNextLba_ + sectors > kLegacyCdArchiveBase) {
        return false;
    }
    // The drive would serve the XA sectors in place of the file's.
    if (sectors != 0 && xaSectorCount_ != 0 && rootNextLba_ < std::uint64_t{xaStartLba_} + xaSectorCount_ &&
        xaStartLba_ < rootNextLba_ + sectors) {
        return false;
    }
    const VirtualFile file{sharedCopy(bytes), rootNextLba_};
    std::string key = normalisePath(path);
    const auto existing = rootFiles_.find(key);
    const VirtualFile* replaced = nullptr;
    VirtualFile old;
    if (existing != rootFiles_.end()) {
        // The old entry is copied because insert_or_assign overwrites it in place, and reindex
        // still needs its former LBA and size.
        old = existing->second;
        replaced = &old;
    }
    const auto [entry, inserted] = rootFiles_.insert_or_assign(std::move(key), file);
    reindex(rootByLba_, replaced, entry->second);
    rootNextLba_ += static_cast<std::uint32_t>(sectors);
    return true;
}

// Adds or replaces a member, with LBAs relative to the archive. Without a given LBA it goes after
// the archive's highest end so far, or at sector 1 in a new archive.
bool LegacyVirtualCd::addArchiveFile(std::string_view archive, std::string_view name,
                                     std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> lba) {
    if (bytes.size() >= kLegacyCdMaxFileBytes) {
        return false;
    }
    std::string archiveKey = normalisePath(archive);
    std::string nameKey = normalisePath(name);
    const auto existing = archives_.find(archiveKey);
    const std::uint64_t start = lba ? *lba : (existing != archives_.end() ? existing->second.endLba : 1);
    if (start == 0 || start > kLastArchiveStart) {
        return false;
    }
    const std::uint64_t end = start + imageSectorsFor(bytes.size());
    if (end > kArchiveEndLimit) {
        return false;
    }
    // Members with sectors may not overlap; the one of the same name is exempt, as it is about to
    // be replaced. With a start of 10 and 5000 bytes the end is 13, so another member at 12 causes
    // a refusal and one at 13 does not.
    if (existing != archives_.end() && end != start) {
        for (const auto& [otherName, other] : existing->second.files) {
            const std::uint64_t otherSectors = sectorsOf(other);
            if (otherName != nameKey && otherSectors != 0 && other.lba < end &&
                start < other.lba + otherSectors) {
                return false;
            }
        }
    }

    // The archive is created only after every check has passed, so a refused file leaves no empty
    // archive behind to be found or selected.
    Archive& target = archives_[archiveKey];
    const VirtualFile file{sharedCopy(bytes), static_cast<std::uint32_t>(start)};
    const auto current = target.files.find(nameKey);
    VirtualFile old;
    const VirtualFile* replaced = nullptr;
    if (current != target.files.end()) {
        old = current->second;
        replaced = &old;
    }
    const auto [entry, inserted] = target.files.insert_or_assign(std::move(nameKey), file);
    reindex(archiveByLba_[archiveKey], replaced, entry->second);
    // The end never shrinks: replacing the last member with a shorter one still leaves later
    // appends after the old end.
    target.endLba = static_cast<std::uint32_t>(std::max<std::uint64_t>(target.endLba, end));
    return true;
}

// Records just the name and size of the XA file; its bytes stay on the source track. The size may
// not exceed the XA extent's sectors times the image sector size.
bool LegacyVirtualCd::setXaFile(std::string_view path, std::uint32_t byteSize) {
    std::string key = normalisePath(path);
    if (!rawTrack_ || byteSize == 0 || byteSize > kImageSectorBytes * xaSectorCount_ || key.empty() ||
        rootFiles_.contains(key)) {
        return false;
    }
    xaPath_ = std::move(key);
    xaByteSize_ = byteSize;
    return true;
}

// One past the highest sector in use. Archives all begin at the same base, so the furthest end
// counts and not their sum.
std::uint32_t LegacyVirtualCd::sectorCount() {
    std::uint64_t count = rootNextLba_;
    for (const auto& [name, archive] : archives_) {
        count = std::max<std::uint64_t>(count, std::uint64_t{kLegacyCdArchiveBase} + archive.endLba);
    }
    if (rawTrack_) {
        count = std::max<std::uint64_t>(count, std::uint64_t{xaStartLba_} + xaSectorCount_);
    }
    return static_cast<std::uint32_t>(std::min(count, kLastLba));
}

// Extents in an index do not overlap, so only the last file starting at or before the LBA can hold
// it. With files at 10 (3 sectors) and 20, LBA 12 finds the first and LBA 13 falls in the gap and
// gives null.
const LegacyVirtualCd::VirtualFile*
LegacyVirtualCd::fileAt(const std::map<std::uint32_t, const VirtualFile*>& byLba, std::uint64_t lba) {
    auto next = byLba.upper_bound(static_cast<std::uint32_t>(std::min(lba, kLastLba)));
    if (lba > kLastLba || next == byLba.begin()) {
        return nullptr;
    }
    const VirtualFile* file = std::prev(next)->second;
    return lba < file->lba + sectorsOf(*file) ? file : nullptr;
}

const LegacyVirtualCd::Archive* LegacyVirtualCd::currentArchive() const {
    if (!selectedArchive) {
        return nullptr;
    }
    const auto archive = archives_.find(*selectedArchive);
    return archive != archives_.end() ? &archive->second : nullptr;
}

// Serves the whole request or refuses it with the buffer untouched. The buffer must be a non-zero
// multiple of the sector size. Below the archive base the request must lie in one root file; in
// the selected archive it may run across adjoining members. The count reported leaves out the zero
// padding.
LegacyVirtualCd::SectorRead LegacyVirtualCd::readSectors(std::uint32_t lba,
                                                         std::span<std::uint8_t> buffer) const {
    const std::uint64_t size = buffer.size();
    SectorRead refused{LegacyCdStatus::Refused, 0, size};
    if (size == 0 || size % kImageSectorBytes != 0 || size > kLastLba) {
        return refused;
    }
    const std::uint64_t count = size / kImageSectorBytes;
    // A request lies in one file when the file holding its first sector also holds its last.
    const auto wholeIn = [&](const VirtualFile* file, std::uint64_t first) {
        return file != nullptr && first + count <= file->lba + sectorsOf(*file);
    };
    if (lba < kLegacyCdArchiveBase) {
        const VirtualFile* file = fileAt(rootByLba_, lba);
        if (!wholeIn(file, lba)) {
            return refused;
        }
        return SectorRead{LegacyCdStatus::Done, copyFromFile(*file, lba - file->lba, buffer), size};
    }

    const Archive* archive = currentArchive();
    if (archive == nullptr) {
        return refused;
    }
    const auto index = archiveByLba_.find(*selectedArchive);
    if (index == archiveByLba_.end()) {
        return refused; // an archive without a member with sectors
    }
    // From here on LBAs are relative to the archive, as its index stores them.
    const std::uint64_t first = lba - kLegacyCdArchiveBase;
    const VirtualFile* file = fileAt(index->second, first);
    if (wholeIn(file, first)) {
        return SectorRead{LegacyCdStatus::Done, copyFromFile(*file, first - file->lba, buffer), size};
    }
    if (first + count > archive->endLba) {
        return refused;
    }
    // Every sector is checked for a holder before any is copied, so a gap between members refuses
    // the request without a partly filled buffer.
    for (std::uint64_t s = 0; s < count; ++s) {
        if (fileAt(index->second, first + s) == nullptr) {
            return refused;
        }
    }
    std::uint64_t copied = 0;
    // Goes sector by sector since the holder may change at each one. For members at 5 (2 sectors)
    // and 7 (1 sector), a 3-sector read from 5 takes two from the first and one from the second.
    for (std::uint64_t s = 0; s < count; ++s) {
        const VirtualFile* holder = fileAt(index->second, first + s);
        copied += copyFromFile(*holder, first + s - holder->lba,
                               buffer.subspan(s * kImageSectorBytes, kImageSectorBytes));
    }
    return SectorRead{LegacyCdStatus::Done, copied, size};
}

bool LegacyVirtualCd::readSector(std::uint32_t lba, std::uint8_t* buffer) {
    return readSectors(lba, std::span<std::uint8_t>(buffer, kImageSectorBytes)).status ==
           LegacyCdStatus::Done;
}

// The buffer must hold a full raw sector. XA sectors come unchanged from the source track, and a
// read error there becomes false with a zeroed buffer instead of an exception reaching the caller.
// Other LBAs get a raw frame built around the virtual file's data.
bool LegacyVirtualCd::readRawSector(std::uint32_t lba, std::uint8_t* buffer) {
    if (rawTrack_ && lba >= xaStartLba_ && lba - xaStartLba_ < xaSectorCount_) {
        try {
            rawTrack_->readSectors(lba, std::span<std::uint8_t>(buffer, kRawSectorBytes));
            return true;
        } catch (const std::exception&) {
            std::memset(buffer, 0, kRawSectorBytes);
            return false;
        }
    }
    return frameRawSector(lba, buffer);
}

bool LegacyVirtualCd::frameRawSector(std::uint32_t lba, std::uint8_t* buffer) {
    // Clearing first leaves zeroes in the parts not written below: the subheader and all that
    // follows the user data.
    std::memset(buffer, 0, kRawSectorBytes);
    if (!readSector(lba, buffer + kRawUserDataOffset)) {
        std::memset(buffer, 0, kRawSectorBytes);
        return false;
    }
    std::memcpy(buffer, kSync.data(), kSync.size());
    const std::uint64_t position = std::uint64_t{lba} + kPregapSectors;
    // Minute, second and frame of the sector in BCD, counted with the pregap. LBA 16 is position
    // 166, which gives 00:02:16 and the bytes 0x00, 0x02, 0x16. Minutes wrap at 100 to stay within
    // two digits.
    buffer[12] = bcd(position / (60 * kSectorsPerSecond) % 100);
    buffer[13] = bcd(position / kSectorsPerSecond % 60);
    buffer[14] = bcd(position % kSectorsPerSecond);
    buffer[15] = kMode2;
    return true;
}

bool LegacyVirtualCd::hasArchive(const std::string& normalisedName) const {
    return archives_.contains(normalisedName);
}

// The selected archive takes precedence over the root files. It is tried with the full path and
// then with the last component alone, so "DATA/A.BIN" also finds a member stored as "A.BIN". The
// flag tells the caller that the LBA is relative to the archive.
LegacyVirtualCd::FoundFile LegacyVirtualCd::findFile(const std::string& normalisedPath) const {
    if (const Archive* archive = currentArchive()) {
        auto found = archive->files.find(normalisedPath);
        const std::size_t slash = normalisedPath.rfind('/');
        if (found == archive->files.end() && slash != std::string::npos) {
            found = archive->files.find(normalisedPath.substr(slash + 1));
        }
        if (found != archive->files.end()) {
            return FoundFile{&found->second, true};
        }
    }
    const auto found = rootFiles_.find(normalisedPath);
    return FoundFile{found != rootFiles_.end() ? &found->second : nullptr, false};
}

LegacyCdStatus LegacyVirtualCd::openFile(std::string_view path, std::uint32_t& handle) {
    // Cleared first so that every failure leaves handle 0, which is never given out.
    handle = 0;
    const FoundFile found = findFile(normalisePath(path));
    if (found.file == nullptr) {
        return LegacyCdStatus::NotFound;
    }
    if (!found.file->data || found.file->data->empty()) {
        return LegacyCdStatus::EmptyFile;
    }
    const std::uint64_t absolute =
        found.file->lba + (found.inArchive ? std::uint64_t{kLegacyCdArchiveBase} : 0);
    if (absolute > kLastLba) {
        return LegacyCdStatus::Refused;
    }
    // The lowest free number is taken, so a handle number removed from the map is used again by
    // the next open.
    for (std::uint32_t candidate = 1; candidate <= kLegacyCdMaxOpenFiles; ++candidate) {
        if (!openFiles.contains(candidate)) {
            openFiles[candidate] = OpenFile{found.file->data, static_cast<std::uint32_t>(absolute), 0};
            handle = candidate;
            return LegacyCdStatus::Done;
        }
    }
    return LegacyCdStatus::NoFreeHandle;
}

// Computes the next read without moving the handle; advanceRead does that afterwards. With 5000
// bytes left and a limit of 4500, the extent is two whole sectors, 4096 bytes of file. The
// following one has 904 file bytes in a 2048-byte sector.
LegacyVirtualCd::ReadExtent LegacyVirtualCd::nextReadExtent(std::uint32_t handle,
                                                            std::uint32_t maxBytes) const {
    const ReadExtent refused{LegacyCdStatus::Refused, 0, 0, 0};
    const auto open = openFiles.find(handle);
    if (open == openFiles.end() || !open->second.data || open->second.offset > open->second.data->size()) {
        return refused;
    }
    const OpenFile& file = open->second;
    const std::uint64_t remaining = file.data->size() - file.offset;
    const std::uint64_t lba = file.offset / kImageSectorBytes + std::uint64_t{file.lba};
    if (remaining >= kLegacyCdMaxFileBytes || lba > kLastLba) {
        return refused;
    }
    // A limit below one sector, or the end of the file, gives a default extent rather than a
    // refusal.
    if (maxBytes < kImageSectorBytes || remaining == 0) {
        return ReadExtent{};
    }
    const std::uint64_t sectorBytes = std::min(imageSectorsFor(remaining) * kImageSectorBytes,
                                               maxBytes / kImageSectorBytes * kImageSectorBytes);
    return ReadExtent{LegacyCdStatus::Done, static_cast<std::uint32_t>(lba),
                      static_cast<std::uint32_t>(std::min(remaining, sectorBytes)),
                      static_cast<std::uint32_t>(sectorBytes)};
}

// Moves the handle only if the report matches the LBA it stands at. For a 5000-byte file at LBA
// 100, 4096 bytes at 100 and then 904 at 102 are accepted. A partial sector is allowed only when
// it finishes the file, so the offset stays sector-aligned until the end. Zero bytes are accepted
// only with LBA 0.
LegacyCdStatus LegacyVirtualCd::advanceRead(std::uint32_t handle, std::uint32_t lba, std::uint32_t bytes) {
    const auto open = openFiles.find(handle);
    if (open == openFiles.end() || !open->second.data || open->second.offset > open->second.data->size()) {
        return LegacyCdStatus::Refused;
    }
    OpenFile& file = open->second;
    if (bytes == 0) {
        return lba != 0 ? LegacyCdStatus::Refused : LegacyCdStatus::Done;
    }
    const std::uint64_t remaining = file.data->size() - file.offset;
    const std::uint64_t expectedLba = file.offset / kImageSectorBytes + std::uint64_t{file.lba};
    if (remaining == 0 || lba != expectedLba || bytes > remaining ||
        (bytes != remaining && bytes % kImageSectorBytes != 0)) {
        return LegacyCdStatus::Refused;
    }
    file.offset += bytes;
    return LegacyCdStatus::Done;
}

// The state carries this CD's address, and restoreState accepts it on no other instance. The
// copied handles share the file data.
LegacyVirtualCdState LegacyVirtualCd::captureState() const {
    return LegacyVirtualCdState{this, selectedArchive, openFiles, readPosition};
}

// Compares the data pointer and absolute LBA, not the contents, so a handle to a file that was
// since replaced no longer matches. Member LBAs are relative and need the base added.
bool LegacyVirtualCd::isFileOfThisCd(const OpenFile& file) const {
    for (const auto& [path, root] : rootFiles_) {
        if (root.data == file.data && root.lba == file.lba) {
            return true;
        }
    }
    for (const auto& [name, archive] : archives_) {
        for (const auto& [member, entry] : archive.files) {
            if (entry.data == file.data && std::uint64_t{kLegacyCdArchiveBase} + entry.lba == file.lba) {
                return true;
            }
        }
    }
    return false;
}

bool LegacyVirtualCd::restoreState(const LegacyVirtualCdState& state) {
    if (state.owner != this || state.openFiles.size() > kLegacyCdMaxOpenFiles ||
        (state.selectedArchive && !archives_.contains(*state.selectedArchive))) {
        return false;
    }
    // All handles are checked before anything changes. An offset must be sector-aligned or exactly
    // at the end, the same positions advanceRead can produce.
    for (const auto& [handle, file] : state.openFiles) {
        if (handle < 1 || handle > kLegacyCdMaxOpenFiles || !file.data || file.data->empty() ||
            file.offset > file.data->size() ||
            (file.offset != file.data->size() && file.offset % kImageSectorBytes != 0) ||
            !isFileOfThisCd(file)) {
            return false;
        }
    }
    try {
        // The copies, which may throw when memory runs out, are made before the swaps, so such a
        // failure returns false with the current selection and handles intact.
        std::optional<std::string> selected = state.selectedArchive;
        std::map<std::uint32_t, OpenFile> files = state.openFiles;
        selectedArchive.swap(selected);
        openFiles.swap(files);
        readPosition = state.readPosition;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace cx::game
