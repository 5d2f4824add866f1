#include "app/loop/statistics/frame_profile.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

// The profile's sums and its two report lines, and the hottest-PC list of the VM's histogram.

namespace cx::platform {
namespace {

TEST(VmProfileTop, ListsTheHottestPcsFirstWithTheirShareOfAllSamples) {
    auto histogram = std::make_unique<game::GuestPcHistogram>();
    EXPECT_EQ(formatVmProfileTop(*histogram), "");

    // Fewer PCs than the list holds: all of them, a PC outside RAM among them.
    for (int i = 0; i < 3; ++i) {
        histogram->add(0x80010008);
    }
    histogram->add(0xBFC00100);
    histogram->add(0xBFC00100);
    histogram->add(0x80010000);
    EXPECT_EQ(formatVmProfileTop(*histogram), " 80010008:50.0% BFC00100:33.3% 80010000:16.7%");

    // Twenty PCs, PC i sampled i + 1 times (210 samples): the twelve hottest only, the shares still of all.
    histogram->clear();
    for (std::uint32_t i = 0; i < 20; ++i) {
        for (std::uint32_t n = 0; n <= i; ++n) {
            histogram->add(0x80020000 + 4 * i);
        }
    }
    std::string expected;
    for (std::uint32_t i = 19; i >= 8; --i) {
        char piece[32];
        std::snprintf(piece, sizeof(piece), " %08X:%.1f%%", 0x80020000 + 4 * i, (i + 1) * 100.0 / 210.0);
        expected += piece;
    }
    EXPECT_EQ(formatVmProfileTop(*histogram), expected);
    EXPECT_EQ(expected.substr(0, 16), " 8002004C:9.5% 8"); // 20 of 210 samples
}

TEST(ProfileRecord, KeepsIntervalsBetweenFrameEndsAndStartsEachPeriodFromTheLastEnd) {
    ProfileRecord record{.enabled = true};
    record.addFrame(2.0, 10.000); // no earlier end: no interval
    record.addFrame(1.0, 10.016);
    record.addFrame(3.0, 10.066);
    record.addSimulation(4.0);
    record.addSimulation(8.0);
    EXPECT_EQ(record.frames, 3u);
    EXPECT_EQ(record.updates, 2u);
    EXPECT_NEAR(record.intervalSum, 66.0, 1e-6);
    EXPECT_NEAR(record.intervalWorst, 50.0, 1e-6);
    EXPECT_DOUBLE_EQ(record.presentSum, 6.0);
    EXPECT_DOUBLE_EQ(record.simulationSum, 12.0);
    EXPECT_DOUBLE_EQ(record.simulationMax, 8.0);

    const std::string line = formatFrameReport(record, {.vmMilliseconds = 6.0, .bridgeMilliseconds = 1.0});
    EXPECT_EQ(line, "[CXVHD-FRAME] interval avg=22.00 worst=50.00 present=2.00 sim avg=6.00 max=8.00 "
                    "(vm=3.00 bridge=0.50) updates=2\n");

    record.startPeriod();
    EXPECT_TRUE(record.enabled);
    EXPECT_EQ(record.frames, 0u);
    EXPECT_EQ(record.updates, 0u);
    EXPECT_EQ(record.intervalSum, 0.0);
    EXPECT_EQ(record.simulationMax, 0.0);
    record.addFrame(0.0, 10.100); // the first frame of the new period still has its interval
    EXPECT_NEAR(record.intervalSum, 34.0, 1e-6);
}

TEST(ProfileReport, APeriodWithoutUpdatesShowsZeroPerUpdate) {
    ProfileRecord record;
    EXPECT_EQ(formatFrameReport(record, {.vmMilliseconds = 5.0, .bridgeMilliseconds = 5.0}),
              "[CXVHD-FRAME] interval avg=0.00 worst=0.00 present=0.00 sim avg=0.00 max=0.00 (vm=0.00 "
              "bridge=0.00) updates=0\n");
    EXPECT_EQ(formatVmReport(1000, 0, ""), "[CXVHD-VM] instructions/update=0 top:\n");
    EXPECT_EQ(formatVmReport(1001, 2, " 80010000:100.0%"),
              "[CXVHD-VM] instructions/update=500 top: 80010000:100.0%\n");
}

} // namespace
} // namespace cx::platform
