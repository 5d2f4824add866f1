#pragma once

// The profile of frames, guest steps and the guest VM that CXVHD_PROFILE switches on: sums kept per presented
// frame and per guest step, reported as two log lines every kProfileReportFrames frames. Process-wide, main
// thread only; keeping the sums allocates nothing, a report may.

#include "game/session/gameplay_session.h"
#include "game/vm/core/guest_profile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cx::platform {

// Frames between two reports.
inline constexpr std::uint32_t kProfileReportFrames = 240;
// Entries of the hottest-PC list of a report.
inline constexpr std::size_t kProfileTopEntries = 12;

// The sums of one report period; times in milliseconds.
struct ProfileRecord {
    bool enabled = false; // CXVHD_PROFILE is present
    double simulationSum = 0.0;
    double simulationMax = 0.0;
    double presentSum = 0.0;
    double intervalSum = 0.0;
    double intervalWorst = 0.0;
    std::optional<double> previousEnd; // the previous frame's end, seconds of the performance counter
    std::uint32_t frames = 0;
    std::uint32_t updates = 0; // guest steps measured

    // One guest step (or the collection of one) took this long.
    void addSimulation(double milliseconds) noexcept;
    // A frame was presented in presentMilliseconds, ending at endSeconds.
    void addFrame(double presentMilliseconds, double endSeconds) noexcept;
    // The sums and counts of a period back to zero; the previous end stays, so the next frame still has its
    // interval.
    void startPeriod() noexcept;
};

// The process-wide record, made on first use with the switch read from the environment.
ProfileRecord& frameProfile();
// Whether CXVHD_PROFILE is present (any value).
bool profileSwitch();

// The "[CXVHD-FRAME]" line of a period, with the guest's time totals of the same period.
std::string formatFrameReport(const ProfileRecord& record, const game::GuestUpdateTotals& totals);
// The "[CXVHD-VM]" line: executed instructions per measured update and the hottest-PC list.
std::string formatVmReport(std::uint64_t instructions, std::uint32_t updates, std::string_view top);

// The hottest guest PCs, highest count first: " %08X:%.1f%%" for each of the first kProfileTopEntries, the
// share of all samples. Empty for an empty histogram.
std::string formatVmProfileTop(const game::GuestPcHistogram& histogram);
// The same over the process-wide histogram.
std::string formatVmProfileTop();

} // namespace cx::platform
