/*
 * Builds small mission discs, opens them and checks what makeLegacyMissionImage gathers into its
 * storage, or the error it throws. openMission supplies both inputs for the two tests: the opened
 * disc and the level archive parsed from a file on it. The first test compares the storage with
 * what the disc and archive return when asked directly. The second damages a new copy of the disc
 * content for each case, builds it, opens it and expects the image to be refused.
 */
#include "disc/fog_archive.h"
#include "disc/retail_disc.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "support/disc/mission_disc_builder.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using core::ErrorKind;

struct OpenedMission {
    RetailDiscImage disc;
    FogArchive level;
};

OpenedMission openMission(const test::DiscImagePaths& paths) {
    RetailDiscImage disc = openRetailDisc(paths.cue);
    FogArchive level = parseFogArchive(disc.image.readFile("FOG/SUBWAY.FOG"));
    // Both locals are named, so without the moves the braces would copy the disc and the archive.
    return {std::move(disc), std::move(level)};
}

TEST(LegacyMissionImage, HoldsTheExecutableTheXaExtentTheRootFilesAndTheLevelMembers) {
    OpenedMission mission = openMission(test::sharedSubwayMissionDisc());
    const LegacyMissionImage image = makeLegacyMissionImage(mission.disc, mission.level, "FOG/SUBWAY.FOG");
    const LegacyMissionImage::Storage& storage = image.storage();

    EXPECT_EQ(storage.executable.bytes, mission.disc.executable.bytes);
    EXPECT_EQ(storage.executable.initialPc, mission.disc.executable.initialPc);
    EXPECT_EQ(storage.cuePath, test::sharedSubwayMissionDisc().cue);
    EXPECT_EQ(storage.archiveName, "FOG/SUBWAY.FOG");

    const Iso9660Entry xa = mission.disc.image.findEntry("XA/INGAME.XA");
    EXPECT_EQ(storage.xaLba, xa.lba);
    EXPECT_EQ(storage.xaSectorCount, 6u);
    // The byte size counts 2048 bytes per sector, so six sectors give 12288.
    EXPECT_EQ(storage.xaByteSize, 6u * 2048);

    // BIN then COMMON, each in directory order, with the bytes the file system gives.
    const std::vector<std::string> expectedPaths{
        "BIN/EMPTY.DAT",       "BIN/LVL.DAT",      "BIN/PLAYER.DAT",   "BIN/SUBWAY.OVL",
        "COMMON/INTRFACE.HOG", "COMMON/PCHAN.HOG", "COMMON/SOUND.DAT", "COMMON/SPFX.HOG"};
    std::vector<std::string> paths;
    for (const LegacyMissionImage::RootFile& file : storage.rootFiles) {
        paths.push_back(file.path);
        EXPECT_EQ(file.bytes, mission.disc.image.readFile(file.path)) << file.path;
    }
    // Comparing whole lists catches a missing, extra or misplaced file, which the byte check
    // inside the loop would miss.
    EXPECT_EQ(paths, expectedPaths);

    // This must stop the test on a mismatch, because the loop indexes the level's entries by the
    // storage's count.
    ASSERT_EQ(storage.archiveFiles.size(), mission.level.entries.size());
    for (std::size_t i = 0; i < storage.archiveFiles.size(); ++i) {
        const FogEntry& entry = mission.level.entries[i];
        const std::span<const std::uint8_t> member = mission.level.find(entry.name);
        EXPECT_EQ(storage.archiveFiles[i].name, entry.name);
        // The stored LBA is the entry's own start sector, with no archive base added.
        EXPECT_EQ(storage.archiveFiles[i].lba, entry.startSector);
        EXPECT_EQ(storage.archiveFiles[i].bytes, std::vector<std::uint8_t>(member.begin(), member.end()));
    }

    const LegacyMissionImage copy = image; // copies share the one storage
    EXPECT_EQ(&copy.storage(), &storage);
}

TEST(LegacyMissionImage, RefusesDiscsItCannotServe) {
    struct Case {
        const char* name;
        test::DiscTrackMode mode;
        // A plain function pointer, so the lambdas given here cannot capture anything.
        void (*change)(test::MissionDiscContent&);
        ErrorKind kind;
        std::string message;
    };
    const auto keep = [](test::MissionDiscContent&) {};
    const Case cases[] = {
        {"MODE1/2048", test::DiscTrackMode::Mode1_2048, keep, ErrorKind::Unsupported,
         "Mission disc image is not a MODE2/2352 data track: MODE1/2048"},
        {"MODE1/2352", test::DiscTrackMode::Mode1_2352, keep, ErrorKind::Unsupported,
         "Mission disc image is not a MODE2/2352 data track: MODE1/2352"},
        {"empty XA", test::DiscTrackMode::Mode2_2352, [](test::MissionDiscContent& c) { c.xaSectors = 0; },
         ErrorKind::InvalidData, "Mission XA extent is invalid: XA/INGAME.XA"},
        {"no COMMON", test::DiscTrackMode::Mode2_2352,
         [](test::MissionDiscContent& c) {
             for (const char* path :
                  {"COMMON/SPFX.HOG", "COMMON/INTRFACE.HOG", "COMMON/PCHAN.HOG", "COMMON/SOUND.DAT"}) {
                 // All four files go, and the expected error names the directory, not one of them.
                 c.removeFile(path);
             }
         },
         ErrorKind::NotFound, "File not found in disc image: COMMON"},
        // The directories declare more than the virtual disc holds below the archive base: refused before
        // anything is read or allocated.
        {"one huge file", test::DiscTrackMode::Mode2_2352,
         [](test::MissionDiscContent& c) {
             // 0xFFFFF000 bytes are 0x1FFFFE sectors, far above the archive base at 0x50000.
             c.declaredSizes = {{"PLAYER.DAT", 0xFFFFF000}};
         },
         ErrorKind::InvalidData, "Legacy virtual CD root file is too large: BIN/PLAYER.DAT"},
        {"files that add up", test::DiscTrackMode::Mode2_2352,
         [](test::MissionDiscContent& c) {
             // Each file alone would fit, but together they take all 0x50000 sectors. The error
             // names SOUND.DAT because COMMON comes after BIN.
             c.declaredSizes = {{"LVL.DAT", 0x28000 * 2048}, {"SOUND.DAT", 0x28000 * 2048}};
         },
         ErrorKind::InvalidData, "Legacy virtual CD root file is too large: COMMON/SOUND.DAT"},
        // They would end at the archive base from LBA 150, but a 1 MB file puts the XA extent among them, so
        // they are packed past it and the declared one no longer fits.
        {"files that fit only before the XA extent", test::DiscTrackMode::Mode2_2352,
         [](test::MissionDiscContent& c) {
             c.files.push_back({"BIN/BIG.DAT", test::patternedBytes(1u << 20, 11)});
             std::uint32_t others = 0;
             for (const test::DiscFile& file : c.files) {
                 const bool root = file.path.starts_with("BIN/") || file.path.starts_with("COMMON/");
                 if (root && file.path != "BIN/LVL.DAT") {
                     // Rounds up to whole sectors: 2049 bytes count as two, an empty file as none.
                     // BIG.DAT, added above, contributes 512.
                     others += static_cast<std::uint32_t>((file.bytes.size() + 2047) / 2048);
                 }
             }
             // LVL.DAT gets exactly the sectors left over, so 150 + others + its own share is
             // 0x50000. The product stays below 32 bits.
             c.declaredSizes = {{"LVL.DAT", (0x50000 - 150 - others) * 2048}};
         },
         ErrorKind::InvalidData, "Legacy virtual CD root file is too large: BIN/LVL.DAT"},
    };
    for (const Case& c : cases) {
        // Declared before the mission, so the directory is removed after the opened disc is
        // destroyed.
        test::TempDir dir;
        test::MissionDiscContent content = test::subwayMissionDisc();
        c.change(content);
        // Opening happens outside throwsError, so every case, even the MODE1 ones, must open and
        // parse normally. An error here fails the test and is not taken for the refusal.
        OpenedMission mission = openMission(test::buildMissionDisc(dir.path(), content, c.mode));
        EXPECT_TRUE(
            test::throwsError([&] { makeLegacyMissionImage(mission.disc, mission.level, "FOG/SUBWAY.FOG"); },
                              c.kind, c.message))
            << c.name;
    }
}

} // namespace
} // namespace cx::game
