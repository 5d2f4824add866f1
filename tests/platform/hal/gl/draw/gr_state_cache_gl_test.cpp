/*
 * Checks the cached GL state setters by comparing three things: the values asked for, the entries
 * in the shared cache and what GL itself reports. The tests change GL directly to make it disagree
 * with the cache, or write an unknown value into the cache, and then call a setter to see whether
 * it acts. Cache and GL are shared by the steps of a test, so each step starts from what the one
 * before left, and the order of the calls matters.
 */
#include "platform/hal/render/draw/gr_state_cache.h"

#include "platform/hal/gl/hal_gl_fixture.h"

#include <array>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

// Every setter is checked on real GL: a state changed behind the cache must survive a repeated call, which
// shows that the call issued nothing.

namespace {

using GrStateCacheGl = cx::test::HalGlTest;

// Asks GL itself, not the cache, so it also sees changes the cache knows nothing of.
GLint cacheInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

std::array<float, 4> blendColour() {
    std::array<float, 4> colour{};
    glGetFloatv(GL_BLEND_COLOR, colour.data());
    return colour;
}

float floatValue(GLenum name) {
    float value = 0.0f;
    glGetFloatv(name, &value);
    return value;
}

bool enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

bool depthMask() {
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    return mask == GL_TRUE;
}

// Differs from both colours the setter uses, so finding it afterwards means the blend colour was
// left alone. The components of all three colours are exact in binary, which lets the tests
// compare floats for equality.
constexpr std::array<float, 4> kBehind = {0.75f, 0.75f, 0.75f, 0.75f};
constexpr std::array<float, 4> kQuarterColour = {0.25f, 0.25f, 0.25f, 0.5f};
constexpr std::array<float, 4> kWhite = {1.0f, 1.0f, 1.0f, 1.0f};
// A step that makes the cached blend mode unknown instead of setting one.
constexpr int kForget = -100;

// Each expectation mixes what the last call set with what was planted before it. For {1, 4}, mode
// 1 sets the quarter colour, 0.75 is planted over it, and mode 4 then sets equation and factors
// only, so 0.75 remains. For {2, 0}, switching off resets the colour but leaves the planted GL_MAX
// and zero factors.
TEST_F(GrStateCacheGl, BlendModesSetTheirEquationsAndFactorsAndOnlyAChangeCallsGl) {
    struct Case {
        const char* name;
        std::vector<int> modes; // before each, the blend colour, equation and factors are changed behind the cache
        bool blending;
        GLint equationRgb;
        GLint source;
        GLint destination;
        std::array<float, 4> colour;
    };
    const Case kCases[] = {
        {"half mix", {1}, true, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, kQuarterColour},
        {"add", {2}, true, GL_FUNC_ADD, GL_ONE, GL_ONE, kQuarterColour},
        {"subtract", {3}, true, GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE, kQuarterColour},
        // The quarter add: destination + source x the blend colour's 0.25.
        {"quarter add", {4}, true, GL_FUNC_ADD, GL_CONSTANT_COLOR, GL_ONE, kQuarterColour},
        {"repeated add calls nothing", {2, 2}, true, GL_MAX, GL_ZERO, GL_ZERO, kBehind},
        {"half mix to quarter add keeps the colour", {1, 4}, true, GL_FUNC_ADD, GL_CONSTANT_COLOR, GL_ONE, kBehind},
        {"off resets the colour", {2, 0}, false, GL_MAX, GL_ZERO, GL_ZERO, kWhite},
        {"an unknown entry forces the call", {2, kForget, 2}, true, GL_FUNC_ADD, GL_ONE, GL_ONE, kQuarterColour},
        {"an unknown entry switches off", {2, kForget, 0}, false, GL_MAX, GL_ZERO, GL_ZERO, kWhite},
        {"a mode out of range changes nothing", {3, 5}, true, GL_MAX, GL_ZERO, GL_ZERO, kBehind},
    };
    ASSERT_TRUE(initialise());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a known mode, so that its first mode counts as a change whatever
        // the case before ended with.
        GR_SetBlendMode(0);
        for (const int mode : c.modes) {
            glBlendColor(kBehind[0], kBehind[1], kBehind[2], kBehind[3]);
            glBlendEquationSeparate(GL_MAX, GL_MAX);
            glBlendFunc(GL_ZERO, GL_ZERO);
            if (mode == kForget) {
                // Only the cache entry changes here; blending in GL stays as the earlier mode left
                // it, which the next call has to overcome.
                GR_State().blendMode = -1;
            } else {
                GR_SetBlendMode(mode);
            }
        }
        EXPECT_EQ(enabled(GL_BLEND), c.blending);
        EXPECT_EQ(cacheInteger(GL_BLEND_EQUATION_RGB), c.equationRgb);
        // GL_MAX means the last call left the planted equations, so there is no alpha equation of
        // its own to check. Where the call did set them, alpha adds even in the subtract mode,
        // which reverses only the colour.
        if (c.equationRgb != GL_MAX) {
            EXPECT_EQ(cacheInteger(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
        }
        EXPECT_EQ(cacheInteger(GL_BLEND_SRC_RGB), c.source);
        EXPECT_EQ(cacheInteger(GL_BLEND_DST_RGB), c.destination);
        EXPECT_EQ(blendColour(), c.colour);
    }
}

// Outside a prepass, GREATER goes with writing and GEQUAL with testing alone, and a write asked
// for without a test is refused. In phases 1 and 2 the arguments no longer matter. The colour pass
// needs GEQUAL because a surface drawn again meets its own stored depth, which GREATER would
// reject.
TEST_F(GrStateCacheGl, DepthStateFollowsThePrepassPhaseAndARepeatedCallIssuesNothing) {
    struct Case {
        int prepass;
        bool test;
        bool write;
        bool testOn;
        GLint function; // 0: whatever it was
        bool writes;
    };
    const Case kCases[] = {
        {0, true, true, true, GL_GREATER, true},
        {0, true, false, true, GL_GEQUAL, false},
        {0, false, true, false, 0, false},
        // The depth-only pass tests and writes every draw, the colour pass tests and writes none.
        {1, false, false, true, GL_GREATER, true},
        {1, true, false, true, GL_GREATER, true},
        {2, true, true, true, GL_GEQUAL, false},
        {2, false, false, true, GL_GEQUAL, false},
    };
    ASSERT_TRUE(initialise());
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "prepass " << c.prepass << ", test " << c.test << ", write " << c.write);
        // The setter reads the phase from the cache, so it has to be in place before the call.
        GR_State().depthPrepass = c.prepass;
        GR_SetDepthState(c.test, c.write);
        EXPECT_EQ(enabled(GL_DEPTH_TEST), c.testOn);
        if (c.function != 0) {
            EXPECT_EQ(cacheInteger(GL_DEPTH_FUNC), c.function);
        }
        EXPECT_EQ(depthMask(), c.writes);

        // Behind the cache: every entry the other way.
        glDepthFunc(GL_LESS);
        // The planted mask and test are the opposite of the expected ones, and GL_LESS is a
        // function no case asks for, so any call that slips through is visible.
        glDepthMask(c.writes ? GL_FALSE : GL_TRUE);
        if (c.testOn) {
            glDisable(GL_DEPTH_TEST);
        } else {
            glEnable(GL_DEPTH_TEST);
        }
        GR_SetDepthState(c.test, c.write);
        EXPECT_EQ(cacheInteger(GL_DEPTH_FUNC), GL_LESS);
        EXPECT_EQ(depthMask(), !c.writes);
        EXPECT_EQ(enabled(GL_DEPTH_TEST), !c.testOn);

        // Unknown entries make the next call set all three again.
        GR_State().depthFunction = -1;
        // Each of the three entries is compared on its own, so each has to be forgotten for its GL
        // state to be set again.
        GR_State().depthTest = -1;
        GR_State().depthWrite = -1;
        GR_SetDepthState(c.test, c.write);
        EXPECT_EQ(enabled(GL_DEPTH_TEST), c.testOn);
        EXPECT_EQ(depthMask(), c.writes);
        if (c.function != 0) {
            EXPECT_EQ(cacheInteger(GL_DEPTH_FUNC), c.function);
        }
    }
    GR_State().depthPrepass = 0;

    // Needs the phase back at 0, since a prepass phase would override the request. The last case
    // left GEQUAL with writes off, so both have to change here.
    GR_EnableDepthTest(true);
    EXPECT_EQ(GR_State().nativeDepth, 1);
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    EXPECT_EQ(cacheInteger(GL_DEPTH_FUNC), GL_GREATER);
    EXPECT_TRUE(depthMask());
    GR_EnableDepthTest(false);
    EXPECT_EQ(GR_State().nativeDepth, 0);
    EXPECT_FALSE(enabled(GL_DEPTH_TEST));
    EXPECT_FALSE(depthMask());
}

// The steps build on each other: the cached factor and units from one call decide whether the next
// one reaches GL.
TEST_F(GrStateCacheGl, PolygonOffsetSwitchesWithItsValuesAndTheStencilOverrideBlocksIt) {
    ASSERT_TRUE(initialise());
    // Enabled (1 or 0), factor, units.
    const auto offset = [] {
        return std::array<float, 3>{enabled(GL_POLYGON_OFFSET_FILL) ? 1.0f : 0.0f,
                                    floatValue(GL_POLYGON_OFFSET_FACTOR), floatValue(GL_POLYGON_OFFSET_UNITS)};
    };

    GR_SetPolygonOffset(0.0f, -1.0f);
    EXPECT_EQ(offset(), (std::array<float, 3>{1.0f, 0.0f, -1.0f}));

    // The same values again call nothing.
    glDisable(GL_POLYGON_OFFSET_FILL);
    GR_SetPolygonOffset(0.0f, -1.0f);
    EXPECT_FALSE(enabled(GL_POLYGON_OFFSET_FILL));

    // New values also switch the offset back on, although it was disabled behind the cache.
    GR_SetPolygonOffset(2.0f, 3.0f);
    EXPECT_EQ(offset(), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    // Zero for both values means no offset, so the capability goes off instead of staying on with
    // no effect.
    GR_SetPolygonOffset(0.0f, 0.0f);
    EXPECT_FALSE(enabled(GL_POLYGON_OFFSET_FILL));

    // While the render pass order owns the stencil, neither GL nor the cache changes.
    GR_State().stencilOverride = true;
    GR_SetPolygonOffset(0.0f, -1.0f);
    EXPECT_FALSE(enabled(GL_POLYGON_OFFSET_FILL));
    // The units stay at the 0 of the last accepted call. Had the blocked -1 been recorded, the
    // same request after the override would look like a repeat and be skipped.
    EXPECT_EQ(GR_State().polygonOffsetUnits, 0.0f);
    GR_State().stencilOverride = false;

    // An unknown entry (NaN: -1 is a value in use) makes the next call go through.
    glEnable(GL_POLYGON_OFFSET_FILL);
    // NaN compares unequal to every number, so the request for 0 can't match it. With the cached 0
    // and 0 left in place, the call would count as a repeat and the offset would stay on.
    GR_State().polygonOffsetFactor = std::numeric_limits<float>::quiet_NaN();
    GR_SetPolygonOffset(0.0f, 0.0f);
    EXPECT_FALSE(enabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(GrStateCacheGl, CopiesPauseTheScissorAsGlHasItAndLeaveTheCacheTrue) {
    ASSERT_TRUE(initialise());
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        // Set directly and not recorded: the cache says the opposite.
        if (on) {
            glEnable(GL_SCISSOR_TEST);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        GR_State().scissorTest = on ? 0 : 1;
        {
            // Lives only for this block: the scissor goes off when it is built and returns to GL's
            // earlier setting when it is destroyed. It also corrects the cache, which was wrong on
            // purpose.
            const GR_ScissorPause paused;
            EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
        }
        EXPECT_EQ(enabled(GL_SCISSOR_TEST), on);
        EXPECT_EQ(GR_State().scissorTest, on ? 1 : 0);
    }
    // The setter then trusts the cache.
    glDisable(GL_SCISSOR_TEST);
    // The last round left the cache at 1, so this call does nothing even though GL has the scissor
    // off. Only going through false first makes the next true a change that reaches GL.
    GR_SetScissorTest(true);
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    GR_SetScissorTest(false);
    GR_SetScissorTest(true);
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
}

// Junk entries are planted before initialisation to show that it overwrites them. Depth and
// scissor entries are compared with what GL reports, not with fixed values, while the bound
// texture becomes -1, the unknown mark, so that the first bind can't be mistaken for a repeat.
TEST_F(GrStateCacheGl, InitialisationLeavesTheCacheAsGlStands) {
    GR_State().blendMode = 3;
    GR_State().boundTexture = 99;
    ASSERT_TRUE(initialise());
    const GR_StateCache& state = GR_State();
    EXPECT_EQ(state.depthFunction, cacheInteger(GL_DEPTH_FUNC));
    EXPECT_EQ(state.depthTest, enabled(GL_DEPTH_TEST) ? 1 : 0);
    EXPECT_EQ(state.depthWrite, depthMask() ? 1 : 0);
    EXPECT_FALSE(enabled(GL_BLEND));
    EXPECT_EQ(state.blendMode, 0);
    EXPECT_EQ(state.boundTexture, -1);
    EXPECT_EQ(state.scissorTest, enabled(GL_SCISSOR_TEST) ? 1 : 0);
}

} // namespace
