#pragma once

// Where a mission frame's drawing time goes, under CXVHD_PROFILE: five slots of the frame (the world build;
// the step-driven updates, sky, SCRIM and main table; the optic and shadow tables; the translucent table; the
// additive table and the volumetric effects), each mark adding the time since the previous one to its slot.
// Every kProfileReportFrames frames the means are logged as one "[CXVHD-PROFILE]" line and the sums start
// over. Main thread only; allocates nothing.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace cx::platform {

enum class RenderProfileSlot : std::uint8_t {
    World = 0,
    MainTable = 1,
    Shadows = 2,
    Translucent = 3,
    Effects = 4
};

class RenderProfile {
public:
    using Clock = std::chrono::steady_clock;

    explicit RenderProfile(bool enabled) noexcept
        : enabled_(enabled) {}

    bool enabled() const noexcept { return enabled_; }
    // The frame's drawing starts: the next mark counts from now.
    void start() noexcept { start(Clock::now()); }
    void start(Clock::time_point now) noexcept;
    // Adds the time since the previous mark to the slot; the effects slot ends a frame, and after
    // kProfileReportFrames of them the report line is logged with the first-person flag given.
    void mark(RenderProfileSlot slot, bool firstPerson) { mark(slot, firstPerson, Clock::now()); }
    void mark(RenderProfileSlot slot, bool firstPerson, Clock::time_point now);

    std::uint32_t frames() const noexcept { return frames_; }
    const std::array<double, 5>& sums() const noexcept { return sums_; }

private:
    bool enabled_ = false;
    Clock::time_point last_{};
    std::array<double, 5> sums_{};
    std::uint32_t frames_ = 0;
};

// "[CXVHD-PROFILE] fp=%d world=%.2f mainOT=%.2f shadows=%.2f translucent=%.2f effects=%.2f\n", each slot's
// mean over the frames.
std::string formatRenderProfileLine(bool firstPerson, const std::array<double, 5>& sums,
                                    std::uint32_t frames);

} // namespace cx::platform
