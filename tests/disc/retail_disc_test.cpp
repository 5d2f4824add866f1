/*
 * Checks how a disc's boot file is found and how its build is recognised. The first group feeds
 * raw SYSTEM.CNF text to the parser and compares either the path or the error text. The second
 * group writes small disc images into a temporary folder, opens them through their cue sheet and
 * looks at the result: a recognised build, an unrecognised but usable disc, or an error. The disc
 * helpers build a synthetic executable whose bytes depend only on one marker, so a test can
 * rebuild it for comparison.
 */
#include "core/error.h"
#include "disc/retail_disc.h"
#include "support/disc/disc_image_builder.h"
#include "support/disc/psx_exe_image.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

// The boot path, or the error's message prefixed with "error: ".
std::string bootPathOf(const std::string& text) {
    // Turning a failure into text lets one table hold successes and failures side by side.
    try {
        // The span takes its length from the string, so an embedded zero byte reaches the parser
        // and no terminator is included.
        return parseSystemCnfBootPath(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const core::Error& error) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
        // compile in a function that returns a string.
        EXPECT_EQ(error.kind(), core::ErrorKind::InvalidData);
        return std::string("error: ") + error.what();
    }
}

TEST(SystemCnf, BootPathCases) {
    // Both constants carry the "error: " prefix that bootPathOf adds; the parser's own message
    // starts after it.
    constexpr const char* kNoBoot = "error: SYSTEM.CNF has no BOOT path";
    constexpr const char* kEmpty = "error: SYSTEM.CNF BOOT path is empty";
    // The text is a std::string so that a row can hold a zero byte. That row gives its length, 13,
    // because construction from a bare literal would stop after "BOOT=c:\A".
    const struct {
        std::string text;
        std::string result;
    } cases[] = {
        {"BOOT = cdrom:\\QXUS_617.38;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n", "QXUS_617.38"},
        {"BOOT=cdrom:QXUS_617.38;1", "QXUS_617.38"},
        {"BOOT = cdrom: \\\\qxus_617.38 ;1\r\n", "QXUS_617.38 "}, // ends are trimmed before the ";" cut
        {"BOOT   =   cdrom:  \\\\qxus_617.38  \r\nTCB=4", "QXUS_617.38"},
        {"BOOT=cdrom:/SLUS/MAIN.EXE", "SLUS/MAIN.EXE"},
        {"TCB = 4\nBOOT = cdrom0:\\a\\b.exe;1\nBOOT = cdrom:\\OTHER;1", "A\\B.EXE"}, // the first BOOT wins
        {"BOOT2 = cdrom:\\X;1", "X"},                                 // no word boundary is required
        {"BOOT\n=\nx:\\Y", "Y"},                                      // nor one line for the key and the "="
        {std::string("BOOT=c:\\A\0B;1", 13), std::string("A\0B", 3)}, // bytes pass through
        {"BOOT = cdrom:\\;1\r\n", kEmpty},
        {"BOOT = cdrom:\\ ;1\r\n", " "}, // the blank survives: only the value's ends are trimmed
        {"BOOT = cdrom:\r\nTCB = 4", kEmpty},
        {"BOOT = cdrom:", kEmpty},
        {"BOOT = cdrom:  \\/\\  ", kEmpty},
        {"boot = cdrom:\\QXUS_617.38;1", kNoBoot},
        {"TCB = 4\r\nEVENT = 10\r\n", kNoBoot},
        {"", kNoBoot},
        {"BOO", kNoBoot},
        {"BOOT", kNoBoot},
        {"BOOT cdrom:\\X;1", kNoBoot},   // no "="
        {"BOOT = QXUS_617.38", kNoBoot}, // no device prefix
        {"BOOT =", kNoBoot},
        {"BOOT = cdrom\r\nX:\\Y", "Y"}, // the ":" may be on a later line; the value is what follows it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bootPathOf(c.text), c.result) << c.text;
    }
}

} // namespace
} // namespace cx::game

namespace cx::game {
namespace {

using core::ErrorKind;
using test::buildDiscImage;
using test::DiscFile;
using test::throwsError;

// Copies just the characters, so the file on the disc has no trailing zero.
std::vector<std::uint8_t> textBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The marker fills the whole 2048-byte text section, and textSize must agree with that length.
// Equal markers give equal files and so equal digests; another marker changes the digest while the
// header fields stay the same.
std::vector<std::uint8_t> bootExe(std::uint8_t marker = 0) {
    const std::vector<std::uint8_t> text(2048, marker);
    return test::makePsxExe({.initialPc = 0x80010000, .textAddress = 0x80010000, .textSize = 2048}, text);
}

// A disc with the given volume id, a SYSTEM.CNF naming `bootLine`'s file, and the boot file under `bootName`.
test::DiscImagePaths makeDisc(const test::TempDir& dir, const std::string& volumeId,
                              std::string_view systemCnf, const std::string& bootName,
                              std::vector<std::uint8_t> boot) {
    // SYSTEM.CNF is written as given and is not checked against bootName, so a caller has to keep
    // the two in step or opening fails with NotFound.
    std::vector<DiscFile> files{{"SYSTEM.CNF", textBytes(systemCnf)}};
    if (!bootName.empty()) {
        files.push_back({bootName, std::move(boot)});
    }
    return buildDiscImage(dir.path(), files, {.volumeId = volumeId});
}

// The ";1" version suffix is dropped by the parser, so the matching disc file is added as plain
// QXUS_617.38.
constexpr std::string_view kRetailCnf = "BOOT = cdrom:\\QXUS_617.38;1\r\nTCB = 4\r\nEVENT = 10\r\n";

// No rows are passed here, and the executable is synthetic, so the match has to come from the
// volume id and boot path. The hyphen in the expected serial shows that it comes from the build
// row, as the disc's volume id has none.
TEST(RetailDisc, RecognisesTheSupportedBuildByVolumeAndBootFile) {
    const test::TempDir dir;
    const auto disc = makeDisc(dir, "QXUS61738", kRetailCnf, "QXUS_617.38", bootExe());
    const RetailDiscImage opened = openRetailDisc(disc.cue);
    EXPECT_TRUE(opened.recognised);
    EXPECT_EQ(opened.build.serial, "QXUS-61738");
    EXPECT_EQ(opened.build.title, "Corvane");
    EXPECT_EQ(opened.bootPath, "QXUS_617.38");
    EXPECT_EQ(opened.cuePath, disc.cue);
    EXPECT_EQ(opened.bootExecutable, bootExe());
    EXPECT_EQ(opened.bootSha256, core::sha256(bootExe()));
    EXPECT_EQ(opened.executable.initialPc, 0x80010000u);
    EXPECT_EQ(opened.image.volumeId(), "QXUS61738");
}

// Each case departs from the supported disc in one respect and must still open without an error.
// The suffix case rules out a prefix match on the volume id. The last case renames the file in
// both SYSTEM.CNF and the disc, so that it stays bootable.
TEST(RetailDisc, OtherBuildsOpenUnrecognised) {
    const struct {
        const char* name;
        std::string volumeId;
        std::string_view systemCnf;
        std::string bootName;
    } cases[] = {
        {"other volume", "QXUS61739", kRetailCnf, "QXUS_617.38"},
        {"volume with a suffix", "QXUS61738X", kRetailCnf, "QXUS_617.38"},
        {"other boot file", "QXUS61738", "BOOT = cdrom:\\MAIN.EXE;1\r\n", "MAIN.EXE"},
    };
    for (const auto& c : cases) {
        // Declared before the opened disc, so the folder is removed only after that object is
        // destroyed.
        const test::TempDir dir;
        const RetailDiscImage opened =
            openRetailDisc(makeDisc(dir, c.volumeId, c.systemCnf, c.bootName, bootExe()).cue);
        EXPECT_FALSE(opened.recognised) << c.name;
        EXPECT_TRUE(opened.build.serial.empty()) << c.name;
        EXPECT_FALSE(opened.build.bootSha256) << c.name;
    }
}

TEST(RetailDisc, ADigestRowMatchesOnlyTheExactExecutableUnderItsVolume) {
    // Unlike the match above, this row also carries a digest, so volume and boot name alone are
    // not enough.
    const SupportedDiscBuild row{.serial = "TEST-00001",
                                 .volumeId = "TESTVOL",
                                 .bootExecutable = "MAIN.EXE",
                                 .bootSha256 = core::sha256(bootExe(0x11))};
    const std::array rows{row};
    const struct {
        const char* name;
        std::string volumeId;
        std::vector<std::uint8_t> boot;
        bool recognised;
    } cases[] = {
        {"exact executable", "TESTVOL", bootExe(0x11), true},
        {"one byte changed", "TESTVOL",
         [] {
             auto boot = bootExe(0x11);
             // Flipping one bit changes the byte whatever it held and keeps the file size, which
             // leaves the digest as the only difference from the row.
             boot.back() ^= 1;
             return boot;
         }(),
         false},
        {"wrong volume", "TESTVOX", bootExe(0x11), false},
    };
    for (const auto& c : cases) {
        const test::TempDir dir;
        const auto disc = makeDisc(dir, c.volumeId, "BOOT=cdrom:MAIN.EXE;1", "MAIN.EXE", c.boot);
        const RetailDiscImage opened = openRetailDisc(disc.cue, rows);
        EXPECT_EQ(opened.recognised, c.recognised) << c.name;
        EXPECT_EQ(opened.build.serial, c.recognised ? "TEST-00001" : "") << c.name;
    }
}

// The cases follow the order of opening: find SYSTEM.CNF, parse it, find the boot file, parse
// that. Each disc is sound up to the step it is meant to fail, so the expected message identifies
// that step.
TEST(RetailDisc, UnreadableDiscsFail) {
    const struct {
        const char* name;
        std::vector<DiscFile> files;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {"no SYSTEM.CNF",
         {{"QXUS_617.38", bootExe()}},
         ErrorKind::NotFound,
         "File not found in disc image: SYSTEM.CNF"},
        {"SYSTEM.CNF is a folder",
         {{"SYSTEM.CNF/X", textBytes("x")}},
         ErrorKind::InvalidArgument,
         "SYSTEM.CNF is a directory"},
        {"no BOOT line",
         {{"SYSTEM.CNF", textBytes("TCB = 4\r\n")}},
         ErrorKind::InvalidData,
         "SYSTEM.CNF has no BOOT path"},
        {"boot file missing",
         {{"SYSTEM.CNF", textBytes(kRetailCnf)}},
         ErrorKind::NotFound,
         "File not found in disc image: QXUS_617.38"},
        {"boot file is a folder",
         {{"SYSTEM.CNF", textBytes(kRetailCnf)}, {"QXUS_617.38/A", textBytes("a")}},
         ErrorKind::InvalidArgument,
         "QXUS_617.38 is a directory"},
        {"boot file is no PS-X EXE",
         {{"SYSTEM.CNF", textBytes(kRetailCnf)}, {"QXUS_617.38", textBytes("MZ not an exe")}},
         ErrorKind::InvalidData,
         "Invalid PS-X EXE signature"},
    };
    for (const auto& c : cases) {
        const test::TempDir dir;
        // Built directly, since makeDisc would always add a SYSTEM.CNF file. The volume id is the
        // supported one, so a matching volume does not excuse an unreadable boot file.
        const auto disc = buildDiscImage(dir.path(), c.files, {.volumeId = "QXUS61738"});
        EXPECT_TRUE(throwsError([&] { openRetailDisc(disc.cue); }, c.kind, c.message)) << c.name;
    }
}

} // namespace
} // namespace cx::game
