// The interrupt thread shares its stop flag and tick counter with the main thread, so these tests also run
// under ThreadSanitizer.

#include "platform/hal/frame/hal_interrupt_timer.h"

#include "platform/hal/render/hal_render_settings.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

namespace {

class HalInterruptTimer : public ::testing::Test {
protected:
    void TearDown() override {
        Hal_Sys_StopCore();
        Hal_RenderSettings = Hal_RenderSettingsRecord{};
    }
};

// Waits up to two seconds for the thread to count at least this many ticks.
bool waitForTicks(std::uint64_t ticks) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Hal_Sys_IntrTicks() < ticks) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(HalInterruptTimer, RunsOnlyWhenTheSettingIsOn) {
    Hal_RenderSettings.interruptTimer = false;
    ASSERT_TRUE(Hal_Sys_InitialiseCore());
    EXPECT_FALSE(Hal_Sys_IntrThreadRunning());
    Hal_Sys_StopCore(); // nothing to stop
}

TEST_F(HalInterruptTimer, TicksAtTheVideoRateUntilStopped) {
    for (const bool pal : {false, true}) {
        Hal_RenderSettings.interruptTimer = true;
        Hal_RenderSettings.palTiming = pal;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Hal_Sys_InitialiseCore());
        ASSERT_TRUE(Hal_Sys_IntrThreadRunning());
        ASSERT_TRUE(waitForTicks(3)) << pal;
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Three ticks take at least three video frames, whatever the machine's load adds.
        EXPECT_GE(elapsed, std::chrono::milliseconds(pal ? 60 : 50)) << pal;

        Hal_Sys_StopCore();
        EXPECT_FALSE(Hal_Sys_IntrThreadRunning());
        const std::uint64_t stopped = Hal_Sys_IntrTicks();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(Hal_Sys_IntrTicks(), stopped) << pal;
    }
}

} // namespace
