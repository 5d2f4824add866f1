// The attract demo's set-up: the recording's shape, its file on a disc made by xorriso, and its installation
// into the guest of a real session over the stub mission.
#include "app/title/attract_demo.h"
#include "disc/retail_disc.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/disc/disc_image_builder.h"
#include "support/disc/psx_exe_image.h"
#include "support/expect_error.h"
#include "support/session/synthetic_mission.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using game::GameplaySession;

// A recording of count records: each record's bytes count up from its index, the last two bytes are the end
// mark.
std::vector<std::uint8_t> recording(std::size_t records) {
    // A record is 6 bytes, so recording(300) is 1800 bytes long.
    std::vector<std::uint8_t> bytes(records * kAttractDemoRecordSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low byte: index 36 gives 253, index 37 gives 260, stored as 4.
        // Neighbouring bytes differ, so this pattern cannot form an FF FF pair before the end mark
        // is written.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // With zero records the vector is empty, and size() - 2 would wrap to a huge index.
    if (bytes.size() >= 2) {
        bytes[bytes.size() - 2] = 0xFF;
        bytes[bytes.size() - 1] = 0xFF;
    }
    return bytes;
}

// Builds a buffer of any size that still ends in FF FF, so that a refusal of 8 or 4096 bytes comes
// from the length and not from a missing mark: 8 is one record plus 2 bytes, 4096 is 682 records
// plus 4.
std::vector<std::uint8_t> withSize(std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0x11);
    if (size >= 2) {
        bytes[size - 2] = 0xFF;
        bytes[size - 1] = 0xFF;
    }
    return bytes;
}

TEST(AttractDemo, MissionsAlternateAndTheFileSitsBesideTheLevel) {
    EXPECT_EQ(attractDemoMission(0), 3u);
    EXPECT_EQ(attractDemoMission(1), 18u);
    EXPECT_EQ(attractDemoMission(0xFF), 18u);
    EXPECT_EQ(attractDemoPath("SUBWAY"), "COMMON/SUBWAY.DEM");
    // An empty level name is not refused here; it still gives a path.
    EXPECT_EQ(attractDemoPath(""), "COMMON/.DEM");
}

TEST(AttractDemo, ShapeIsWholeRecordsUpTo4096BytesEndingInTheMark) {
    // Two records are 12 bytes, a good length. Each copy spoils one byte of the mark, index 11
    // here and index 10 below, so a check that looked at a single byte would let one of them
    // through.
    std::vector<std::uint8_t> unmarked = recording(2);
    unmarked.back() = 0xFE;
    std::vector<std::uint8_t> halfMarked = recording(2);
    halfMarked[halfMarked.size() - 2] = 0x00;
    // The limit falls between whole records: 682 * 6 = 4092 fits in 4096, while 683 * 6 = 4098
    // does not.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool valid;
    } cases[] = {
        {"one record", recording(1), true},
        {"682 records, 4092 bytes", recording(682), true},
        {"683 records, 4098 bytes", recording(683), false},
        {"empty", {}, false},
        {"8 bytes", withSize(8), false},
        {"4096 bytes", withSize(4096), false},
        {"last byte not FF", unmarked, false},
        {"second last byte not FF", halfMarked, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attractDemoShapeValid(c.bytes), c.valid) << c.name;
    }
}

TEST(AttractDemo, ReadsTheLevelsRecordingFromTheDisc) {
    const test::TempDir folder;
    const std::vector<std::uint8_t> text(2048, 0);
    const std::vector<std::uint8_t> boot =
        test::makePsxExe({.initialPc = 0x80010000, .textAddress = 0x80010000, .textSize = 2048}, text);
    const std::string cnf = "BOOT = cdrom:\\QXUS_617.38;1\r\n";
    const std::vector<std::uint8_t> demo = recording(300); // crosses a sector boundary
    const test::DiscImagePaths paths =
        test::buildDiscImage(folder.path(), {{"SYSTEM.CNF", {cnf.begin(), cnf.end()}},
                                             {"QXUS_617.38", boot},
                                             {"COMMON/SUBWAY.DEM", demo},
                                             {"COMMON/FOLDER.DEM/INSIDE.BIN", recording(1)}});
    game::RetailDiscImage disc = game::openRetailDisc(paths.cue);

    EXPECT_EQ(readAttractDemo(disc, "SUBWAY"), demo);
    // FOLDER.DEM exists on this disc just as the parent of INSIDE.BIN, so the path is found but
    // names no file. That must be an error with its own words, not an empty recording.
    EXPECT_TRUE(test::throwsError([&] { readAttractDemo(disc, "FOLDER"); }, core::ErrorKind::InvalidArgument,
                                  "COMMON/FOLDER.DEM is a directory"));
    EXPECT_TRUE(test::thrownError([&] { readAttractDemo(disc, "MISSING"); }).has_value());
}

// A session of the stub mission as demo mission index 3.
class AttractDemoInstall : public ::testing::Test {
protected:
    // The package is built once for the suite, while SetUp makes a new session over it for each
    // test, so a recording installed by one test is not in the next one's session.
    static void SetUpTestSuite() {
        package_ = std::make_unique<game::MissionPackage>(test::SyntheticMission(3).package());
    }
    static void TearDownTestSuite() { package_.reset(); }

    void SetUp() override {
        session_ = std::make_unique<GameplaySession>(*package_, false);
        // A fatal failure in SetUp keeps the test body from running, so the tests can take a
        // running bridge for granted.
        ASSERT_TRUE(session_->bridge().running) << session_->bridge().faultDetail;
    }
    void TearDown() override { session_.reset(); }

    psx::R3000Cpu& cpu() { return session_->bridge().vm->cpu; }
    // Returns a copy, because the span shows the live memory: a span kept from before an install
    // would change with it and compare equal to itself.
    std::vector<std::uint8_t> ram() {
        const std::span<const std::uint8_t> bytes = cpu().ramBytes();
        return {bytes.begin(), bytes.end()};
    }
    // A failed read is recorded as a test failure and gives 0, which also fails the comparisons
    // below, as they expect nonzero words.
    std::uint32_t word(std::uint32_t address) {
        std::uint32_t value = 0;
        EXPECT_TRUE(cpu().readWord(address, value));
        return value;
    }

    inline static std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<GameplaySession> session_;
};

TEST_F(AttractDemoInstall, GoodRecordingLandsInGuestRamAndSwitchesDemoPlaybackOn) {
    ASSERT_FALSE(session_->isDemoPlaybackActive());
    // 682 records are the longest recording accepted, so the comparison below covers the largest
    // copy, 4092 bytes from 0x80145630 up to 0x8014662C.
    const std::vector<std::uint8_t> demo = recording(682);
    ASSERT_TRUE(installAttractDemo(*session_, demo));

    const std::span<const std::uint8_t> landed =
        cpu().hostSpan(0x80145630, static_cast<std::uint32_t>(demo.size()));
    // The form with both ends compares lengths too, so a shorter span fails instead of being read
    // past its end.
    EXPECT_TRUE(std::equal(landed.begin(), landed.end(), demo.begin(), demo.end()));
    // This word holds the guest address at which the recording was placed.
    EXPECT_EQ(word(0x801169C4), 0x80145630u);
    EXPECT_EQ(word(0x80115EB4), 0xFFFFFFFFu);
    std::uint8_t playback = 0;
    ASSERT_TRUE(cpu().readByte(0x80116AF0, playback));
    EXPECT_EQ(playback, 1);
    EXPECT_TRUE(session_->isDemoPlaybackActive());
}

TEST_F(AttractDemoInstall, RefusedRecordingsWriteNothing) {
    std::vector<std::uint8_t> unmarked = recording(4);
    unmarked[unmarked.size() - 2] = 0x7F;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{"4098 bytes", recording(683)}, {"8 bytes", withSize(8)}, {"no final FF FF", unmarked}};
    // One snapshot serves all the cases, since a refused install must leave the memory as it was;
    // a write in one case would show up in the later ones as well.
    const std::vector<std::uint8_t> before = ram();
    for (const auto& c : cases) {
        EXPECT_FALSE(installAttractDemo(*session_, c.bytes)) << c.name;
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not the whole
        // guest memory twice.
        EXPECT_TRUE(ram() == before) << c.name;
    }
    EXPECT_FALSE(session_->isDemoPlaybackActive());
}

TEST_F(AttractDemoInstall, BridgeThatIsNotRunningRefuses) {
    const std::vector<std::uint8_t> before = ram();
    // Each case names a flag of the bridge by member pointer and the value that must block the
    // install. One such flag is enough, as the other two keep their running state.
    const struct {
        const char* name;
        std::atomic<bool> game::LegacyNativeMissionBridge::*flag;
        bool value;
    } cases[] = {
        {"stopped", &game::LegacyNativeMissionBridge::stopped, true},
        {"ended", &game::LegacyNativeMissionBridge::ended, true},
        {"not running", &game::LegacyNativeMissionBridge::running, false},
    };
    for (const auto& c : cases) {
        game::LegacyNativeMissionBridge& bridge = session_->bridge();
        // The flag is put back before the next case, so the cases stay independent and the final
        // install finds the bridge as SetUp left it.
        const bool kept = bridge.*c.flag;
        bridge.*c.flag = c.value;
        // Ten records with the end mark have a valid shape, so the refusal can come just from the
        // changed flag.
        EXPECT_FALSE(installAttractDemo(*session_, recording(10))) << c.name;
        bridge.*c.flag = kept;
        EXPECT_TRUE(ram() == before) << c.name;
    }
    // The same recording goes in once the bridge runs again.
    EXPECT_TRUE(installAttractDemo(*session_, recording(10)));
}

} // namespace
} // namespace cx::platform
