/*
 * Checks two predicates with small inputs: whether a list holds an active light-giving effect, and
 * whether a sequence number has moved on.
 */
#include "app/loop/loop_queries.h"

#include <gtest/gtest.h>
#include <vector>

// The loop's one-line queries that hold a rule of their own.

namespace cx::platform {
namespace {

game::EffectLightRecord light(std::uint8_t active, std::uint8_t kind) {
    game::EffectLightRecord record;
    record.active = active;
    record.kind = kind;
    return record;
}

TEST(LoopQueries, OnlyAnActiveLightGivingEffectCounts) {
    struct Case {
        const char* name;
        std::vector<game::EffectLightRecord> lights;
        bool expected;
    };
    // An entry counts with a non-zero active byte and kind 1, wherever it stands in the list.
    const Case cases[] = {
        {"no lights", {}, false},
        {"a projectile's glow", {light(1, 0)}, false},
        {"a light-giving effect that went out", {light(0, 1)}, false},
        {"a light-giving effect after a glow", {light(1, 0), light(1, 1)}, true},
        {"any non-zero active byte", {light(2, 1)}, true},
        {"another kind", {light(1, 2)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(anyLightGivingEffect(c.lights), c.expected) << c.name;
    }
}

// The comparison is strict, so an equal or smaller number is no advance; 0 after 0 fails by the
// same rule.
TEST(LoopQueries, ASequenceAdvancesOnlyAboveTheLastAndNeverFromZero) {
    EXPECT_TRUE(sequenceAdvanced(5, 4));
    EXPECT_TRUE(sequenceAdvanced(1, 0));
    EXPECT_FALSE(sequenceAdvanced(4, 4));
    EXPECT_FALSE(sequenceAdvanced(3, 4));
    EXPECT_FALSE(sequenceAdvanced(0, 0));
}

} // namespace
} // namespace cx::platform
