#include "platform/hal/render/effects/gr_object_shadows.h"

#include <cstddef>
#include <gtest/gtest.h>

namespace {

// The caster record is written by the world build's shadow pass in this order, four bytes a value.
TEST(GrObjectShadows, TheCasterRecordKeepsItsLayoutAndShadowsStayOff) {
    EXPECT_EQ(offsetof(GR_ShadowCaster, firstPoint), 0u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, pointCount), 4u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, centre), 8u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, axisU), 20u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, axisV), 32u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, axisW), 44u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, halfExtent), 56u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, range), 68u);
    EXPECT_EQ(offsetof(GR_ShadowCaster, strength), 72u);
    EXPECT_EQ(sizeof(GR_ShadowCaster), 76u);

    EXPECT_EQ(GR_ObjectShadowsEnabled, 0);
    // Without a GL context: a call that drew or touched GL would fail here.
    const float corners[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    GR_ShadowCaster caster;
    caster.pointCount = 3;
    GR_DrawObjectShadows(corners, 3, &caster, 1, 192.0f);
    GR_DrawObjectShadows(nullptr, 0, nullptr, 0, 0.0f);
    EXPECT_EQ(GR_ObjectShadowsEnabled, 0);
}

} // namespace
