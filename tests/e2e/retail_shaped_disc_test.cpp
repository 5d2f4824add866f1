#include "disc/retail_disc.h"
#include "game/mission/mission_package.h"
#include "game/vm/legacy_gameplay_vm.h"
#include "game/vm/legacy_virtual_cd.h"
#include "support/expect_error.h"
#include "support/retail_shaped_disc.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace cx::game {
namespace {

using core::ErrorKind;

// What the retail-shaped program keeps in its report block (retail_mission.c).
constexpr std::uint32_t kReport = 0x80180000;
constexpr std::uint32_t kReportMission = kReport + 0;
constexpr std::uint32_t kReportLevelBytes = kReport + 4;
constexpr std::uint32_t kReportLevelFirstWord = kReport + 8;
constexpr std::uint32_t kReportGameplayFrames = kReport + 20;
constexpr std::uint32_t kReportRendererFrames = kReport + 24;
constexpr std::uint32_t kReportEnemyX = kReport + 48;
constexpr std::uint32_t kShotFrame = 10;
constexpr std::uint32_t kTextFrame = 20;
constexpr std::uint32_t kMissionCompleteFrame = 60;
constexpr std::int32_t kPlayerStartX = 100;
constexpr std::int32_t kEnemyStartX = 1000;

std::vector<std::uint8_t> retailMissionProgram() {
    return test::readFile(CX_GUEST_RETAIL_MISSION);
}

// The disc built once per program, in MODE2/2352, in a folder removed at exit.
const test::DiscImagePaths& sharedRetailShapedDisc() {
    static const test::TempDir folder;
    static const test::DiscImagePaths paths = test::buildRetailShapedDisc(folder.path(), retailMissionProgram());
    return paths;
}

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

TEST(RetailShapedDisc, IsRecognisedAsTheSupportedBuildByVolumeAndBootFile) {
    const RetailDiscImage disc = openRetailDisc(sharedRetailShapedDisc().cue);
    EXPECT_TRUE(disc.recognised);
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
    EXPECT_EQ(package.textureBankEntryCount, 3u); // VRAM.HOG and VRAM1.HOG
    EXPECT_EQ(package.startOfLevelMovie.path, "SOL/SUBWAY.STR");
    EXPECT_EQ(package.startOfLevelMovie.extent.sectorCount, 3u);
}

TEST(RetailShapedDisc, FailsThePackageBuildWhenCutShortOrCookedToMode1) {
    const test::TempDir folder;
    const test::DiscImagePaths mode1 =
        test::buildRetailShapedDisc(folder.path(), retailMissionProgram(), test::DiscTrackMode::Mode1_2048, "mode1");
    RetailDiscImage cooked = openRetailDisc(mode1.cue);
    EXPECT_EQ(test::thrownError([&] { buildMissionPackage(cooked, 0); }),
              (test::ThrownError{ErrorKind::Unsupported,
                                 "Mission disc image is not a MODE2/2352 data track: MODE1/2048"}));

    // Cut inside the level archive after the disc was opened (the boot file may lie beyond the archive): its
    // directory record still names the whole extent.
    const test::DiscImagePaths cut = test::buildRetailShapedDisc(folder.path(), retailMissionProgram(),
                                                                 test::DiscTrackMode::Mode2_2352, "cut");
    RetailDiscImage shortDisc = openRetailDisc(cut.cue);
    const std::uint32_t fogLba = shortDisc.image.findEntry("FOG/SUBWAY.FOG").lba;
    std::filesystem::resize_file(cut.bin, (test::DefaultPregapSectors + fogLba + 1) * std::uint64_t{2352});
    const std::optional<test::ThrownError> thrown = test::thrownError([&] { buildMissionPackage(shortDisc, 0); });
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->message, "Unexpected end of track while reading LBA " + std::to_string(fogLba + 1));
}

// The VM as the bridge sets it up: over the disc's executable, every retail host call bound, the mission's CD.
struct BootedMission {
    BootedMission()
        : disc(openRetailDisc(sharedRetailShapedDisc().cue))
        , package(buildMissionPackage(disc, 0))
        , vm(std::make_unique<LegacyGameplayVm>(disc.executable, 1, 1)) {
        vm->bindRetailHostCalls();
        vm->bindCorvaneUsaV11VirtualCdCalls(LegacyVirtualCd::create(*package.missionImage));
        boot = vm->bootToMission(0, true, LegacyBootProfile{}, LegacyFrameRoutines{}, LegacyBootCallProfile{});
    }
    RetailDiscImage disc;
    MissionPackage package;
    std::unique_ptr<LegacyGameplayVm> vm;
    LegacyBootResult boot;
};

TEST(RetailShapedDisc, BootsToStageFourteenLoadingItsLevelThroughTheCdRoutines) {
    BootedMission m;
    EXPECT_EQ(m.boot.stage, 14);
    EXPECT_FALSE(m.boot.accessFailed);
    EXPECT_TRUE(m.boot.lastCall.returnedToHost());
    EXPECT_EQ(word(*m.vm, kReportMission), 0u);
    const std::span<const std::uint8_t> layout = m.package.levelArchive.find("SUBWAY.DAT");
    ASSERT_GE(layout.size(), 4u);
    EXPECT_EQ(word(*m.vm, kReportLevelBytes), layout.size());
    EXPECT_EQ(word(*m.vm, kReportLevelFirstWord),
              std::uint32_t{layout[0]} | layout[1] << 8 | layout[2] << 16 | std::uint32_t{layout[3]} << 24);
}

TEST(RetailShapedDisc, GuestFramesMoveThePlayerAndEnemyFireDrawAndCompleteTheMissionOnTheirFrames) {
    BootedMission m;
    ASSERT_EQ(m.boot.stage, 14);
    const LegacyGuestFrameProfile profile;
    const std::uint32_t player = word(*m.vm, profile.playerActor);
    for (std::uint32_t frame = 1; frame <= 100; ++frame) {
        const LegacyGuestFrameResult result = m.vm->runGuestFrame(profile, LegacyFrameRoutines{});
        ASSERT_TRUE(result.succeeded()) << "frame " << frame << " " << result.failedStage;
        ASSERT_TRUE(result.rendererCalled);
        const bool complete = byte(*m.vm, 0x80115cc8) && byte(*m.vm, 0x80115cc9) && byte(*m.vm, 0x80116b25) &&
                              !byte(*m.vm, 0x80116b24);
        EXPECT_EQ(complete, frame >= kMissionCompleteFrame) << "frame " << frame;
        // The hooks observed the shot at the fire site and the text at the draw routine's prologue, each once.
        EXPECT_EQ(m.vm->weaponEvents.size(), frame >= kShotFrame ? 1u : 0u) << "frame " << frame;
        EXPECT_EQ(m.vm->capturedTexts.size(), frame >= kTextFrame ? 1u : 0u) << "frame " << frame;
        if (frame == 50) {
            EXPECT_EQ(static_cast<std::int32_t>(word(*m.vm, player)), kPlayerStartX + 50 * 8);
            EXPECT_EQ(static_cast<std::int32_t>(word(*m.vm, kReportEnemyX)), kEnemyStartX + 50 * 16);
        }
    }
    ASSERT_EQ(m.vm->weaponEvents.size(), 1u);
    EXPECT_EQ(m.vm->weaponEvents[0].kind, 0);
    EXPECT_EQ(m.vm->weaponEvents[0].weaponSlot, 1);
    ASSERT_EQ(m.vm->capturedTexts.size(), 1u);
    EXPECT_EQ(m.vm->capturedTexts[0].text, "SUBWAY CLEAR AHEAD");
    EXPECT_EQ(m.vm->capturedTexts[0].value, 7u);
    EXPECT_EQ(m.vm->capturedTexts[0].kind, 0);
    EXPECT_EQ(word(*m.vm, kReportGameplayFrames), 100u);
    EXPECT_EQ(word(*m.vm, kReportRendererFrames), 100u);
    EXPECT_EQ(word(*m.vm, profile.frameCounter), 100u);
}

} // namespace
} // namespace cx::game
