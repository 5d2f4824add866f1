#include "disc/raw_data_track.h"
#include "support/disc/disc_image_builder.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using core::ErrorKind;
using test::DiscTrackMode;
using test::TempDir;
using test::throwsError;

constexpr std::size_t SectorSize = RawDataTrack::SectorSize;
using RawSector = std::array<std::uint8_t, SectorSize>;

// A MODE2/2352 track of `sectors` patterned sectors with INDEX 01 at `index01`.
std::filesystem::path writeTrack(const TempDir& dir, std::uint32_t sectors,
                                 const char* index01 = "00:00:00") {
    test::writeFile(dir / "track.bin", test::patternedRawTrack(sectors));
    test::writeFile(dir / "track.cue", test::cueSheetText("track.bin", DiscTrackMode::Mode2_2352, index01));
    return dir / "track.cue";
}

// Changes the binary behind an open track, so a read shows whether it came from the disc or the read-ahead.
void overwriteSector(const TempDir& dir, std::uint32_t binSector, std::uint8_t value) {
    std::fstream file(dir / "track.bin", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(binSector * SectorSize));
    const std::string bytes(SectorSize, static_cast<char>(value));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

RawSector readOne(RawDataTrack& track, std::uint32_t lba) {
    RawSector sector;
    track.readSectors(lba, sector);
    return sector;
}

RawSector filled(std::uint8_t value) {
    RawSector sector;
    sector.fill(value);
    return sector;
}

TEST(RawDataTrack, ReadsWholeSectorsCountedFromIndex01) {
    TempDir dir;
    RawDataTrack track(writeTrack(dir, 250, "00:02:00"));
    EXPECT_EQ(track.sectorCount(), 100u);
    EXPECT_EQ(track.index01(), 150u);
    EXPECT_EQ(track.mode(), CueTrackMode::Mode2_2352);
    EXPECT_EQ(track.trackPath(), dir / "track.bin");
    // LBA 0 is the sector at byte 352,800 of the binary; one at a time, in runs that cross the read-ahead's
    // end, and in runs long enough to bypass it.
    const RawSector first = readOne(track, 0);
    const std::array<std::uint8_t, 16> header{0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0,    0,    0x02, 0,    2}; // 00:02:00, mode 2
    EXPECT_TRUE(std::equal(header.begin(), header.end(), first.begin()));
    for (std::uint32_t lba = 0; lba < 100; ++lba) {
        EXPECT_EQ(readOne(track, lba), test::patternedRawSector(150 + lba)) << lba;
    }
    for (const auto& [lba, count] : {std::pair{60u, 10u}, {0u, 64u}, {1u, 99u}, {36u, 64u}, {99u, 1u}}) {
        std::vector<std::uint8_t> bytes(count * SectorSize);
        track.readSectors(lba, bytes);
        for (std::uint32_t i = 0; i < count; ++i) {
            EXPECT_TRUE(std::equal(bytes.begin() + i * SectorSize, bytes.begin() + (i + 1) * SectorSize,
                                   test::patternedRawSector(150 + lba + i).begin()))
                << lba << "+" << i;
        }
    }
}

TEST(RawDataTrack, ServesRisingSingleSectorsFromASixtyFourSectorReadAhead) {
    TempDir dir;
    RawDataTrack track(writeTrack(dir, 100));
    EXPECT_EQ(readOne(track, 0), test::patternedRawSector(0)); // reads 0 to 63
    overwriteSector(dir, 10, 0xA1);
    overwriteSector(dir, 63, 0xA2);
    overwriteSector(dir, 64, 0xA3);
    EXPECT_EQ(readOne(track, 10), test::patternedRawSector(10)); // still the read-ahead's copy
    EXPECT_EQ(readOne(track, 63), test::patternedRawSector(63));
    EXPECT_EQ(readOne(track, 64),
              filled(0xA3)); // the next refill starts here and runs to the end (36 sectors)
    overwriteSector(dir, 99, 0xA4);
    EXPECT_EQ(readOne(track, 99), test::patternedRawSector(99));

    // A sector before the cached run refills from that sector on.
    overwriteSector(dir, 70, 0xA5);
    EXPECT_EQ(readOne(track, 5), test::patternedRawSector(5));
    EXPECT_EQ(readOne(track, 10), filled(0xA1));
    EXPECT_EQ(readOne(track, 68), test::patternedRawSector(68)); // 5 to 68 are cached, 70 is not
    EXPECT_EQ(readOne(track, 70), filled(0xA5));

    // Sixty-four sectors or more go straight to the binary and leave the read-ahead alone.
    overwriteSector(dir, 71, 0xA6);
    std::vector<std::uint8_t> run(64 * SectorSize);
    track.readSectors(36, run);
    EXPECT_TRUE(
        std::equal(run.begin() + 35 * SectorSize, run.begin() + 36 * SectorSize, filled(0xA6).begin()));
    EXPECT_EQ(readOne(track, 71), test::patternedRawSector(71)); // 70 to 99 stay cached from before the run
}

TEST(RawDataTrack, RefusesTracksItCannotStream) {
    TempDir dir;
    const std::vector<std::uint8_t> hundred = test::patternedRawTrack(100);
    const struct {
        std::size_t binBytes;
        DiscTrackMode mode;
        const char* index01;
        ErrorKind kind;
        const char* message;
    } cases[] = {
        {100 * SectorSize, DiscTrackMode::Mode1_2048, "00:00:00", ErrorKind::Unsupported,
         "Raw XA streaming requires a MODE2/2352 data track"},
        {100 * SectorSize, DiscTrackMode::Mode1_2352, "00:00:00", ErrorKind::Unsupported,
         "Raw XA streaming requires a MODE2/2352 data track"},
        {100 * SectorSize - 1, DiscTrackMode::Mode2_2352, "00:00:00", ErrorKind::InvalidData,
         "MODE2/2352 track has a partial trailing sector"},
        {100 * SectorSize, DiscTrackMode::Mode2_2352, "00:01:26", ErrorKind::InvalidData,
         "CUE INDEX lies beyond the end of the track"},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / "track.bin", std::span(hundred).first(c.binBytes));
        test::writeFile(dir / "track.cue", test::cueSheetText("track.bin", c.mode, c.index01));
        EXPECT_TRUE(throwsError([&] { RawDataTrack track(dir / "track.cue"); }, c.kind, c.message))
            << c.message;
    }
    // INDEX 01 on the sector just past the last one leaves an empty track, which every read refuses.
    test::writeFile(dir / "track.cue",
                    test::cueSheetText("track.bin", DiscTrackMode::Mode2_2352, "00:01:25"));
    RawDataTrack empty(dir / "track.cue");
    EXPECT_EQ(empty.sectorCount(), 0u);
    RawSector sector;
    EXPECT_TRUE(throwsError([&] { empty.readSectors(0, sector); }, ErrorKind::InvalidArgument,
                            "Raw sector read crosses the end of the data track"));
}

TEST(RawDataTrack, RefusesReadsOutsideTheTrackOrOfPartSectors) {
    TempDir dir;
    RawDataTrack track(writeTrack(dir, 100));
    std::vector<std::uint8_t> two(2 * SectorSize);
    std::vector<std::uint8_t> partial(SectorSize - 1);
    const std::span<std::uint8_t> one = std::span(two).first(SectorSize);
    const std::string wholeSectors = "Raw sector destination must contain one or more complete sectors";
    const std::string crosses = "Raw sector read crosses the end of the data track";
    const struct {
        std::function<void()> action;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {[&] { track.readSectors(0, {}); }, ErrorKind::InvalidArgument, wholeSectors},
        {[&] { track.readSectors(0, partial); }, ErrorKind::InvalidArgument, wholeSectors},
        {[&] { track.readSectors(100, one); }, ErrorKind::InvalidArgument, crosses},
        {[&] { track.readSectors(99, two); }, ErrorKind::InvalidArgument, crosses},
        {[&] { track.readSectors(0xFFFFFFFFu, one); }, ErrorKind::InvalidArgument, crosses},
        {[&] { track.readDirect(100, one); }, ErrorKind::InvalidArgument,
         "Raw sector LBA is outside the data track: 100"},
        {[&] { track.readDirect(99, two); }, ErrorKind::Io,
         "Unexpected end of track while reading raw LBA 99"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(throwsError(c.action, c.kind, c.message)) << c.message;
    }
    // A failed read costs nothing but the stream position: the next one seeks and succeeds.
    EXPECT_EQ(readOne(track, 99), test::patternedRawSector(99));
}

TEST(RawDataTrack, AShrunkenBinaryFailsTheRefillAndForgetsItsPartialCopy) {
    TempDir dir;
    RawDataTrack track(writeTrack(dir, 100));
    EXPECT_EQ(readOne(track, 40), test::patternedRawSector(40)); // caches 40 to 99
    std::filesystem::resize_file(dir / "track.bin", 50 * SectorSize);
    EXPECT_TRUE(throwsError([&] { readOne(track, 0); }, ErrorKind::Io,
                            "Unexpected end of track while reading raw LBA 0"));
    // The failed refill wrote sectors 0 to 49 over the copy of 40 to 99, so 45 must come from the binary
    // again.
    std::filesystem::resize_file(dir / "track.bin", 100 * SectorSize);
    overwriteSector(dir, 45, 0xB1);
    EXPECT_EQ(readOne(track, 45), filled(0xB1));
}

} // namespace
} // namespace cx::game
