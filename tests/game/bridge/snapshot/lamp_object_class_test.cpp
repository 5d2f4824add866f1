/*
 * Compares isLampObjectClass with a fixed set over the whole signed 16-bit range.
 */
#include "game/bridge/snapshot/lamp_object_class.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace cx::game {
namespace {

TEST(LampObjectClass, HoldsExactlyTheLampClasses) {
    const std::set<int> lamps{19, 21, 22, 51, 52, 70, 71};
    // The counter is an int because an int16_t could never pass its own maximum to end the loop.
    for (int objectClass = std::numeric_limits<std::int16_t>::min();
         objectClass <= std::numeric_limits<std::int16_t>::max(); ++objectClass) {
        ASSERT_EQ(isLampObjectClass(static_cast<std::int16_t>(objectClass)), lamps.count(objectClass) == 1)
            << objectClass;
    }
}

} // namespace
} // namespace cx::game
