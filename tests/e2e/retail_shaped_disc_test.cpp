/*
 * Checks the retail-shaped disc in stages: opening its image, building mission packages from its
 * archives, then booting a VM over its executable and stepping guest frames. The package tests
 * compare archive contents, briefing texts and movie extents with the writers that made them. The
 * VM tests start from BootedMission, which binds the host and CD calls before it boots, and then
 * read guest memory through the small helpers, at addresses taken from the profiles or from the
 * guest program's own report. Missions 0, 1 and 2 give three endings: completion after the shot,
 * an early completion and a break.
 */
#include "core/byte_reader.h"
#include "disc/retail_disc.h"
#include "game/mission/mission_package.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "retail_mission_fixture.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/expect_error.h"

#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace cx::game {
namespace {

using core::ErrorKind;
using test::retailMissionProgram;
using test::retailMissionReport;
using test::sharedRetailShapedDisc;

// The sectors of the retail-shaped disc's movie of that path, as the STR writer makes it.
std::uint32_t movieSectors(const std::string& path) {
    for (const test::RetailShapedMovie& movie : test::retailShapedMovies()) {
        if (movie.path == path) {
            // The movie is written afresh from its spec and measured in raw sectors of 2,352
            // bytes, the unit of the extents it is compared with: 23,520 bytes would count as 10.
            return static_cast<std::uint32_t>(test::writeStrMovie(movie.spec).size() / 2352);
        }
    }
    // A fatal assertion returns without a value, which a function with a result can't do. This one
    // marks the test failed and lets the caller go on with 0.
    ADD_FAILURE() << "the retail-shaped disc has no " << path;
    return 0;
}

// Reads a 32-bit word of guest memory. A failed read doesn't stop the test: it is recorded with
// its address in hex, and the caller carries on with the local value.
std::uint32_t word(LegacyGameplayVm& vm, std::uint32_t address) {
    std::uint32_t value = 0;
    EXPECT_TRUE(vm.cpu.readWord(address, value)) << std::hex << address;
    return value;
}

std::uint8_t byte(LegacyGameplayVm& vm, std::uint32_t address) {
    std::uint8_t value = 0;
    EXPECT_TRUE(vm.cpu.readByte(address, value)) << std::hex << address;
    return value;
}

// Turns an offsetof within RetailMissionReport into the guest address of that field. The read is
// four bytes wide, so it suits 32-bit fields only.
std::uint32_t reportWord(LegacyGameplayVm& vm, std::size_t fieldOffset) {
    return word(vm, retailMissionReport(fieldOffset));
}

TEST(RetailShapedDisc, IsRecognisedAsTheSupportedBuildByVolumeAndBootFile) {
    const RetailDiscImage disc = openRetailDisc(sharedRetailShapedDisc().cue);
    EXPECT_TRUE(disc.recognised);
    // The same code appears in three spellings: the boot path has an underscore and a dot, the
    // volume id no separator, and the build's serial a hyphen.
    EXPECT_EQ(disc.bootPath, "QXUS_617.38");
    EXPECT_EQ(disc.image.volumeId(), "QXUS61738");
    EXPECT_EQ(disc.build.serial, "QXUS-61738");
    EXPECT_EQ(disc.bootExecutable, retailMissionProgram());
}

TEST(RetailShapedDisc, BuildsTheFirstMissionPackage) {
    RetailDiscImage disc = openRetailDisc(sharedRetailShapedDisc().cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    EXPECT_EQ(package.mission.level, "SUBWAY");
    EXPECT_TRUE(package.briefingRead);
    ASSERT_NE(package.missionImage, nullptr);
    // Pages 00 to 31 are 32 files, so two banks give 64 and the single ZCLUT.BIN makes 65.
    EXPECT_EQ(package.textureBankEntryCount, 65u); // TP00.BIN..TP31.BIN of both banks and ZCLUT.BIN
    EXPECT_EQ(package.startOfLevelMovie.path, "SOL/SUBWAY.STR");
    EXPECT_EQ(package.startOfLevelMovie.extent.sectorCount, movieSectors("SOL/SUBWAY.STR"));
    EXPECT_EQ(package.endOfLevelMovie.extent.sectorCount, movieSectors("EOL/SUBWAY.STR"));
}

TEST(RetailShapedDisc, BuildsTheLaterMissionPackagesFromTheirOwnLevelsAndBriefingRecords) {
    struct Case {
        std::uint64_t mission;
        std::string level;
        std::string title;
        // The first little-endian word expected in the level's layout file, which shows whose
        // archive was read.
        std::uint32_t mark;
    };
    const Case cases[] = {
        {1, "SUBWAY2", "Subway 2", RETAIL_MISSION_SHORT_LEVEL_MARK},
        {2, "SUBWAY3", "Subway 3", RETAIL_MISSION_FAULTING_LEVEL_MARK},
    };
    RetailDiscImage disc = openRetailDisc(sharedRetailShapedDisc().cue);
    const MissionPackage first = buildMissionPackage(disc, 0);
    // Mission 0's layout file must begin with neither mark. Otherwise finding a mark in a later
    // package wouldn't show that it came from that mission's own archive.
    EXPECT_NE(core::loadLe32(first.levelArchive.find("SUBWAY.DAT").data()), RETAIL_MISSION_SHORT_LEVEL_MARK);
    EXPECT_NE(core::loadLe32(first.levelArchive.find("SUBWAY.DAT").data()),
              RETAIL_MISSION_FAULTING_LEVEL_MARK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const MissionPackage package = buildMissionPackage(disc, c.mission);
        EXPECT_EQ(package.mission.level, c.level);
        EXPECT_EQ(package.missionImage->storage().archiveName, "FOG/" + c.level + ".FOG");
        // The overlay's record, under the catalogue's title.
        const test::BriefingTexts texts =
            test::laterMissionBriefingTexts(static_cast<std::uint32_t>(c.mission));
        EXPECT_TRUE(package.briefingRead);
        EXPECT_EQ(package.briefing.title, c.title);
        EXPECT_EQ(package.briefing.timestamp, texts.timestamp);
        EXPECT_EQ(package.briefing.lineBefore, texts.lineBefore);
        EXPECT_EQ(package.briefing.lineTwoBefore, texts.lineTwoBefore);
        EXPECT_EQ(package.briefing.location, texts.location);
        // The later missions have an end-of-level movie but none at the start, which the package
        // shows as an empty path.
        EXPECT_EQ(package.startOfLevelMovie.path, "");
        EXPECT_EQ(package.endOfLevelMovie.path, "EOL/" + c.level + ".STR");
        EXPECT_EQ(package.endOfLevelMovie.extent.sectorCount, movieSectors(package.endOfLevelMovie.path));
        // Mission 0's level under the new names: the same objects and rooms, a layout file of its own.
        EXPECT_EQ(package.objects, first.objects);
        // The layout compares equal to mission 0's even though the raw layout file, checked next,
        // begins with a different word.
        EXPECT_EQ(package.layout, first.layout);
        const std::span<const std::uint8_t> layout = package.levelArchive.find(c.level + ".DAT");
        // Loading the mark reads four bytes, so a shorter file must end the test before that.
        ASSERT_GE(layout.size(), 4u);
        EXPECT_EQ(core::loadLe32(layout.data()), c.mark);
        // Mission 0's file name must be gone from this archive: the level's file was renamed, not
        // added beside the old one.
        EXPECT_EQ(test::thrownError([&] { package.levelArchive.find("SUBWAY.DAT"); }),
                  (test::ThrownError{ErrorKind::NotFound, "File not found in FOG: SUBWAY.DAT"}));
    }
}

TEST(RetailShapedDisc, FailsThePackageBuildWhenCutShortOrCookedToMode1) {
    // Declared before the disc images so that it is destroyed after them, and the folder outlives
    // the files opened in it. The two discs take different base names because they share it.
    const test::TempDir folder;
    const test::DiscImagePaths mode1 = test::buildRetailShapedDisc(folder.path(), retailMissionProgram(),
                                                                   test::DiscTrackMode::Mode1_2048, "mode1");
    // Opening the MODE1 image is expected to work; the refusal comes from the package build, which
    // names the track's mode.
    RetailDiscImage cooked = openRetailDisc(mode1.cue);
    EXPECT_EQ(test::thrownError([&] { buildMissionPackage(cooked, 0); }),
              (test::ThrownError{ErrorKind::Unsupported,
                                 "Mission disc image is not a MODE2/2352 data track: MODE1/2048"}));

    // Cut inside the level archive after the disc was opened (the boot file may lie beyond the archive): its
    // directory record still names the whole extent.
    const test::DiscImagePaths cut = test::buildRetailShapedDisc(folder.path(), retailMissionProgram(),
                                                                 test::DiscTrackMode::Mode2_2352, "cut");
    // Opened while the image is still whole, so that the cut shows up in reading the archive and
    // not in opening the disc.
    RetailDiscImage shortDisc = openRetailDisc(cut.cue);
    const std::uint32_t fogLba = shortDisc.image.findEntry("FOG/SUBWAY.FOG").lba;
    // Keeps the pregap, which is stored in the bin, and every sector up to the archive's first.
    // With the archive at LBA 100 the file keeps LBA 100 as its last sector, and the error has to
    // name 101. The 64-bit factor keeps the byte count from wrapping at 32 bits.
    std::filesystem::resize_file(cut.bin, (test::DefaultPregapSectors + fogLba + 1) * std::uint64_t{2352});
    const std::optional<test::ThrownError> thrown =
        test::thrownError([&] { buildMissionPackage(shortDisc, 0); });
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->message, "Unexpected end of track while reading LBA " + std::to_string(fogLba + 1));
}

// The VM as the bridge sets it up: over the disc's executable, every retail host call bound, the mission's
// CD.
struct BootedMission {
    explicit BootedMission(std::int32_t mission = 0)
        : disc(openRetailDisc(sharedRetailShapedDisc().cue))
        , package(buildMissionPackage(disc, static_cast<std::uint64_t>(mission)))
        , vm(std::make_unique<LegacyGameplayVm>(disc.executable, 1, 1)) {
        // Both bindings come before the boot, because the boot already runs guest code that loads
        // the level through the CD routines.
        vm->bindRetailHostCalls();
        vm->bindCorvaneUsaV11VirtualCdCalls(LegacyVirtualCd::create(*package.missionImage));
        boot = vm->bootToMission(mission, mission == 0, LegacyBootProfile{}, LegacyFrameRoutines{},
                                 LegacyBootCallProfile{});
    }
    // The order of these members matters. They are initialised as declared, whatever the
    // initialiser list says: the package is built from the disc, and the VM from the disc's
    // executable. They are destroyed in reverse, so the VM goes before the package whose image its
    // CD was created from.
    RetailDiscImage disc;
    MissionPackage package;
    std::unique_ptr<LegacyGameplayVm> vm;
    // The constructor doesn't judge this result, so a test has to check for stage 14 itself before
    // it relies on the VM.
    LegacyBootResult boot;
};

// Each mission loads the layout file of its own level archive.
TEST(RetailShapedDisc, BootsToStageFourteenLoadingItsLevelThroughTheCdRoutines) {
    const std::pair<std::int32_t, std::string_view> cases[] = {
        {0, "SUBWAY.DAT"}, {1, "SUBWAY2.DAT"}, {2, "SUBWAY3.DAT"}};
    for (const auto& [mission, layoutName] : cases) {
        SCOPED_TRACE(mission);
        // A new disc, package and VM for each mission, so no guest state carries over from the one
        // before.
        BootedMission m(mission);
        EXPECT_EQ(m.boot.stage, 14);
        EXPECT_FALSE(m.boot.accessFailed);
        EXPECT_TRUE(m.boot.lastCall.returnedToHost());
        EXPECT_EQ(reportWord(*m.vm, offsetof(RetailMissionReport, mission)),
                  static_cast<std::uint32_t>(mission));
        const std::span<const std::uint8_t> layout = m.package.levelArchive.find(layoutName);
        ASSERT_GE(layout.size(), 4u);
        // The guest's own report of the load: the size shows that the whole file arrived, and the
        // first word that it was the right one, since mission 0's differs from the marks of the
        // other two.
        EXPECT_EQ(reportWord(*m.vm, offsetof(RetailMissionReport, levelBytes)), layout.size());
        EXPECT_EQ(reportWord(*m.vm, offsetof(RetailMissionReport, levelFirstWord)),
                  core::loadLe32(layout.data()));
    }
}

TEST(RetailShapedDisc, GuestFramesMoveThePlayerAndEnemyFireDrawAndCompleteTheMissionOnTheirFrames) {
    BootedMission m;
    ASSERT_EQ(m.boot.stage, 14);
    const LegacyGuestFrameProfile profile;
    // The player's actor record names its position record at +12; the enemy's object names its actor at +52.
    const std::uint32_t player = word(*m.vm, profile.playerActor);
    // A pointer, not a coordinate: the position record's first word is x. The pointers are read
    // once here, and the loop follows them to the x of each frame.
    const std::uint32_t playerPosition = word(*m.vm, player + 12);
    const LegacyNativeMissionBridgeProfile tables;
    // The profile gives the address of a pointer to the table, so the base is read from guest
    // memory first. The enemy's record then lies its index times the record size beyond it.
    const std::uint32_t objects = word(*m.vm, tables.objectTable);
    const std::uint32_t enemy = word(*m.vm, objects + kLegacyObjectRecordSize * RETAIL_MISSION_ENEMY_OBJECT +
                                                kLegacyObjectActorOffset);
    const std::uint32_t enemyPosition = word(*m.vm, enemy + 12);
    constexpr std::uint32_t kFrames =
        RETAIL_MISSION_OUTCOME_FRAME; // the complete sequence starts after these
    for (std::uint32_t frame = 1; frame <= kFrames; ++frame) {
        const LegacyGuestFrameResult result = m.vm->runGuestFrame(profile, LegacyFrameRoutines{});
        ASSERT_TRUE(result.succeeded()) << "frame " << frame << " " << result.failedStage;
        ASSERT_TRUE(result.rendererCalled);
        // Complete means that A, B and E are all nonzero while D is still zero.
        const bool complete = byte(*m.vm, tables.statusByteA) && byte(*m.vm, tables.statusByteB) &&
                              byte(*m.vm, tables.statusByteE) && !byte(*m.vm, tables.statusByteD);
        // The loop ends on the outcome frame, so this expects false on each pass but the last.
        // Completion that comes early fails as surely as completion that never comes.
        EXPECT_EQ(complete, frame >= RETAIL_MISSION_OUTCOME_FRAME) << "frame " << frame;
        // The hooks observed the shot at the fire site and the text at the draw routine's prologue, each
        // once.
        EXPECT_EQ(m.vm->weaponEvents.size(), frame >= RETAIL_MISSION_SHOT_FRAME ? 1u : 0u)
            << "frame " << frame;
        // Captured texts pile up from frame to frame, as the weapon events do, so the count has to
        // stay at 1 after the text's frame. A second capture on a later frame would show as 2.
        EXPECT_EQ(m.vm->capturedTexts.size(), frame >= RETAIL_MISSION_TEXT_FRAME ? 1u : 0u)
            << "frame " << frame;
        // Exactly one step per frame: after frame 3 the player must stand three steps from the
        // start. The word is read as signed because a coordinate may be negative.
        EXPECT_EQ(static_cast<std::int32_t>(word(*m.vm, playerPosition)),
                  RETAIL_MISSION_PLAYER_START_X +
                      static_cast<std::int32_t>(frame) * RETAIL_MISSION_PLAYER_STEP);
        EXPECT_EQ(static_cast<std::int32_t>(word(*m.vm, enemyPosition)),
                  RETAIL_MISSION_ENEMY_START_X +
                      static_cast<std::int32_t>(frame) * RETAIL_MISSION_ENEMY_STEP);
    }
    // The count is asserted again, fatally this time, because the checks inside the loop let the
    // test go on and element 0 is read next.
    ASSERT_EQ(m.vm->weaponEvents.size(), 1u);
    EXPECT_EQ(m.vm->weaponEvents[0].kind, 0);
    EXPECT_EQ(m.vm->weaponEvents[0].weaponSlot, RETAIL_MISSION_WEAPON);
    EXPECT_EQ(m.vm->weaponEvents[0].shooterIndex, 0);
    ASSERT_EQ(m.vm->capturedTexts.size(), 1u);
    EXPECT_EQ(m.vm->capturedTexts[0].text, RETAIL_MISSION_TEXT);
    EXPECT_EQ(m.vm->capturedTexts[0].value, std::uint32_t{RETAIL_MISSION_TEXT_VALUE});
    EXPECT_EQ(m.vm->capturedTexts[0].kind, 0);
    // Three separate counters have to agree with the frames run: the report's gameplay and
    // renderer counts and the guest's own frame counter. A frame that skipped or repeated one of
    // the routines would set them apart.
    EXPECT_EQ(reportWord(*m.vm, offsetof(RetailMissionReport, gameplayFrames)), kFrames);
    EXPECT_EQ(reportWord(*m.vm, offsetof(RetailMissionReport, rendererFrames)), kFrames);
    EXPECT_EQ(word(*m.vm, profile.frameCounter), kFrames);

    // The next frame starts the complete sequence: a transition, with no renderer call.
    const LegacyGuestFrameResult last = m.vm->runGuestFrame(profile, LegacyFrameRoutines{});
    EXPECT_TRUE(last.succeeded());
    EXPECT_TRUE(last.transitionDone);
    // State 3 is the complete sequence; the frames before the transition leave the state at 0, as
    // the next test checks.
    EXPECT_EQ(last.stateAfter, 3u);
}

// Mission 1 plays the same frames but is complete long before the shot, and starts its complete sequence on
// the frame after.
TEST(RetailShapedDisc, TheSecondMissionCompletesOnItsShortFramesWithoutTheShot) {
    // Without this order the check for no weapon events at the end would fail for a mission that
    // behaves correctly.
    static_assert(RETAIL_MISSION_SHORT_COMPLETE_FRAME < RETAIL_MISSION_SHOT_FRAME,
                  "complete before the shot");
    BootedMission m(1);
    ASSERT_EQ(m.boot.stage, 14);
    const LegacyGuestFrameProfile profile;
    const LegacyNativeMissionBridgeProfile tables;
    for (std::uint32_t frame = 1; frame <= RETAIL_MISSION_SHORT_OUTCOME_FRAME; ++frame) {
        const LegacyGuestFrameResult result = m.vm->runGuestFrame(profile, LegacyFrameRoutines{});
        ASSERT_TRUE(result.succeeded()) << "frame " << frame << " " << result.failedStage;
        // Holds on the outcome frame too: the status bytes turn complete there, but the state
        // changes only with the frame that follows the loop.
        EXPECT_EQ(result.stateAfter, 0u) << "frame " << frame;
        const bool complete = byte(*m.vm, tables.statusByteA) && byte(*m.vm, tables.statusByteB) &&
                              byte(*m.vm, tables.statusByteE) && !byte(*m.vm, tables.statusByteD);
        EXPECT_EQ(complete, frame >= RETAIL_MISSION_SHORT_OUTCOME_FRAME) << "frame " << frame;
    }
    const LegacyGuestFrameResult last = m.vm->runGuestFrame(profile, LegacyFrameRoutines{});
    EXPECT_TRUE(last.succeeded());
    EXPECT_TRUE(last.transitionDone);
    EXPECT_EQ(last.stateAfter, 3u);
    EXPECT_EQ(reportWord(*m.vm, offsetof(RetailMissionReport, gameplayFrames)),
              std::uint32_t{RETAIL_MISSION_SHORT_COMPLETE_FRAME});
    // Both lists gather over the whole run, so empty ones here mean that neither hook recorded
    // anything on any frame, the transition included.
    EXPECT_TRUE(m.vm->weaponEvents.empty());
    EXPECT_TRUE(m.vm->capturedTexts.empty());
}

// Mission 2 stops on a break instruction on its fault frame: the frame fails there.
TEST(RetailShapedDisc, TheThirdMissionStopsOnABreakOnItsFaultFrame) {
    BootedMission m(2);
    ASSERT_EQ(m.boot.stage, 14);
    // Stops one short of the fault frame, so that the call after the loop is the fault frame
    // itself: with a fault on frame 5, four frames must succeed here and the fifth must fail.
    for (std::uint32_t frame = 1; frame < RETAIL_MISSION_FAULT_FRAME; ++frame) {
        ASSERT_TRUE(m.vm->runGuestFrame(LegacyGuestFrameProfile{}, LegacyFrameRoutines{}).succeeded())
            << "frame " << frame;
    }
    const LegacyGuestFrameResult fault =
        m.vm->runGuestFrame(LegacyGuestFrameProfile{}, LegacyFrameRoutines{});
    EXPECT_FALSE(fault.succeeded());
    // The failing frame is counted as well, so the guest had entered its gameplay routine and
    // raised the count before it reached the break.
    EXPECT_EQ(reportWord(*m.vm, offsetof(RetailMissionReport, gameplayFrames)),
              std::uint32_t{RETAIL_MISSION_FAULT_FRAME});
}

} // namespace
} // namespace cx::game
