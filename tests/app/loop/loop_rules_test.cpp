#include "app/loop/loop_rules.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>

namespace cx::platform {
namespace {

TEST(LoopRules, GuestSequenceMustBeNonZeroAndNeverGoBack) {
    struct Case {
        std::uint64_t sequence;
        std::uint64_t lastSeen;
        SequenceVerdict verdict;
    };
    const Case cases[] = {
        {1, 0, SequenceVerdict::Advanced},
        {8, 7, SequenceVerdict::Advanced},
        {100, 7,
         SequenceVerdict::Advanced}, // skipped sequences are fine: the guest drew frames we did not see
        {7, 7, SequenceVerdict::Repeated},
        {6, 7, SequenceVerdict::Refused},
        {0, 0, SequenceVerdict::Refused}, // zero is refused even before the first frame
        {0, 7, SequenceVerdict::Refused},
        {UINT64_MAX, UINT64_MAX, SequenceVerdict::Repeated},
        {UINT64_MAX - 1, UINT64_MAX, SequenceVerdict::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sequence << " after " << c.lastSeen);
        EXPECT_EQ(checkGuestSequence(c.sequence, c.lastSeen), c.verdict);
    }
}

TEST(LoopRules, OptionVolumesMapToTheRetailRangeRoundedToNearest) {
    struct Case {
        std::uint32_t percent;
        std::optional<std::uint8_t> level;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {50, 64},
        {99, 126},
        {100, 127},
        {101, std::nullopt},
        {255, std::nullopt},
        {UINT32_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(retailVolumeByte(c.percent), c.level);
    }
    // Every step of the menu's 5-percent scale lands on a distinct level, rising.
    for (std::uint32_t percent = 5; percent <= 100; percent += 5) {
        EXPECT_GT(*retailVolumeByte(percent), *retailVolumeByte(percent - 5)) << percent;
    }
}

} // namespace
} // namespace cx::platform
