/*
 * Tests reading an ISO9660 volume out of a CUE and BIN pair. A volume of plain 2048-byte sectors
 * is built once for the suite; a test takes it, or a copy with bytes patched, wraps it into a
 * track of some mode, writes the pair and opens it. Offsets in patches count in the plain volume,
 * while those in the binary also count the 150 sectors before LBA 0 and the mode's sector size.
 * The tests cover listing, path lookup, whole and raw reads, and the errors for damaged or
 * shortened images.
 */
#include "core/byte_reader.h"
#include "disc/iso9660_image.h"
#include "support/disc/disc_image_builder.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace cx::game {
namespace {

using core::ErrorKind;
using test::DiscTrackMode;
using test::TempDir;
using test::throwsError;

// Adds the sector number i >> 11 because 2048 * 131 is a multiple of 256: without it each sector
// would hold the same bytes and a read of the wrong sector would pass. The pattern repeats after
// 256 sectors, more than the 147 of the largest file.
std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 131 + (i >> 11));
    }
    return bytes;
}

std::vector<std::uint8_t> text(std::string_view s) {
    return {s.begin(), s.end()};
}

CueTrackMode cueMode(DiscTrackMode mode) {
    switch (mode) {
    case DiscTrackMode::Mode1_2048:
        return CueTrackMode::Mode1_2048;
    case DiscTrackMode::Mode1_2352:
        return CueTrackMode::Mode1_2352;
    case DiscTrackMode::Mode2_2352:
        break;
    }
    return CueTrackMode::Mode2_2352;
}

constexpr std::size_t Sector = 2048;
// The primary volume descriptor is in sector 16, at byte 32768 of the volume, and the root
// directory's record is at byte 156 inside it.
constexpr std::size_t PvdOffset = 16 * Sector;
constexpr std::size_t RootRecord = PvdOffset + 156;

// One volume made once for the whole suite; tests wrap it (or a patched copy) into a track of their own.
class Iso9660ImageTest : public ::testing::Test {
protected:
    // Tests share these vectors and must not change them; a test that patches takes a copy. The
    // order of the list matters too: other tests take BIG.DAT as (*files_)[3].
    static void SetUpTestSuite() {
        files_ = new std::vector<test::DiscFile>{
            {"SYSTEM.CNF", text("BOOT = cdrom:\\SLUS_000.00;1\r\nTCB = 4\r\n")},
            {"COMMON/SPFX.HOG", patterned(2049, 1)},
            {"EMPTY.DAT", {}},
            {"BIG.DAT", patterned(300000, 2)}, // more sectors than one chunked host read
            {"DEEP/A/B/FILE.TXT", text("deep")},
        };
        // A record here takes at least 44 bytes: 33 fixed, 10 for an identifier like "F100.DAT;1"
        // and one of padding. A sector so holds 46 at most. Three-digit numbers keep the sorted
        // order equal to the order made.
        for (int i = 0; i < 60; ++i) { // enough records to fill more than one directory sector
            files_->push_back({"MANY/F" + std::to_string(100 + i) + ".DAT", {static_cast<std::uint8_t>(i)}});
        }
        iso_ = new std::vector<std::uint8_t>(test::buildIsoVolume(*files_));
    }
    static void TearDownTestSuite() {
        delete files_;
        delete iso_;
    }

    // A second call with the same name in one test targets the same files, so tests finish with
    // one image before they write the next.
    test::DiscImagePaths write(const std::vector<std::uint8_t>& volume, DiscTrackMode mode,
                               std::string_view name = "disc") {
        return test::writeDiscImage(dir.path(), test::wrapTrack(volume, mode), mode, name);
    }

    // Offset in the volume of the record called `identifier` in the first sector of the directory at
    // `dirLba`.
    static std::size_t recordOffset(const std::vector<std::uint8_t>& volume, std::uint32_t dirLba,
                                    std::string_view identifier) {
        const std::size_t base = dirLba * Sector;
        // Byte 0 of a record is its length, byte 32 the length of its identifier, and the
        // identifier starts at byte 33. A zero length marks the end of the sector's records;
        // stepping on by it would loop for ever.
        for (std::size_t p = 0; p < Sector && volume[base + p] != 0; p += volume[base + p]) {
            const std::string_view name(reinterpret_cast<const char*>(&volume[base + p + 33]),
                                        volume[base + p + 32]);
            if (name == identifier) {
                return base + p;
            }
        }
        ADD_FAILURE() << "no record " << identifier;
        return 0;
    }
    static std::uint32_t rootLba(const std::vector<std::uint8_t>& volume) {
        // Bytes 2 to 5 of a record hold the extent's LBA, low byte first; a big-endian copy
        // follows.
        return core::loadLe32(&volume[RootRecord + 2]);
    }
    static void putLe32(std::vector<std::uint8_t>& volume, std::size_t offset, std::uint32_t value) {
        // Changes the little-endian half of a field stored in both byte orders and leaves the
        // big-endian half alone, so patches take effect because the reader uses the first.
        // 0x7FFFFFFF is written as FF FF FF 7F.
        for (int i = 0; i < 4; ++i) {
            volume[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    static std::vector<test::DiscFile>* files_;
    static std::vector<std::uint8_t>* iso_;
    TempDir dir;
};

std::vector<test::DiscFile>* Iso9660ImageTest::files_ = nullptr;
std::vector<std::uint8_t>* Iso9660ImageTest::iso_ = nullptr;

void collectFiles(Iso9660Image& image, const Iso9660Entry& directory, const std::string& prefix,
                  std::map<std::string, Iso9660Entry>& found) {
    // Calls itself for folders, with the path so far ending in "/", so keys come out as
    // "DEEP/A/B/FILE.TXT". It ends because listings leave out the records of the folder itself and
    // its parent.
    for (const Iso9660Entry& entry : image.listDirectory(directory)) {
        if (entry.isDirectory) {
            collectFiles(image, entry, prefix + entry.name + "/", found);
        } else {
            found[prefix + entry.name] = entry;
        }
    }
}

TEST_F(Iso9660ImageTest, ListsAndReadsTheFilesTheVolumeWasMadeFromInEveryTrackMode) {
    for (DiscTrackMode mode : test::AllDiscTrackModes) {
        SCOPED_TRACE(std::string(test::cueModeToken(mode)));
        const test::DiscImagePaths paths = write(*iso_, mode);
        Iso9660Image image = Iso9660Image::open(paths.cue);
        EXPECT_EQ(image.volumeId(), "CXTEST"); // stored padded with blanks
        EXPECT_EQ(image.mode(), cueMode(mode));
        EXPECT_EQ(image.index01(), 150u);
        EXPECT_EQ(image.trackPath(), paths.bin);
        EXPECT_EQ(image.root().name, "/");

        std::map<std::string, Iso9660Entry> found;
        collectFiles(image, image.root(), "", found);
        // Equal counts together with the lookup of each made file show that nothing is missing and
        // nothing extra is listed.
        ASSERT_EQ(found.size(), files_->size());
        for (const test::DiscFile& file : *files_) {
            ASSERT_TRUE(found.count(file.path)) << file.path;
            EXPECT_EQ(found[file.path].size, file.bytes.size()) << file.path;
            EXPECT_EQ(image.readFile(file.path), file.bytes) << file.path;
        }

        // Records continue in the directory's next sector after the zero padding of the first.
        const Iso9660Entry many = image.findEntry("MANY");
        // Guards the check below: it tests the step to a second sector only while the folder is
        // larger than one.
        ASSERT_GT(many.size, Sector);
        const std::vector<Iso9660Entry> listed = image.listDirectory(many);
        ASSERT_EQ(listed.size(), 60u);
        for (int i = 0; i < 60; ++i) {
            // Appended, not "F" + ...: g++ 12 at -O3 reports a false -Wrestrict on that form here.
            EXPECT_EQ(listed[i].name, std::string("F").append(std::to_string(100 + i)).append(".DAT"));
        }

        // Whole sectors as the binary stores them, from the start of the file's first sector.
        const Iso9660Entry hog = image.findEntry("COMMON/SPFX.HOG");
        // 2049 bytes spill one byte into a second sector, so two whole sectors come back.
        const RawDiscExtent raw = image.readRawExtent("COMMON/SPFX.HOG");
        const std::size_t sectorSize = test::binSectorSize(mode);
        EXPECT_EQ(raw.sectorSize, sectorSize);
        EXPECT_EQ(raw.sectorCount, 2u);
        const std::vector<std::uint8_t> bin = test::readFile(paths.bin);
        // LBA 0 is sector 150 of the binary. A file at LBA 20 with 2352-byte sectors so starts at
        // byte 170 * 2352 = 399840.
        const auto first = bin.begin() + static_cast<std::ptrdiff_t>((150 + hog.lba) * sectorSize);
        EXPECT_EQ(raw.bytes,
                  std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(2 * sectorSize)));

        const RawDiscExtent empty = image.readRawExtent("EMPTY.DAT");
        EXPECT_EQ(empty.sectorCount, 0u);
        EXPECT_TRUE(empty.bytes.empty());
        EXPECT_EQ(image.readExtent(0xFFFFFFFFu, 0), std::vector<std::uint8_t>{}); // no read at all
    }
}

TEST_F(Iso9660ImageTest, PathsIgnoreCaseVersionsAndSeparatorShape) {
    Iso9660Image image = Iso9660Image::open(write(*iso_, DiscTrackMode::Mode1_2048).cue);
    const Iso9660Entry hog = image.findEntry("COMMON/SPFX.HOG");
    EXPECT_EQ(hog.name, "SPFX.HOG");
    EXPECT_FALSE(hog.isDirectory);
    // Both slashes separate, empty pieces are dropped, and a ";1" is cut from folders and files
    // alike. The entry found is compared, not just its presence.
    for (const char* path : {"/COMMON/SPFX.HOG", "COMMON//SPFX.HOG", "\\COMMON\\SPFX.HOG", "common/spfx.hog",
                             "COMMON/SPFX.HOG;1", "common;1/spfx.hog;1/"}) {
        EXPECT_EQ(image.findEntry(path), hog) << path;
    }
    for (const char* path : {"", "/", "//\\"}) {
        EXPECT_EQ(image.findEntry(path), image.root()) << path;
    }
}

// Names may repeat inside a folder on a hostile disc; a path reads the first record of its name, the later
// ones are seen only by listing.
TEST_F(Iso9660ImageTest, APathNamesTheFirstRecordOfItsName) {
    std::vector<std::uint8_t> volume = *iso_;
    // The new identifier is also nine characters long, so the length bytes and the records behind
    // it stay valid. The folder then lists two EMPTY.DAT: this one with 300000 bytes and the real
    // one with 0.
    const std::size_t big = recordOffset(volume, rootLba(volume), "BIG.DAT;1");
    const std::string_view renamed = "EMPTY.DAT"; // as long as "BIG.DAT;1", sorted before "EMPTY.DAT;1"
    std::copy(renamed.begin(), renamed.end(), volume.begin() + static_cast<std::ptrdiff_t>(big + 33));
    Iso9660Image image = Iso9660Image::open(write(volume, DiscTrackMode::Mode1_2048).cue);

    std::vector<std::uint32_t> sizes;
    for (const Iso9660Entry& entry : image.listDirectory(image.root())) {
        if (entry.name == "EMPTY.DAT") {
            sizes.push_back(entry.size);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{300000, 0}));
    EXPECT_EQ(image.findEntry("empty.dat").size, 300000u);
    EXPECT_EQ(image.readFile("EMPTY.DAT;1"), patterned(300000, 2));
}

TEST_F(Iso9660ImageTest, CallerMistakesNameThePathOrEntry) {
    Iso9660Image image = Iso9660Image::open(write(*iso_, DiscTrackMode::Mode2_2352).cue);
    const Iso9660Entry system = image.findEntry("SYSTEM.CNF");
    // "is a directory" repeats the path as the caller wrote it, while "is not a directory" names
    // the entry where the walk got stuck, without its version: the path "common/spfx.hog;1/;1"
    // reports SPFX.HOG.
    const struct {
        std::function<void()> action;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {[&] { image.readFile("common"); }, ErrorKind::InvalidArgument, "common is a directory"},
        {[&] { image.readRawExtent("/COMMON/"); }, ErrorKind::InvalidArgument, "/COMMON/ is a directory"},
        {[&] { image.findEntry("SYSTEM.CNF/X"); }, ErrorKind::InvalidArgument,
         "SYSTEM.CNF is not a directory"},
        {[&] { image.listDirectory(system); }, ErrorKind::InvalidArgument, "SYSTEM.CNF is not a directory"},
        {[&] { image.findEntry("common/nope.hog"); }, ErrorKind::NotFound,
         "File not found in disc image: common/nope.hog"},
        // A piece is cut at its ";" after the empty pieces are dropped: ";1" alone names nothing.
        {[&] { image.findEntry("COMMON/;1"); }, ErrorKind::NotFound,
         "File not found in disc image: COMMON/;1"},
        {[&] { image.findEntry(";1"); }, ErrorKind::NotFound, "File not found in disc image: ;1"},
        {[&] { image.findEntry("SYSTEM.CNF/;1"); }, ErrorKind::InvalidArgument,
         "SYSTEM.CNF is not a directory"},
        {[&] { image.readFile("common/spfx.hog;1/;1"); }, ErrorKind::InvalidArgument,
         "SPFX.HOG is not a directory"},
        {[&] { image.readFile("NOPE/SPFX.HOG"); }, ErrorKind::NotFound,
         "File not found in disc image: NOPE/SPFX.HOG"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(throwsError(c.action, c.kind, c.message)) << c.message;
    }
}

TEST_F(Iso9660ImageTest, MalformedVolumesFailWithTheBrokenRule) {
    const std::uint32_t root = rootLba(*iso_);
    const std::size_t system = recordOffset(*iso_, root, "SYSTEM.CNF;1");
    const std::size_t common = recordOffset(*iso_, root, "COMMON");
    // Found in two steps, since recordOffset searches one folder: the COMMON record gives the LBA
    // of the folder that holds the file.
    const std::size_t hog = recordOffset(*iso_, core::loadLe32(&(*iso_)[common + 2]), "SPFX.HOG;1");
    using Volume = std::vector<std::uint8_t>;
    const std::string open = "";
    const std::string endOfTrack = "Unexpected end of track while reading LBA ";
    const std::string endOfVolume = endOfTrack + std::to_string(iso_->size() / Sector); // first LBA past it
    const std::string endOfRawExtent = "Unexpected end of track in raw file extent";
    // Offsets patched within a record: 0 length, 2 LBA, 10 size, 25 flags, 32 identifier length. A
    // record needs at least 34 bytes, so 33 is refused as truncated. Directory contents are read
    // on lookup and not by open, so damage there shows up only when a path is read.
    const struct {
        const char* what;
        std::function<void(Volume&)> patch;
        std::string read; // the disc path read after opening; empty: the failure comes from open
        ErrorKind kind;
        std::string message;
        std::string rawMessage = ""; // of readRawExtent on the same path, when it differs
    } cases[] = {
        {"ends before sector 16", [](Volume& v) { v.resize(PvdOffset); }, open, ErrorKind::Io,
         "Unexpected end of track while reading LBA 16"},
        {"descriptor type", [](Volume& v) { v[PvdOffset] = 2; }, open, ErrorKind::InvalidData,
         "ISO9660 primary volume descriptor was not found"},
        {"signature", [](Volume& v) { v[PvdOffset + 5] = '2'; }, open, ErrorKind::InvalidData,
         "ISO9660 primary volume descriptor was not found"},
        {"descriptor version", [](Volume& v) { v[PvdOffset + 6] = 2; }, open, ErrorKind::InvalidData,
         "ISO9660 primary volume descriptor was not found"},
        {"root length 0", [](Volume& v) { v[RootRecord] = 0; }, open, ErrorKind::InvalidData,
         "ISO9660 root record is invalid"},
        {"root is a file", [](Volume& v) { v[RootRecord + 25] = 0; }, open, ErrorKind::InvalidData,
         "ISO9660 root record is not a directory"},
        {"root record short", [](Volume& v) { v[RootRecord] = 33; }, open, ErrorKind::InvalidData,
         "Truncated ISO9660 directory record"},
        {"root identifier long", [](Volume& v) { v[RootRecord + 32] = 2; }, open, ErrorKind::InvalidData,
         "Invalid ISO9660 file identifier"},
        {"record short", [&](Volume& v) { v[system] = 20; }, "SYSTEM.CNF", ErrorKind::InvalidData,
         "Truncated ISO9660 directory record"},
        {"identifier long", [&](Volume& v) { v[system + 32] = 250; }, "SYSTEM.CNF", ErrorKind::InvalidData,
         "Invalid ISO9660 file identifier"},
        {"directory cuts a record",
         [&](Volume& v) {
             // Adds the lengths of the first two records, the folder itself and its parent, and
             // ten bytes more. With 34 bytes each that is 78, so the extent ends inside the third
             // record.
             const std::size_t base = root * Sector;
             putLe32(v, RootRecord + 10, v[base] + v[base + v[base]] + 10u);
         },
         "SYSTEM.CNF", ErrorKind::InvalidData, "Directory record extends beyond its extent"},
        // Declared sizes and places that the binary cannot hold fail as the short read they would be (before
        // anything is allocated), naming the first LBA that is not there.
        {"directory size", [](Volume& v) { putLe32(v, RootRecord + 10, 0xFFFFF800u); }, "SYSTEM.CNF",
         ErrorKind::Io, endOfVolume},
        {"directory place", [&](Volume& v) { putLe32(v, common + 2, 0x7FFFFFFFu); }, "COMMON/SPFX.HOG",
         ErrorKind::Io, endOfTrack + "2147483647"},
        {"file size", [&](Volume& v) { putLe32(v, hog + 10, 0xFFFFFFFFu); }, "common/spfx.hog", ErrorKind::Io,
         endOfVolume, endOfRawExtent},
        {"file place", [&](Volume& v) { putLe32(v, hog + 2, 0xFFFFFFF0u); }, "COMMON/SPFX.HOG", ErrorKind::Io,
         endOfTrack + "4294967280", endOfRawExtent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, patched before it is wrapped, so the damage is in the file
        // system and the track's sectors are made around it.
        Volume volume = *iso_;
        c.patch(volume);
        const test::DiscImagePaths paths = write(volume, DiscTrackMode::Mode2_2352);
        if (c.read.empty()) {
            EXPECT_TRUE(throwsError([&] { Iso9660Image::open(paths.cue); }, c.kind, c.message));
            continue;
        }
        Iso9660Image image = Iso9660Image::open(paths.cue);
        EXPECT_TRUE(throwsError([&] { image.readFile(c.read); }, c.kind, c.message));
        // Damage met on the way to the file gives both reads the same error. The messages differ
        // where the file's own extent is too long or out of place.
        EXPECT_TRUE(throwsError([&] { image.readRawExtent(c.read); }, c.kind,
                                c.rawMessage.empty() ? c.message : c.rawMessage));
    }
}

TEST_F(Iso9660ImageTest, ShortReadsNameTheFirstMissingSectorAndLeaveTheImageUsable) {
    const test::DiscImagePaths paths = write(*iso_, DiscTrackMode::Mode2_2352);
    Iso9660Image image = Iso9660Image::open(paths.cue);
    const Iso9660Entry big = image.findEntry("BIG.DAT");
    // The binary loses its end after opening: sector big.lba + 130 keeps only 100 bytes, past one chunk.
    const std::uint32_t missing = big.lba + 130;
    // The file has 147 sectors, so number 130 is inside it. The 2352ull makes the product 64 bits
    // wide.
    std::filesystem::resize_file(paths.bin, (150 + missing) * 2352ull + 100);

    const std::string endOfTrack = "Unexpected end of track while reading LBA " + std::to_string(missing);
    EXPECT_TRUE(throwsError([&] { image.readFile("BIG.DAT"); }, ErrorKind::Io, endOfTrack));
    EXPECT_TRUE(throwsError([&] { image.readRawExtent("BIG.DAT"); }, ErrorKind::Io,
                            "Unexpected end of track in raw file extent"));
    // A read before the cut has to work after the two failures, so an end-of-file state must not
    // stay behind in the open image.
    const std::vector<std::uint8_t> first = image.readExtent(big.lba, Sector);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), (*files_)[3].bytes.begin()));

    // An image opened on the shorter binary knows where it ends and fails before reading, with those errors.
    Iso9660Image reopened = Iso9660Image::open(paths.cue);
    EXPECT_TRUE(throwsError([&] { reopened.readFile("BIG.DAT"); }, ErrorKind::Io, endOfTrack));
    EXPECT_TRUE(throwsError([&] { reopened.readRawExtent("BIG.DAT"); }, ErrorKind::Io,
                            "Unexpected end of track in raw file extent"));
    EXPECT_TRUE(throwsError([&] { reopened.readExtent(big.lba, big.size); }, ErrorKind::Io, endOfTrack));
    std::array<std::uint8_t, Sector> sector;
    EXPECT_TRUE(throwsError([&] { reopened.readSector(missing, sector); }, ErrorKind::Io, endOfTrack));
    // The sector in the binary would be 4294967280 + 150, which in 32 bits wraps to 134, a sector
    // that exists. The range check needs wider numbers to refuse it.
    EXPECT_TRUE(throwsError([&] { reopened.readExtent(0xFFFFFFF0u, 0xFFFFFFFFu); }, ErrorKind::Io,
                            "Unexpected end of track while reading LBA 4294967280"));
    // Needs sectors 0 to 129 of the file, with five bytes from the last, so it stops just before
    // the missing one.
    const std::vector<std::uint8_t> head = reopened.readExtent(big.lba, 129 * Sector + 5);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), (*files_)[3].bytes.begin()));
}

// The last file of a disc is often a stream, read raw: a binary that ends with the file's last sector holds
// all of it. One byte less takes the raw read's last sector, and the cooked read's only where that byte is
// user data.
// The disc fixture's raw files (the tests' STR movies) keep the sectors the test gave, each with the address
// it landed at, and the volume lists their user data.
TEST(Iso9660RawFiles, KeepTheirGivenSectorsUnderTheirOwnAddresses) {
    // Raw sectors of 2352 bytes: 12 sync bytes (00, ten FF, 00), a three-byte address, the mode
    // byte 2, then the rest.
    std::vector<std::uint8_t> sectors = patterned(3 * 2352, 7);
    for (std::size_t s = 0; s < 3; ++s) {
        const auto sector = sectors.begin() + static_cast<std::ptrdiff_t>(s * 2352);
        std::fill(sector, sector + 12, std::uint8_t{0xFF});
        sector[0] = sector[11] = 0;
        std::fill(sector + 12, sector + 15, std::uint8_t{0}); // an address the builder must rewrite
        sector[15] = 2;
    }
    for (DiscTrackMode mode : test::AllDiscTrackModes) {
        SCOPED_TRACE(std::string(test::cueModeToken(mode)));
        const TempDir folder;
        test::DiscImageOptions options;
        options.mode = mode;
        options.rawFiles = {{"MOVIES/A.STR", sectors}};
        const test::DiscImagePaths paths =
            test::buildDiscImage(folder.path(), {{"FIRST.DAT", patterned(5000, 3)}}, options);
        Iso9660Image image = Iso9660Image::open(paths.cue);
        const std::vector<std::uint8_t> userData = test::rawSectorUserData(sectors);
        EXPECT_EQ(image.readFile("MOVIES/A.STR"), userData);
        const RawDiscExtent raw = image.readRawExtent("MOVIES/A.STR");
        EXPECT_EQ(raw.sectorCount, 3u);
        if (mode != DiscTrackMode::Mode2_2352) {
            continue; // MODE1 sectors keep the user data
        }
        ASSERT_EQ(raw.bytes.size(), sectors.size());
        const std::uint32_t lba = image.findEntry("MOVIES/A.STR").lba;
        for (std::uint32_t s = 0; s < 3; ++s) {
            const std::size_t at = s * 2352;
            // The address counts the 150 sectors before LBA 0 and is stored as minute, second and
            // frame. LBA 20 gives 170, so 00:02:20, stored as the hex bytes 00 02 20.
            const std::uint32_t address = 150 + lba + s;
            // Puts the tens in the high four bits: 74 becomes 0x74. This holds for values up to
            // 99.
            const auto bcd = [](std::uint32_t v) {
                return static_cast<std::uint8_t>((v / 10) << 4 | v % 10);
            };
            EXPECT_EQ(raw.bytes[at + 12], bcd(address / 4500)) << s;
            EXPECT_EQ(raw.bytes[at + 13], bcd(address / 75 % 60)) << s;
            EXPECT_EQ(raw.bytes[at + 14], bcd(address % 75)) << s;
            EXPECT_TRUE(std::equal(raw.bytes.begin() + static_cast<std::ptrdiff_t>(at + 15),
                                   raw.bytes.begin() + static_cast<std::ptrdiff_t>(at + 2352),
                                   sectors.begin() + static_cast<std::ptrdiff_t>(at + 15)))
                << s;
        }
    }
}

TEST_F(Iso9660ImageTest, AFileEndingWithTheTrackReadsWhole) {
    for (DiscTrackMode mode : test::AllDiscTrackModes) {
        SCOPED_TRACE(std::string(test::cueModeToken(mode)));
        const test::DiscImagePaths paths = write(*iso_, mode);
        const Iso9660Entry big = Iso9660Image::open(paths.cue).findEntry("BIG.DAT");
        // Rounds up: (300000 + 2047) / 2048 = 147 sectors, the last with 992 bytes of the file.
        const std::uint32_t sectors = (big.size + Sector - 1) / Sector;
        const std::uint64_t sectorSize = test::binSectorSize(mode);
        const std::uint64_t end = (150 + big.lba + sectors) * sectorSize;
        std::filesystem::resize_file(paths.bin, end);

        Iso9660Image image = Iso9660Image::open(paths.cue);
        const RawDiscExtent raw = image.readRawExtent("BIG.DAT");
        EXPECT_EQ(raw.sectorCount, sectors);
        const std::vector<std::uint8_t> bin = test::readFile(paths.bin);
        EXPECT_EQ(raw.bytes, std::vector<std::uint8_t>(
                                 bin.end() - static_cast<std::ptrdiff_t>(sectors * sectorSize), bin.end()));
        EXPECT_EQ(image.readFile("BIG.DAT"), (*files_)[3].bytes);

        // The raw read needs the last sector whole, so one byte less breaks it in any mode. A
        // plain 2048-byte sector loses user data too, and the read fails although the byte is
        // padding beyond the file's 992. The 2352-byte sectors end with check bytes, so the cooked
        // read still finds all of its data.
        std::filesystem::resize_file(paths.bin, end - 1);
        Iso9660Image shorter = Iso9660Image::open(paths.cue);
        EXPECT_TRUE(throwsError([&] { shorter.readRawExtent("BIG.DAT"); }, ErrorKind::Io,
                                "Unexpected end of track in raw file extent"));
        if (mode == DiscTrackMode::Mode1_2048) {
            EXPECT_TRUE(throwsError([&] { shorter.readFile("BIG.DAT"); }, ErrorKind::Io,
                                    "Unexpected end of track while reading LBA " +
                                        std::to_string(big.lba + sectors - 1)));
        } else {
            EXPECT_EQ(shorter.readFile("BIG.DAT"), (*files_)[3].bytes); // only the EDC/ECC tail is gone
        }
    }
}

TEST_F(Iso9660ImageTest, VolumeIdKeepsNulPadding) {
    std::vector<std::uint8_t> volume = *iso_;
    // The explicit length keeps the NULs, at which a plain literal would stop. Six characters, 24
    // NULs and two blanks make the 32-byte field at byte 40 of the descriptor. Trimming takes the
    // two blanks and keeps the NULs, which leaves 30.
    const std::string id("NUL ID\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0  ", 32);
    std::copy(id.begin(), id.end(), volume.begin() + PvdOffset + 40);
    EXPECT_EQ(Iso9660Image::open(write(volume, DiscTrackMode::Mode1_2352).cue).volumeId(), id.substr(0, 30));
}

} // namespace
} // namespace cx::game
