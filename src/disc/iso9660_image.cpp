#include "disc/iso9660_image.h"

#include "core/ascii.h"
#include "core/byte_reader.h"
#include "core/error.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cx::game {
namespace {

using core::Error;
using core::ErrorKind;

// Primary volume descriptor fields (sector 16).
constexpr std::uint32_t PrimaryDescriptorLba = 16;
constexpr std::size_t VolumeIdOffset = 40;
constexpr std::size_t VolumeIdLength = 32;
constexpr std::size_t RootRecordOffset = 156;

// Directory record fields.
constexpr std::size_t RecordMinimumLength = 34;
constexpr std::size_t RecordLbaOffset = 2;
constexpr std::size_t RecordSizeOffset = 10;
constexpr std::size_t RecordFlagsOffset = 25;
constexpr std::size_t RecordNameLengthOffset = 32;
constexpr std::size_t RecordNameOffset = 33;
constexpr std::uint8_t RecordDirectoryFlag = 0x02;

// Stored names and looked-up path pieces are compared in this form: cut at the first ";" and upper-cased.
std::string normaliseName(std::string_view name) {
    std::string result(name.substr(0, name.find(';')));
    std::transform(result.begin(), result.end(), result.begin(), core::upperAscii);
    return result;
}

Iso9660Entry parseRecord(core::ByteSpan record) {
    core::requireRange(record, 0, RecordMinimumLength, "Truncated ISO9660 directory record");
    const std::size_t nameLength = record[RecordNameLengthOffset];
    core::requireRange(record, RecordNameOffset, nameLength, "Invalid ISO9660 file identifier");
    Iso9660Entry entry;
    entry.name = normaliseName(
        std::string_view(reinterpret_cast<const char*>(record.data()) + RecordNameOffset, nameLength));
    entry.lba = core::loadLe32(record.data() + RecordLbaOffset);
    entry.size = core::loadLe32(record.data() + RecordSizeOffset);
    entry.isDirectory = (record[RecordFlagsOffset] & RecordDirectoryFlag) != 0;
    return entry;
}

std::uint64_t sectorsFor(std::uint64_t bytes) {
    return (bytes + Iso9660Image::SectorDataSize - 1) / Iso9660Image::SectorDataSize;
}

[[noreturn]] void throwEndOfTrack(std::uint64_t lba) {
    throw Error(ErrorKind::Io, "Unexpected end of track while reading LBA " + std::to_string(lba));
}

[[noreturn]] void throwEndOfRawExtent() {
    throw Error(ErrorKind::Io, "Unexpected end of track in raw file extent");
}

} // namespace

Iso9660Image Iso9660Image::open(const std::filesystem::path& cuePath) {
    const CueSheet sheet = parseCueSheet(cuePath);
    Iso9660Image image;
    image.trackPath_ = sheet.trackPath;
    image.mode_ = sheet.mode;
    image.index01_ = sheet.index01;
    image.file_ = TrackFile::open(sheet.trackPath);
    image.trackSize_ = image.file_.size();

    std::array<std::uint8_t, SectorDataSize> descriptor;
    image.readSector(PrimaryDescriptorLba, descriptor);
    if (descriptor[0] != 1 || std::memcmp(descriptor.data() + 1, "CD001", 5) != 0 || descriptor[6] != 1) {
        throw Error(ErrorKind::InvalidData, "ISO9660 primary volume descriptor was not found");
    }
    std::string volumeId(reinterpret_cast<const char*>(descriptor.data()) + VolumeIdOffset, VolumeIdLength);
    volumeId.erase(volumeId.find_last_not_of(' ') + 1);
    image.volumeId_ = std::move(volumeId);

    const std::uint8_t rootLength = descriptor[RootRecordOffset];
    if (rootLength == 0) {
        throw Error(ErrorKind::InvalidData, "ISO9660 root record is invalid");
    }
    image.root_ = parseRecord(core::ByteSpan(descriptor).subspan(RootRecordOffset, rootLength));
    image.root_.name =
        std::string(1, '/'); // (assigning the literal trips a false -Wrestrict of g++ 12 at -O3)
    if (!image.root_.isDirectory) {
        throw Error(ErrorKind::InvalidData, "ISO9660 root record is not a directory");
    }
    return image;
}

std::uint64_t Iso9660Image::sectorOffset(std::uint64_t lba) const noexcept {
    return (index01_ + lba) * cueSectorSize(mode_);
}

std::uint64_t Iso9660Image::firstUnreadableLba(std::uint32_t lba) const noexcept {
    const std::uint64_t sectorSize = cueSectorSize(mode_);
    const std::uint64_t userDataEnd = cueUserDataOffset(mode_) + SectorDataSize;
    // Sectors of the binary whose user data is all there (the last one may lack its EDC/ECC tail).
    const std::uint64_t readable = trackSize_ < userDataEnd ? 0 : (trackSize_ - userDataEnd) / sectorSize + 1;
    const std::uint64_t first = static_cast<std::uint64_t>(index01_) + lba;
    return first >= readable ? lba : readable - index01_;
}

void Iso9660Image::readSector(std::uint32_t lba, std::span<std::uint8_t, SectorDataSize> destination) {
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
    if (file_.readAt(sectorOffset(lba) + cueUserDataOffset(mode_), destination) < SectorDataSize) {
        throwEndOfTrack(lba);
    }
}

std::vector<std::uint8_t> Iso9660Image::readExtent(std::uint32_t lba, std::uint32_t count) {
    if (count == 0) {
        return {};
    }
    // A read that would run off the binary fails before anything is allocated, with the error that reading
    // sector by sector would have reached.
    const std::uint64_t sectors = sectorsFor(count);
    const std::uint64_t unreadable = firstUnreadableLba(lba);
    if (unreadable < lba + sectors) {
        throwEndOfTrack(unreadable);
    }
    std::vector<std::uint8_t> bytes(count);
    readUserData(lba, sectors, bytes);
    return bytes;
}

// Reads the user data of `sectors` consecutive sectors into the destination (the extent's bytes, so the last
// sector may give fewer). In the raw modes the kernel scatters each sector's user data straight into place
// and drops the headers and error codes between, so the bytes are copied once and nothing is allocated. The
// first LBA named by a short read is the one that reading a sector at a time would have named.
void Iso9660Image::readUserData(std::uint32_t lba, std::uint64_t sectors,
                                std::span<std::uint8_t> destination) {
    const std::uint64_t sectorSize = cueSectorSize(mode_);
    const std::uint64_t wanted =
        (sectors - 1) * sectorSize + (destination.size() - (sectors - 1) * SectorDataSize);
    const std::uint64_t got = file_.readStrided(sectorOffset(lba) + cueUserDataOffset(mode_), sectorSize,
                                                SectorDataSize, destination);
    if (got < wanted) {
        // The first sector whose user data did not arrive in full.
        throwEndOfTrack(lba + (got < SectorDataSize ? 0 : (got - SectorDataSize) / sectorSize + 1));
    }
}

std::vector<Iso9660Entry> Iso9660Image::listDirectory(const Iso9660Entry& entry) {
    if (!entry.isDirectory) {
        throw Error(ErrorKind::InvalidArgument, entry.name + " is not a directory");
    }
    const std::vector<std::uint8_t> extent = readExtent(entry.lba, entry.size);
    std::vector<Iso9660Entry> entries;
    std::size_t position = 0;
    while (position < extent.size()) {
        const std::size_t length = extent[position];
        if (length == 0) {
            // Records never cross a sector: the rest of this one is padding.
            position = position / SectorDataSize * SectorDataSize + SectorDataSize;
            continue;
        }
        if (extent.size() - position < length) {
            throw Error(ErrorKind::InvalidData, "Directory record extends beyond its extent");
        }
        const core::ByteSpan record(extent.data() + position, length);
        const bool selfOrParent = length >= RecordMinimumLength && record[RecordNameLengthOffset] == 1 &&
                                  record[RecordNameOffset] <= 1;
        if (!selfOrParent) {
            entries.push_back(parseRecord(record));
        }
        position += length;
    }
    return entries;
}

Iso9660Entry Iso9660Image::findEntry(const std::string& path) {
    Iso9660Entry current = root_;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string_view rawPiece = std::string_view(path).substr(start, end - start);
        start = end + 1;
        // Only pieces empty as written are dropped: ";1" is a piece, and an empty name after the cut at ";".
        if (rawPiece.empty()) {
            continue;
        }
        const std::string piece = normaliseName(rawPiece);
        const std::vector<Iso9660Entry> children = listDirectory(current);
        const auto found = std::find_if(children.begin(), children.end(),
                                        [&](const Iso9660Entry& child) { return child.name == piece; });
        if (found == children.end()) {
            throw Error(ErrorKind::NotFound, "File not found in disc image: " + path);
        }
        current = *found;
    }
    return current;
}

std::vector<std::uint8_t> Iso9660Image::readFile(const std::string& path) {
    const Iso9660Entry entry = findEntry(path);
    if (entry.isDirectory) {
        throw Error(ErrorKind::InvalidArgument, path + " is a directory");
    }
    return readExtent(entry.lba, entry.size);
}

RawDiscExtent Iso9660Image::readRawExtent(const std::string& path) {
    const Iso9660Entry entry = findEntry(path);
    if (entry.isDirectory) {
        throw Error(ErrorKind::InvalidArgument, path + " is a directory");
    }
    const std::uint64_t sectorSize = cueSectorSize(mode_);
    const std::uint64_t sectorCount = sectorsFor(entry.size);
    RawDiscExtent extent;
    extent.sectorSize = static_cast<std::uint32_t>(sectorSize);
    extent.sectorCount = static_cast<std::uint32_t>(sectorCount); // at most 2^21 for a 32-bit size
    if (sectorCount == 0) {
        return extent;
    }
    // Whole sectors, so the last one's EDC/ECC tail must be there too. A read that would run off the binary
    // fails before anything is allocated, with the error of the short read it would have been.
    if ((static_cast<std::uint64_t>(index01_) + entry.lba + sectorCount) * sectorSize > trackSize_) {
        throwEndOfRawExtent();
    }
    extent.bytes.resize(sectorCount * sectorSize);
    if (file_.readAt(sectorOffset(entry.lba), extent.bytes) < extent.bytes.size()) {
        throwEndOfRawExtent();
    }
    return extent;
}

} // namespace cx::game
