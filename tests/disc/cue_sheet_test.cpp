/*
 * Writes small CUE sheets into a temporary folder and checks what the parser makes of them: the
 * track path, mode and INDEX 01 sector on success, or the exact kind and text of the error. Tables
 * of cases drive the tests, and the sheets share one name, so a case has to be parsed before the
 * next is written. Timestamp conversion is tested on its own, without files.
 */
#include "disc/cue_sheet.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using core::ErrorKind;
using test::TempDir;
using test::throwsError;
using test::writeFile;

// A folder with the binary "game.bin" beside the sheets the test writes.
class CueSheetTest : public ::testing::Test {
protected:
    // The body runs after dir is constructed, so the folder exists by then. A new fixture is made
    // per test, so files of one test do not reach another.
    CueSheetTest() { writeFile(dir / "game.bin", std::string(4096, '\0')); }

    std::filesystem::path sheet(const std::string& text, const std::string& name = "game.cue") {
        writeFile(dir / name, text);
        return dir / name;
    }

    TempDir dir;
};

TEST_F(CueSheetTest, AcceptsTheOneSupportedShapeInAnySpelling) {
    // An index is (minutes * 60 + seconds) * 75 + frames: 00:02:00 gives 150 and 00:59:74 gives 59
    // * 75 + 74 = 4499. PREGAP and INDEX 00 add nothing, as the second case shows with 0.
    const struct {
        std::string text;
        CueTrackMode mode;
        std::uint32_t index01;
    } cases[] = {
        {"file \"game.bin\" binary\ntrack 1 mode2/2352\nindex 01 00:02:00\n", CueTrackMode::Mode2_2352, 150},
        {"REM made by hand\r\nPERFORMER \"x\"\r\nFILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n"
         "    PREGAP 00:02:00\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:00\r\n",
         CueTrackMode::Mode1_2048, 0},
        // Any order; a later INDEX 01 replaces an earlier one; tabs and trailing blanks around every line.
        {"\tINDEX 01 00:00:01\n INDEX\t01  01:00:00 \t\nTRACK 7 Mode1/2352\nFILE\t\"game.bin\"\tBINARY  ",
         CueTrackMode::Mode1_2352, 4500},
        // A very long line that no pattern can match is ignored like any other.
        {"REM " + std::string(100000, 'x') +
             "\nFILE \"game.bin\" BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:59:74\n",
         CueTrackMode::Mode2_2352, 4499},
    };
    for (const auto& c : cases) {
        const std::filesystem::path cue = sheet(c.text);
        const CueSheet result = parseCueSheet(cue);
        EXPECT_EQ(result.cuePath, cue);
        EXPECT_EQ(result.trackPath, dir / "game.bin");
        EXPECT_EQ(result.mode, c.mode) << c.text;
        EXPECT_EQ(result.index01, c.index01) << c.text;
    }
}

TEST(CueIndexTimestamp, CountsSeventyFiveSectorsASecondWithinThirtyTwoBits) {
    // The largest valid case is exact: 954437 * 4500 + 10 * 75 + 45 = 4294967295. The long minutes
    // field shows that leading zeros do not count as overflow.
    const struct {
        const char* minutes;
        const char* seconds;
        const char* frames;
        std::uint32_t sector;
    } valid[] = {
        {"00", "00", "00", 0},
        {"01", "00", "00", 4500},
        {"00", "59", "74", 4499},
        {"000000000000000000000002", "00", "00", 9000},
        {"954437", "10", "45", 0xFFFFFFFFu},
    };
    for (const auto& c : valid) {
        EXPECT_EQ(parseCueIndexTimestamp(c.minutes, c.seconds, c.frames), c.sector) << c.minutes;
    }
    // Seconds stop at 59 and frames at 74. The last case is 2^64, so a field that passes even 64
    // bits has to fail with the same error and not wrap to 0.
    const struct {
        const char* minutes;
        const char* seconds;
        const char* frames;
    } invalid[] = {
        {"00", "60", "00"},
        {"00", "00", "75"},
        {"954437", "10", "46"},     // one past the largest 32-bit sector
        {"4294967295", "00", "00"}, // fits 32 bits, the sector does not
        {"4294967296", "00", "00"}, // a field beyond 32 bits
        {"0", "18446744073709551616", "0"},
    };
    for (const auto& c : invalid) {
        EXPECT_TRUE(throwsError([&] { parseCueIndexTimestamp(c.minutes, c.seconds, c.frames); },
                                ErrorKind::InvalidData, "Invalid CUE INDEX timestamp"))
            << c.minutes << ":" << c.seconds << ":" << c.frames;
    }
}

TEST_F(CueSheetTest, RejectsEverySheetOutsideTheSupportedShape) {
    // A name that exists but is a folder has to be reported like a missing one.
    std::filesystem::create_directory(dir / "folder.bin");
    const std::string track = "TRACK 1 MODE2/2352\nINDEX 01 00:02:00\n";
    const std::string file = "FILE \"game.bin\" BINARY\n";
    const std::string longName(300, 'a'); // beyond the host's limit for one name
    // A FILE line without quotes, with another type or behind a byte order mark does not count as
    // one, so those sheets end as lacking a file. An unsupported mode is reported before the
    // number of tracks matters: the AUDIO sheet has two tracks yet fails on the mode. The
    // over-long line is an error here because it is a FILE line; the long REM line in the
    // accepting test is skipped.
    const struct {
        std::string text;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {file + file + track, ErrorKind::Unsupported, "Multi-file CUE sheets are not supported"},
        {file + "TRACK 01 AUDIO\nTRACK 02 MODE2/2352\nINDEX 01 00:02:00\n", ErrorKind::Unsupported,
         "Unsupported CUE track mode: AUDIO"},
        {file + "track 1 mode2/2336\n", ErrorKind::Unsupported, "Unsupported CUE track mode: MODE2/2336"},
        {file + "TRACK 1 MODE2/2352\nINDEX 01 00:60:00\n", ErrorKind::InvalidData,
         "Invalid CUE INDEX timestamp"},
        {file + "TRACK 1 MODE2/2352\nINDEX 01 99999999999:00:00\n", ErrorKind::InvalidData,
         "Invalid CUE INDEX timestamp"},
        {file + "TRACK 1 MODE2/2352\nINDEX 00 00:00:00\n", ErrorKind::InvalidData,
         "Expected one indexed data track in CUE file"},
        {file + track + "TRACK 2 MODE1/2048\n", ErrorKind::InvalidData,
         "Expected one indexed data track in CUE file"},
        {track, ErrorKind::InvalidData, "Expected one indexed data track in CUE file"},
        {"FILE game.bin BINARY\n" + track, ErrorKind::InvalidData,
         "Expected one indexed data track in CUE file"},
        {"FILE \"game.bin\" WAVE\n" + track, ErrorKind::InvalidData,
         "Expected one indexed data track in CUE file"},
        {"\xEF\xBB\xBF" + file + track, ErrorKind::InvalidData,
         "Expected one indexed data track in CUE file"},
        {"FILE \"folder.bin\" BINARY\n" + track, ErrorKind::NotFound,
         "Track binary was not found: " + (dir / "folder.bin").string()},
        {"FILE \"other.bin\" BINARY\n" + track, ErrorKind::NotFound,
         "Track binary was not found: " + (dir / "other.bin").string()},
        {"FILE \"" + longName + "\" BINARY\n" + track, ErrorKind::Io,
         "Cannot query track binary: " + (dir / longName).string()},
        {"FILE \"" + std::string(20000, 'a') + "\" BINARY\n" + track, ErrorKind::InvalidData,
         "CUE line is too long"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path cue = sheet(c.text);
        EXPECT_TRUE(throwsError([&] { parseCueSheet(cue); }, c.kind, c.message)) << c.text.substr(0, 80);
    }
    // A missing sheet is an Io error, while a missing binary named by a sheet is NotFound.
    EXPECT_TRUE(throwsError([&] { parseCueSheet(dir / "missing.cue"); }, ErrorKind::Io,
                            "Cannot open CUE file: " + (dir / "missing.cue").string()));
}

// Sheets come from Windows, where names ignore letter case and "\" separates folders.
TEST_F(CueSheetTest, FindsAWindowsStyleNameThatMatchesOneFileIgnoringCase) {
    // The two spellings of dup.bin have to be separate files, so this test needs a file system
    // that tells letter case apart.
    std::filesystem::create_directories(dir / "Disc" / "Data");
    writeFile(dir / "Disc" / "Data" / "Track.Bin", "x");
    writeFile(dir / "dup.bin", "x");
    writeFile(dir / "DUP.BIN", "x");
    // Begins with the quote that closes the file name put before it.
    const std::string track = "\" BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:02:00\n";
    const struct {
        const char* name;
        std::filesystem::path found; // empty: not found
    } cases[] = {
        {"GAME.BIN", dir / "game.bin"},
        {"disc\\DATA\\track.bin", dir / "Disc" / "Data" / "Track.Bin"},
        {"DISC/data/TRACK.BIN", dir / "Disc" / "Data" / "Track.Bin"},
        {"dup.bin", dir / "dup.bin"}, // exact names win
        {"Dup.Bin", {}},              // two candidates: refused
        {"DISC\\DATA", {}},           // a folder is not a track
        {"disc\\other.bin", {}},
    };
    for (const auto& c : cases) {
        const std::filesystem::path cue = sheet(std::string("FILE \"") + c.name + track);
        if (c.found.empty()) {
            // The message keeps the name as the sheet spells it, backslashes included.
            EXPECT_TRUE(throwsError([&] { parseCueSheet(cue); }, ErrorKind::NotFound,
                                    "Track binary was not found: " + (dir / c.name).string()))
                << c.name;
        } else {
            EXPECT_EQ(parseCueSheet(cue).trackPath, c.found) << c.name;
        }
    }
}

} // namespace
} // namespace cx::game
