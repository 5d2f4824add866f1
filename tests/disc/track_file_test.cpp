#include "disc/track_file.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

// Bytes that differ from their neighbours and from those one record further on.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

// What a strided read should keep, found one record at a time: the first `take` bytes of each record, until
// `size` bytes are kept or the file ends.
Bytes keptOneByOne(const Bytes& file, std::size_t offset, std::size_t stride, std::size_t take,
                   std::size_t size) {
    Bytes kept;
    for (std::size_t record = offset; kept.size() < size && record < file.size(); record += stride) {
        for (std::size_t i = 0; i < take && kept.size() < size && record + i < file.size(); ++i) {
            kept.push_back(file[record + i]);
        }
    }
    return kept;
}

TEST(TrackFile, StridedReadsKeepTheLeadingBytesOfEachRecord) {
    struct Case {
        const char* name;
        std::size_t fileSize;
        std::size_t offset;
        std::size_t stride;
        std::size_t take;
        std::size_t size; // destination bytes
    };
    const Case cases[] = {
        {"user data of raw sectors", 2352 * 10, 24, 2352, 2048, 2048 * 10},
        {"the last sector in part", 2352 * 10, 24, 2352, 2048, 2048 * 9 + 17},
        {"one sector", 2352 * 3, 2352 + 16, 2352, 2048, 2048},
        {"more records than one system call takes", 2352 * 700, 24, 2352, 2048, 2048 * 700},
        {"a gap wider than the sink", 3000 * 40, 5, 3000, 100, 100 * 40},
        {"no gap", 5000, 10, 64, 64, 4000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Bytes file = patterned(c.fileSize);
        test::writeFile(dir / "track.bin", file);
        TrackFile track = TrackFile::open(dir / "track.bin");
        EXPECT_EQ(track.size(), c.fileSize) << c.name;

        Bytes destination(c.size, 0xEE);
        const std::uint64_t arrived = track.readStrided(c.offset, c.stride, c.take, destination);
        EXPECT_EQ(destination, keptOneByOne(file, c.offset, c.stride, c.take, c.size)) << c.name;
        // Every record but the last with its gap, and the last up to the destination's end.
        const std::size_t records = (c.size + c.take - 1) / c.take;
        EXPECT_EQ(arrived, (records - 1) * c.stride + (c.size - (records - 1) * c.take)) << c.name;
    }
}

TEST(TrackFile, ReadsStopWhereTheFileEnds) {
    TempDir dir;
    const Bytes file = patterned(2352 * 3 + 100); // the fourth record has 100 bytes
    test::writeFile(dir / "track.bin", file);
    TrackFile track = TrackFile::open(dir / "track.bin");

    // A strided read: three whole records, then the 100 - 24 bytes of the fourth that lie past its offset.
    Bytes destination(2048 * 5, 0xEE);
    EXPECT_EQ(track.readStrided(24, 2352, 2048, destination), file.size() - 24);
    const Bytes kept = keptOneByOne(file, 24, 2352, 2048, destination.size());
    ASSERT_EQ(kept.size(), 2048u * 3 + 76);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), destination.begin()));

    Bytes tail(200, 0xEE);
    EXPECT_EQ(track.readAt(file.size() - 50, tail), 50u);
    EXPECT_TRUE(std::equal(file.end() - 50, file.end(), tail.begin()));
    EXPECT_EQ(track.readAt(file.size(), tail), 0u);
    EXPECT_EQ(track.readAt(std::uint64_t{1} << 62, tail), 0u);
    EXPECT_EQ(track.readAt(0, {}), 0u);
    // Layouts it does not read: nothing kept of each record, or more kept than a record holds.
    EXPECT_EQ(track.readStrided(0, 2352, 0, destination), 0u);
    EXPECT_EQ(track.readStrided(0, 2048, 2352, destination), 0u);
}

TEST(TrackFile, AFileThatCannotBeOpenedIsAnIoError) {
    TempDir dir;
    const auto missing = dir / "missing.bin";
    EXPECT_TRUE(test::throwsError([&] { TrackFile::open(missing); }, core::ErrorKind::Io,
                                  "Cannot open track binary: " + missing.string()));
}

TEST(TrackFile, AMovedFileReadsOnlyThroughItsNewOwner) {
    TempDir dir;
    const Bytes file = patterned(4096);
    test::writeFile(dir / "track.bin", file);
    TrackFile first = TrackFile::open(dir / "track.bin");
    TrackFile second = std::move(first);
    Bytes buffer(16);
    EXPECT_EQ(first.readAt(0, buffer), 0u); // it holds no file now
    EXPECT_EQ(second.readAt(0, buffer), 16u);
    EXPECT_EQ(second.size(), 4096u);

    TrackFile none;
    EXPECT_EQ(none.readStrided(0, 2352, 2048, buffer), 0u);
    none = std::move(second);
    EXPECT_EQ(none.readAt(4080, buffer), 16u);
    EXPECT_TRUE(std::equal(file.end() - 16, file.end(), buffer.begin()));
}

} // namespace
} // namespace cx::game
