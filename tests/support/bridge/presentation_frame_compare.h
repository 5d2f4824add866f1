#pragma once

#include "game/bridge/presentation/legacy_presentation_frame.h"

#include <gtest/gtest.h>
#include <string_view>

namespace cx::test {

// Two frames agree in every field but their sequence numbers (the frame's and its events'); each event carries
// its own frame's sequence.
inline void expectSameFrameButSequence(const game::LegacyPresentationFrame& a, const game::LegacyPresentationFrame& b,
                                       std::string_view what) {
    EXPECT_EQ(a.guestFrameCounter, b.guestFrameCounter) << what;
    EXPECT_TRUE(a.snapshot == b.snapshot) << what << ": snapshot";
    EXPECT_TRUE(a.status == b.status) << what << ": status";
    ASSERT_EQ(a.events.size(), b.events.size()) << what;
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        EXPECT_EQ(a.events[i].code, b.events[i].code) << what << ": event " << i;
        EXPECT_EQ(a.events[i].sequence, a.sequence) << what << ": event " << i;
        EXPECT_EQ(b.events[i].sequence, b.sequence) << what << ": event " << i;
    }
    // The whole record, so that a field added later is compared too.
    game::LegacyPresentationFrame renumbered = b;
    renumbered.sequence = a.sequence;
    for (game::LegacyFrameEvent& event : renumbered.events) {
        event.sequence = a.sequence;
    }
    EXPECT_TRUE(renumbered == a) << what;
}

} // namespace cx::test
