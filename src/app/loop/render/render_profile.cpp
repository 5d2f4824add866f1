/*
 * Splits a frame's drawing time over slots by timing from one mark to the next. A frame calls
 * start, then mark after each stage, with the effects slot last because it counts the frame and
 * triggers the report. When disabled, both calls return without touching the sums.
 */
#include "app/loop/render/render_profile.h"

#include "app/loop/statistics/frame_profile.h"
#include "platform/hal/hal_log.h"

#include <cstdio>

namespace cx::platform {

void RenderProfile::start(Clock::time_point now) noexcept {
    if (enabled_) {
        last_ = now;
    }
}

void RenderProfile::mark(RenderProfileSlot slot, bool firstPerson, Clock::time_point now) {
    if (!enabled_) {
        return;
    }
    // A stage left unmarked has its time added to the next slot marked.
    sums_[static_cast<std::size_t>(slot)] += std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    if (slot != RenderProfileSlot::Effects) {
        return;
    }
    if (++frames_ < kProfileReportFrames) {
        return;
    }
    Hal_Log_Info("%s", formatRenderProfileLine(firstPerson, sums_, frames_).c_str());
    sums_ = {};
    frames_ = 0;
}

std::string formatRenderProfileLine(bool firstPerson, const std::array<double, 5>& sums,
                                    std::uint32_t frames) {
    // Zero frames divide by one; 480 ms over 240 frames prints 2.00.
    const double count = frames == 0 ? 1.0 : static_cast<double>(frames);
    char line[192];
    std::snprintf(line, sizeof line,
                  "[CXVHD-PROFILE] fp=%d world=%.2f mainOT=%.2f shadows=%.2f translucent=%.2f effects=%.2f\n",
                  firstPerson ? 1 : 0, sums[0] / count, sums[1] / count, sums[2] / count, sums[3] / count,
                  sums[4] / count);
    return line;
}

} // namespace cx::platform
