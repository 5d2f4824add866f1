/*
 * Gathers frame and guest step timings in one process-wide record and formats them as report text.
 * addSimulation and addFrame feed the sums, the formatters read them without changing them, and
 * startPeriod then clears them, so a report has to be formatted before the new period starts. The
 * formatters do not log; they return strings.
 */
#include "app/loop/statistics/frame_profile.h"

#include "platform/os/environment.h"

#include <algorithm>
#include <cstdio>

namespace cx::platform {
namespace {

double perUpdate(double sum, std::uint32_t updates) noexcept {
    return updates == 0 ? 0.0 : sum / updates;
}

} // namespace

void ProfileRecord::addSimulation(double milliseconds) noexcept {
    simulationSum += milliseconds;
    simulationMax = std::max(simulationMax, milliseconds);
    ++updates;
}

void ProfileRecord::addFrame(double presentMilliseconds, double endSeconds) noexcept {
    presentSum += presentMilliseconds;
    // The first frame has no earlier end to measure from, so it adds its present time but no
    // interval.
    if (previousEnd) {
        const double interval = (endSeconds - *previousEnd) * 1000.0;
        intervalSum += interval;
        intervalWorst = std::max(intervalWorst, interval);
    }
    previousEnd = endSeconds;
    ++frames;
}

void ProfileRecord::startPeriod() noexcept {
    // The assignment below resets every field, so the previous end is saved around it and the
    // switch is passed through.
    const std::optional<double> end = previousEnd;
    *this = ProfileRecord{.enabled = enabled};
    previousEnd = end;
}

ProfileRecord& frameProfile() {
    // The switch is read once, on the first call; later changes to the environment have no effect.
    static ProfileRecord record{.enabled = profileSwitch()};
    return record;
}

bool profileSwitch() {
    // Only presence is asked for; the value's text is not looked at.
    return environmentValue("CXVHD_PROFILE").has_value();
}

std::string formatFrameReport(const ProfileRecord& record, const game::GuestUpdateTotals& totals) {
    char line[320];
    // Guards a report with no frames. Intervals summing to 4000 ms over 240 frames print an
    // average of 16.67, while worst and max are printed undivided.
    const double frames = record.frames == 0 ? 1.0 : record.frames;
    const int length = std::snprintf(
        line, sizeof(line),
        "[CXVHD-FRAME] interval avg=%.2f worst=%.2f present=%.2f sim avg=%.2f max=%.2f (vm=%.2f bridge=%.2f) "
        "updates=%u\n",
        record.intervalSum / frames, record.intervalWorst, record.presentSum / frames,
        perUpdate(record.simulationSum, record.updates), record.simulationMax,
        perUpdate(totals.vmMilliseconds, record.updates),
        perUpdate(totals.bridgeMilliseconds, record.updates), record.updates);
    return std::string(line, static_cast<std::size_t>(std::clamp(length, 0, int{sizeof(line)} - 1)));
}

std::string formatVmReport(std::uint64_t instructions, std::uint32_t updates, std::string_view top) {
    // Integer division drops the remainder: 1000 instructions over 3 updates print 333.
    const unsigned long long perStep = updates == 0 ? 0 : instructions / updates;
    std::string line = "[CXVHD-VM] instructions/update=" + std::to_string(perStep) + " top:";
    // No separator is added here, because each piece from formatVmProfileTop begins with its own
    // space.
    line += top;
    line += '\n';
    return line;
}

std::string formatVmProfileTop(const game::GuestPcHistogram& histogram) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries = histogram.entries();
    // By count, highest first; equal counts keep the ascending PC order that entries() gives.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Summed over all entries, not just those printed, so the listed shares may total less than
    // 100%. With 1200 samples, an entry of 300 shows 25.0%.
    std::uint64_t sum = 0;
    for (const auto& entry : entries) {
        sum += entry.second;
    }
    std::string text;
    char piece[32];
    for (std::size_t i = 0; i < entries.size() && i < kProfileTopEntries; ++i) {
        const double share = sum == 0 ? 0.0 : entries[i].second * 100.0 / static_cast<double>(sum);
        const int length = std::snprintf(piece, sizeof(piece), " %08X:%.1f%%", entries[i].first, share);
        text.append(piece, static_cast<std::size_t>(std::clamp(length, 0, int{sizeof(piece)} - 1)));
    }
    return text;
}

std::string formatVmProfileTop() {
    return formatVmProfileTop(game::guestPcHistogram);
}

} // namespace cx::platform
