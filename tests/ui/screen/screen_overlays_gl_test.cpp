/*
 * Checks the full-screen overlays, the screen rectangle, the centre disc and the crosshair on a GL
 * context. The tests look at the packets sent to a recording sink, at the batch and the GL state
 * cache around each call, and at pixels read back or compared with a reference rasteriser's
 * picture of the same packets. One base fixture sets up the guest frame, and two derived ones add
 * the state recording and the picture comparison. Drawing happens between Hal_BeginFrame and
 * Hal_EndFrame, and the sinks are cleared after the background is drawn where only the overlay's
 * own packets count.
 */
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/render/hal_render_settings.h"
#include "support/render/image_compare.h"
#include "support/render/recorded_packet_picture.h"
#include "support/render/recording_primitive_sink.h"
#include "ui/screen/screen_overlays.h"
#include "ui/screen/screen_packets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <vector>

namespace cx::platform {
namespace {

using game::drawScreenTile;
using game::kScreenHeight;
using game::kScreenWidth;

using test::RecordedKind;

// Base fixture with a 384 x 240 guest frame on a 96 x 60 surface. Both are 8:5, so the guest frame
// is scaled by the same quarter in each direction.
class ScreenOverlaysGl : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(96, 60));
        GR_ResetDrawEnv(384, 240);
        // The display environment is emptied before its reset, so fields the reset may leave alone
        // don't carry over from an earlier test.
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(384, 240);
    }

    void TearDown() override {
        // The environments are shared state that outlives the fixture, so they are emptied for
        // whichever test runs next.
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }

    // The centre of the picture.
    static std::array<std::uint8_t, 4> centrePixel() {
        std::array<std::uint8_t, 4> pixel{};
        // Only drawn pixels can be read here: what still waits in the batch is missing, so the
        // batch has to be flushed before the call.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
        glReadPixels(GR_RenderTargets().width / 2, GR_RenderTargets().height / 2, 1, 1, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixel.data());
        // Binds the draw target again, so a test can go on drawing in the same frame after a
        // read-back.
        GR_BindDrawTarget();
        return pixel;
    }

    test::RecordingPrimitiveSink sink_;
};

TEST_F(ScreenOverlaysGl, FadeOfLevelZeroDrawsAndFlushesNothing) {
    ASSERT_TRUE(Hal_BeginFrame());
    // This tile is left in the batch on purpose: if the fade flushed at level 0, the vertex count
    // compared below would change.
    drawScreenTile({200, 200, 200}, 0, 0, kScreenWidth, kScreenHeight);
    const int queued = GR_Batch().vertexCount;
    const GR_StateCache before = GR_State();
    sink_.clear();

    drawFadeToBlack(0);

    EXPECT_TRUE(sink_.packets().empty());
    EXPECT_EQ(GR_Batch().vertexCount, queued);
    EXPECT_EQ(GR_State().blendMode, before.blendMode);
    EXPECT_EQ(GR_State().nativeDepth, before.nativeDepth);
    Hal_FlushPrimitives();
    Hal_EndFrame();
}

TEST_F(ScreenOverlaysGl, FadeSubtractsItsLevelFromTheWholeFrame) {
    struct Case {
        std::uint8_t level;
        int remaining; // of a frame lit at 248 (the 5-bit white)
    };
    // The results are 248 - 255, held at 0, then 248 - 128 = 120 and 248 - 40 = 208.
    for (const Case& c : std::vector<Case>{{255, 0}, {128, 120}, {40, 208}}) {
        ASSERT_TRUE(Hal_BeginFrame());
        drawScreenTile({255, 255, 255}, 0, 0, kScreenWidth, kScreenHeight);
        Hal_FlushPrimitives();
        // Makes sure the frame was lit at all; on a black frame the level 255 case would pass
        // without any fade.
        ASSERT_GT(centrePixel()[0], 240);
        sink_.clear();

        drawFadeToBlack(c.level);

        const std::vector<test::RecordedPacket>& packets = sink_.packets();
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].kind(), RecordedKind::DrawMode);
        // Bits 5 and 6 of the draw-mode word select the blend: 0x40 is mode 2, subtract. The word
        // has to come before the tile that it applies to.
        EXPECT_EQ(packets[0].words[0], 0xE1000440u);
        EXPECT_EQ(packets[1].code(), 0x62);
        EXPECT_EQ(packets[1].colour(), (test::RecordedColour{c.level, c.level, c.level}));
        EXPECT_EQ(packets[1].vertex(0), (test::RecordedPoint{0, 0}));
        EXPECT_EQ(packets[1].size(), (test::RecordedPoint{384, 240}));
        EXPECT_EQ(GR_Batch().vertexCount, 0) << "flushed";
        const std::array<std::uint8_t, 4> pixel = centrePixel();
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[std::size_t(channel)], c.remaining, test::kFiveBitStep) << int(c.level);
        }
        // The fade has to switch its blending off and native depth back on itself, as nothing
        // between the call and this check does so.
        EXPECT_EQ(GR_State().blendMode, 0);
        EXPECT_EQ(GR_State().nativeDepth, 1);
        Hal_EndFrame();
    }
}

// The screen drawings' packets with the blend and native depth each was queued under, in tables; and the
// pictures they make on the GPU against the reference rasteriser's of the same packets.

struct Queued {
    // The cache counts one higher than the packets, because 0 means blending off: subtract is mode
    // 2 in a draw-mode word and 3 here.
    int blend = 0;
    int nativeDepth = 0;
};

// Records what the fixture's sink records, plus the GL state cache's blend and native depth at each packet.
class StateSink {
public:
    // The observer gets this object's address as its context, which is why copying is deleted
    // below and why the destructor unregisters before the vectors go away.
    StateSink() { Hal_SetPrimitiveObserver(&StateSink::record, this); }
    ~StateSink() { Hal_SetPrimitiveObserver(nullptr, nullptr); }
    StateSink(const StateSink&) = delete;
    StateSink& operator=(const StateSink&) = delete;

    std::vector<test::RecordedPacket> packets;
    // Runs parallel to packets: states[k] belongs to packets[k], so the two are filled and cleared
    // together.
    std::vector<Queued> states;
    void clear() {
        packets.clear();
        states.clear();
    }

private:
    static void record(const PacketTag* tag, void* context) {
        test::RecordedPacket packet;
        // The length comes from the packet, while the record's array has a fixed size; the cap
        // keeps the copy inside it.
        packet.wordCount = std::min<int>(tag->length, kPacketMaxWords);
        std::memcpy(packet.words.data(), packetWords(*tag), 4 * std::size_t(packet.wordCount));
        auto* sink = static_cast<StateSink*>(context);
        sink->packets.push_back(packet);
        // The state is read inside the callback, at the moment the packet arrives. A pass restores
        // blending and depth before it returns, so reading them afterwards would miss what the
        // packet was queued under.
        sink->states.push_back({GR_State().blendMode, GR_State().nativeDepth});
    }
};

// Fixture for the table tests: every case starts from the same lit frame and GL state, and state_
// then holds just what the drawing under test has sent.
class ScreenOverlayPackets : public ScreenOverlaysGl {
protected:
    // A frame lit grey as the world leaves it: blending off, native depth on, nothing queued.
    void beginGreyFrame() {
        ASSERT_TRUE(Hal_BeginFrame());
        drawScreenTile({128, 128, 128}, 0, 0, kScreenWidth, kScreenHeight);
        Hal_FlushPrimitives();
        // Set after the tile is flushed, so the state a pass starts from doesn't depend on what
        // drawing the tile left behind.
        GR_SetBlendMode(0);
        GR_EnableDepthTest(true);
        // Drops the grey tile's own packets, so index 0 is the first packet of the pass under
        // test.
        state_.clear();
    }
    // Every pass ends with everything drawn, blending off and native depth on.
    void expectPassClosed(const std::string& what) {
        EXPECT_EQ(GR_Batch().vertexCount, 0) << what << ": flushed";
        EXPECT_EQ(GR_State().blendMode, 0) << what;
        EXPECT_EQ(GR_State().nativeDepth, 1) << what;
    }

    StateSink state_;
};

// The veil's amount is twice the distance from 50: 49 gives 2 and 0 gives 100. Brightness 255
// gives the same 100 as brightness 100, so the input is capped there.
TEST_F(ScreenOverlayPackets, BrightnessSubtractsBelowFiftyAddsAboveAndLeavesFiftyAlone) {
    struct Case {
        std::uint8_t brightness;
        std::uint32_t drawMode;
        std::uint8_t amount;
        int blend; // of the veil: 3 subtract, 2 add
    };
    for (const Case& c : std::vector<Case>{{0, 0xE1000440, 100, 3},
                                           {49, 0xE1000440, 2, 3},
                                           {51, 0xE1000420, 2, 2},
                                           {100, 0xE1000420, 100, 2},
                                           {255, 0xE1000420, 100, 2}}) {
        beginGreyFrame();
        // The grey is measured, not assumed to be 128, so its rounding on the target doesn't count
        // against the veil. Steps of 100 either way stay within 0..255, so nothing is clamped.
        const int before = centrePixel()[0];
        drawBrightnessOverlay(c.brightness);
        const std::string what = "brightness " + std::to_string(c.brightness);
        ASSERT_EQ(state_.packets.size(), 2u) << what;
        EXPECT_EQ(state_.packets[0].words[0], c.drawMode) << what;
        const test::RecordedPacket& veil = state_.packets[1];
        EXPECT_EQ(veil.code(), 0x62) << what;
        EXPECT_EQ(veil.colour(), (test::RecordedColour{c.amount, c.amount, c.amount})) << what;
        EXPECT_EQ(veil.vertex(0), (test::RecordedPoint{0, 0})) << what;
        EXPECT_EQ(veil.size(), (test::RecordedPoint{384, 240})) << what;
        EXPECT_EQ(state_.states[1].blend, c.blend) << what;
        EXPECT_EQ(state_.states[1].nativeDepth, 0) << what;
        expectPassClosed(what);
        const int expected = c.blend == 3 ? before - c.amount : before + c.amount;
        EXPECT_NEAR(centrePixel()[0], expected, test::kFiveBitStep) << what;
        Hal_EndFrame();
    }

    beginGreyFrame();
    // Blend 2 and depth off are the opposite of what a finished pass leaves. A call that ran the
    // usual closing steps at 50 would be caught even if it drew nothing.
    GR_SetBlendMode(2);
    GR_EnableDepthTest(false);
    drawBrightnessOverlay(50);
    EXPECT_TRUE(state_.packets.empty());
    EXPECT_EQ(GR_State().blendMode, 2) << "neutral brightness changes no state";
    EXPECT_EQ(GR_State().nativeDepth, 0);
    Hal_EndFrame();
}

TEST_F(ScreenOverlayPackets, TheTintHalfMixesItsWarmColourOnlyWhenEnabled) {
    beginGreyFrame();
    drawScreenTile({10, 10, 10}, 0, 0, 8, 8);
    const int queued = GR_Batch().vertexCount;
    // Packets are recorded when they are queued, not when they are flushed. Clearing here removes
    // the small tile's record but leaves its vertices in the batch, so a later flush adds no
    // packet to the count.
    state_.clear();
    drawFullscreenTint(false);
    EXPECT_TRUE(state_.packets.empty());
    EXPECT_EQ(GR_Batch().vertexCount, queued) << "nothing flushed";

    // The small tile is still queued here, so the empty batch checked at the end shows that it was
    // flushed along with the tint.
    drawFullscreenTint(true);
    ASSERT_EQ(state_.packets.size(), 2u);
    EXPECT_EQ(state_.packets[0].words[0], 0xE1000400u);
    EXPECT_EQ(state_.packets[1].code(), 0x62);
    EXPECT_EQ(state_.packets[1].colour(), (test::RecordedColour{128, 80, 30}));
    EXPECT_EQ(state_.states[1].blend, 1);
    EXPECT_EQ(state_.states[1].nativeDepth, 0);
    expectPassClosed("tint");
    Hal_EndFrame();
}

// A quad of the guest's overlay: its points relative to the screen centre, each in its own colour.
game::LegacyOverlayQuad overlayQuad(std::array<std::array<int, 2>, 4> points) {
    game::LegacyOverlayQuad quad;
    for (std::size_t k = 0; k < 4; ++k) {
        quad.points[k] = {static_cast<std::int16_t>(points[k][0]), static_cast<std::int16_t>(points[k][1])};
        // Red is 10, 50, 90 and 130 for corners 0 to 3, so a triangle's colour tells which corner
        // it starts from.
        quad.colours[k] = {static_cast<std::uint8_t>(40 * k + 10), 20, 30};
    }
    return quad;
}

// The tile and the items are independent: the tile needs an active fade and a mode from 0 to 3,
// while the items are drawn in any mode, even with the fade inactive. Disabling the pass drops
// both.
TEST_F(ScreenOverlayPackets, GuestFadesDrawTheirTileInTheGuestModeAndTheirItemsAdded) {
    const game::LegacyOverlayQuad small = overlayQuad({{{-10, -10}, {10, -10}, {-10, 10}, {10, 10}}});
    struct Case {
        std::string name;
        bool active;
        std::int32_t mode;
        std::vector<game::LegacyOverlayQuad> items;
        bool enabled;
        std::optional<std::uint32_t> tileMode; // the tile's draw-mode word, none without a tile
        int tileBlend;
        int triangles;
    };
    // Each quad makes two triangles unless one is too large. In the wide case the first spans 523
    // + 500 = 1023 and stays, the second 524 + 500 = 1024 and goes. In the high case the spans are
    // 311 + 200 = 511 and 312 + 200 = 512.
    const std::vector<Case> cases = {
        {"half mix", true, 0, {}, true, 0xE1000400u, 1, 0},
        {"add", true, 1, {}, true, 0xE1000420u, 2, 0},
        {"subtract", true, 2, {}, true, 0xE1000440u, 3, 0},
        {"quarter add with items", true, 3, {small}, true, 0xE1000460u, 4, 2},
        {"mode 4: items only", true, 4, {small}, true, std::nullopt, 0, 2},
        {"negative mode: items only", true, -1, {small}, true, std::nullopt, 0, 2},
        {"inactive with items", false, 0, {small, small}, true, std::nullopt, 0, 4},
        {"disabled", true, 0, {small}, false, std::nullopt, 0, 0},
        // Triangles (0, 1, 2) and (1, 2, 3): the second spans 1024 across and is skipped.
        {"1023 and 1024 wide", false, 4, {overlayQuad({{{-500, 0}, {523, 0}, {-500, 5}, {524, 5}}})}, true,
         std::nullopt, 0, 1},
        {"511 and 512 high", false, 4, {overlayQuad({{{0, -200}, {5, -200}, {0, 311}, {5, 312}}})}, true,
         std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        game::LegacyScreenFadeState fade;
        fade.fadeActive = c.active;
        fade.blendMode = c.mode;
        fade.colourD = {90, 60, 30};
        fade.overlayQuads = c.items;
        beginGreyFrame();
        drawGuestScreenFades(fade, c.enabled);
        // Index of the first packet after the tile: 2 when a draw-mode word and a tile were sent,
        // otherwise 0.
        std::size_t at = 0;
        if (c.tileMode) {
            ASSERT_GE(state_.packets.size(), 2u) << c.name;
            EXPECT_EQ(state_.packets[0].words[0], *c.tileMode) << c.name;
            EXPECT_EQ(state_.packets[1].code(), 0x62) << c.name;
            EXPECT_EQ(state_.packets[1].colour(), (test::RecordedColour{90, 60, 30})) << c.name;
            EXPECT_EQ(state_.states[1].blend, c.tileBlend) << c.name;
            EXPECT_EQ(state_.states[1].nativeDepth, 0) << c.name;
            at = 2;
        }
        if (c.triangles > 0) {
            // One draw-mode word serves all the items: two quads without a tile make 0 + 1 + 4 = 5
            // packets.
            ASSERT_EQ(state_.packets.size(), at + 1 + std::size_t(c.triangles)) << c.name;
            EXPECT_EQ(state_.packets[at].words[0], 0xE1000520u) << c.name;
            for (std::size_t k = at + 1; k < state_.packets.size(); ++k) {
                EXPECT_EQ(state_.packets[k].code(), 0x32) << c.name;
                EXPECT_EQ(state_.states[k].blend, 2) << c.name << ": items are added";
            }
            // The first triangle's first point, placed from the centre, in its own colour.
            const game::LegacyOverlayQuad& quad = c.items[0];
            // The centre is half of 384 x 240, so the corner (-10, -10) lands at (182, 110).
            EXPECT_EQ(state_.packets[at + 1].pointAt(1),
                      (test::RecordedPoint{quad.points[0].x + 192.0f, quad.points[0].y + 120.0f}))
                << c.name;
            EXPECT_EQ(state_.packets[at + 1].colour(), (test::RecordedColour{10, 20, 30})) << c.name;
        } else {
            EXPECT_EQ(state_.packets.size(), at) << c.name;
        }
        if (c.enabled) {
            expectPassClosed(c.name);
        }
        Hal_EndFrame();
    }

    // An inactive fade without items returns at once, leaving the depth state as it was.
    beginGreyFrame();
    // Depth starts switched off here, because a pass that ran to its end would switch it on and
    // give itself away.
    GR_EnableDepthTest(false);
    drawGuestScreenFades(game::LegacyScreenFadeState{}, true);
    EXPECT_TRUE(state_.packets.empty());
    EXPECT_EQ(GR_State().nativeDepth, 0);
    Hal_EndFrame();
}

// A width or height of zero or less draws nothing. Depth is switched off before each call, so
// turning it on as the full-screen passes do would show.
TEST_F(ScreenOverlayPackets, FillScreenRectQueuesOneOpaqueTileWithoutFlushingOrSwitchingState) {
    struct Case {
        int width;
        int height;
        bool drawn;
    };
    for (const Case& c : std::vector<Case>{{0, 10, false}, {10, 0, false}, {-3, 10, false}, {10, 5, true}}) {
        beginGreyFrame();
        GR_EnableDepthTest(false);
        const int queued = GR_Batch().vertexCount;
        fillScreenRect(7, 9, c.width, c.height, 1, 2, 3);
        ASSERT_EQ(state_.packets.size(), c.drawn ? 1u : 0u) << c.width << "x" << c.height;
        if (c.drawn) {
            EXPECT_EQ(state_.packets[0].code(), 0x60);
            EXPECT_EQ(state_.packets[0].colour(), (test::RecordedColour{1, 2, 3}));
            EXPECT_EQ(state_.packets[0].vertex(0), (test::RecordedPoint{7, 9}));
            EXPECT_EQ(state_.packets[0].size(), (test::RecordedPoint{10, 5}));
            EXPECT_GT(GR_Batch().vertexCount, queued) << "queued, not flushed";
        }
        EXPECT_EQ(GR_State().nativeDepth, 0);
        // The rectangle is still in the batch at this point, since fillScreenRect leaves the flush
        // to its caller.
        Hal_FlushPrimitives();
        Hal_EndFrame();
    }
}

// Each quad is the centre and three neighbouring corners. Six quads name 6 x 3 = 18 corners, and
// as each shares one with the next, 12 different ones remain.
TEST_F(ScreenOverlayPackets, TheDiscIsSixQuadsFromTheCentreThroughTwelveCornersOnItsEllipse) {
    beginGreyFrame();
    drawCenterDisc(2.0f, 10.0f, 4, 5, 6);
    ASSERT_EQ(state_.packets.size(), 6u);
    std::set<std::pair<int, int>> corners;
    for (const test::RecordedPacket& quad : state_.packets) {
        EXPECT_EQ(quad.code(), 0x28);
        EXPECT_EQ(quad.colour(), (test::RecordedColour{4, 5, 6}));
        EXPECT_EQ(quad.vertex(0), (test::RecordedPoint{192, 120}));
        for (int k = 1; k < 4; ++k) {
            const test::RecordedPoint p = quad.vertex(k);
            // Dividing by the x scale of 2 turns the ellipse back into a circle, so one radius of
            // 10 fits every corner.
            const double dx = (p.x - 192.0) / 2.0;
            const double dy = p.y - 120.0;
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 10.0, 0.1) << p.x << "," << p.y;
            // Rounding to eighths of a unit makes a corner shared by two quads the same set entry;
            // an eighth is also the half-float step at x = 192.
            corners.insert({int(std::lround(p.x * 8)), int(std::lround(p.y * 8))});
        }
    }
    EXPECT_EQ(corners.size(), 12u);
    Hal_FlushPrimitives();
    Hal_EndFrame();
}

TEST_F(ScreenOverlayPackets, TheCrosshairIsADarkRimRoundABrightCentreDrawnOpaque) {
    beginGreyFrame();
    // Blending is on before the call, so the opaque state recorded below must come from
    // drawCrosshair itself.
    GR_SetBlendMode(2);
    drawCrosshair(1.5f, 4.0f);
    ASSERT_EQ(state_.packets.size(), 12u);
    // Packets 0..5 are the rim's disc and 6..11 the centre's. The order matters: both are opaque,
    // and the smaller centre has to cover the middle of the rim.
    for (std::size_t k = 0; k < 12; ++k) {
        const test::RecordedColour expected = k < 6 ? test::RecordedColour{0, 20, 0} : test::RecordedColour{40, 255, 60};
        EXPECT_EQ(state_.packets[k].colour(), expected) << k;
        EXPECT_EQ(state_.states[k].blend, 0) << k;
        EXPECT_EQ(state_.states[k].nativeDepth, 0) << k;
    }
    // Corner 0 lies on the x axis: radius x scale.
    EXPECT_NEAR(state_.packets[0].vertex(1).x - 192.0f, 0.95f * 4.0f * 1.5f, 0.13f); // half-float steps
    // The centre reaches 0.65 x 4 x 1.5 = 3.9 units to the right and the rim 5.7, so a dark ring
    // is left around it.
    EXPECT_NEAR(state_.packets[6].vertex(1).x - 192.0f, 0.65f * 4.0f * 1.5f, 0.13f);
    expectPassClosed("crosshair");
    Hal_EndFrame();
}

TEST(CrosshairXScale, KeepsTheDotRoundInEveryWindowTheFourThreePictureIsShownIn) {
    // A 4:3 picture of 384 x 240 units: a unit across is 1.2 times narrower than a unit down, however the
    // picture is placed; the fitted rectangle's rounding shows in the last digits.
    struct Case {
        int width;
        int height;
        bool adaptive;
        float scale;
    };
    // At 800 x 400 the picture is 400 high and about 533 wide, and (400 / 240) / (533 / 384) is
    // 1.2. At 101 x 100 the height 75.75 is cut to 75, which lowers the scale to about 1.188. A
    // window with no width or no height gets 1.
    for (const Case& c : std::vector<Case>{{800, 400, true, 1.2f},
                                           {800, 400, false, 1.2f},
                                           {320, 240, true, 1.2f},
                                           {400, 600, true, 1.2f},
                                           {400, 600, false, 1.2f},
                                           {101, 100, false, (75.0f / 240.0f) / (101.0f / 384.0f)}, // fitted 101 x 75
                                           {0, 240, true, 1.0f},
                                           {400, 0, false, 1.0f}}) {
        Hal_RenderSettings.adaptiveAspect = c.adaptive;
        EXPECT_NEAR(crosshairXScale(c.width, c.height), c.scale, 1e-3f)
            << c.width << "x" << c.height << " " << c.adaptive;
    }
    // The settings are global and this test has no fixture to restore them, so the defaults are
    // put back by hand.
    Hal_RenderSettings = Hal_RenderSettingsRecord{};
}

// The pictures: the packets a drawing queued over a grey frame, drawn by the GPU and by the reference.
class ScreenOverlayPictures : public ScreenOverlaysGl {
protected:
    template <typename Draw>
    void expectPictureMatches(const std::string& name, Draw draw) {
        ASSERT_TRUE(Hal_BeginFrame());
        // The sink is in place before the grey tile is drawn, so the reference rasteriser gets the
        // background too and blends over the same picture.
        test::RecordingPrimitiveSink sink;
        drawScreenTile({128, 128, 128}, 0, 0, kScreenWidth, kScreenHeight);
        Hal_FlushPrimitives();
        draw();
        // Draws whatever is still queued; the picture taken next would otherwise lack it.
        Hal_FlushPrimitives();
        const test::Rgba8Image actual = test::nativeImage();
        Hal_EndFrame();
        const test::ImageComparison comparison = test::compareWithReferenceOf(actual, sink.packets(), name);
        EXPECT_TRUE(comparison.matched()) << name << ": " << comparison.summary;
    }
};

TEST_F(ScreenOverlayPictures, BrightnessTintAndGuestFadesLookAsTheReferenceDrawsThem) {
    expectPictureMatches("brightness_0", [] { drawBrightnessOverlay(0); });
    expectPictureMatches("brightness_100", [] { drawBrightnessOverlay(100); });
    expectPictureMatches("tint", [] { drawFullscreenTint(true); });
    game::LegacyScreenFadeState fade;
    fade.fadeActive = true;
    fade.blendMode = 2;
    fade.colourD = {40, 40, 40};
    // An upright rectangle and a slanted quad, set apart so their edges don't overlap. They are
    // added over a grey that the tile has already lowered from 128 to about 88.
    fade.overlayQuads = {overlayQuad({{{-100, -60}, {0, -60}, {-100, 0}, {0, 0}}}),
                         overlayQuad({{{20, 10}, {150, 20}, {30, 100}, {140, 90}}})};
    expectPictureMatches("guest_fade_items", [&] { drawGuestScreenFades(fade, true); });
}

// The crosshair on a window twice as wide as tall with the adaptive aspect: as wide on screen as it is high.
class CrosshairOnAWideWindow : public test::HalGlTest {};

// Draws the dot twice: with the window's own scale it has to be round, and with scale 1 it has to
// be visibly narrow. The second run shows that the roundness comes from the scale.
TEST_F(CrosshairOnAWideWindow, TheDotIsRoundAndAsTheReferenceDrawsIt) {
    Hal_RenderSettings.adaptiveAspect = true;
    ASSERT_TRUE(initialise(192, 96));
    GR_ResetDrawEnv(384, 240);
    GR_DisplayEnv() = {};
    GR_ResetDisplayEnv(384, 240);
    struct Extent {
        int width = 0;
        int height = 0;
    };
    const auto extentOfGreen = [](const test::Rgba8Image& image) {
        // The box starts inside out, so an image without green gives a negative height, which the
        // check on dot.height below rejects.
        int left = image.width, right = -1, top = image.height, bottom = -1;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const test::Rgba8& p = image.at(x, y);
                // The grey background has equal channels and never passes. The rim's (0, 20, 0)
                // does, even after rounding to 5 bits makes its green 16.
                if (p[1] > p[0] + 10 && p[1] > p[2] + 10) { // the rim's green and the centre's
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        return Extent{right - left + 1, bottom - top + 1};
    };
    const float scale = crosshairXScale(192, 96);
    for (const float xScale : {scale, 1.0f}) {
        ASSERT_TRUE(Hal_BeginFrame());
        test::RecordingPrimitiveSink sink;
        // Grey past the guest frame's edges, over the whole window either way.
        drawScreenTile({128, 128, 128}, -200, -200, 800, 640);
        drawCrosshair(xScale, 40.0f);
        const test::Rgba8Image actual = test::nativeImage();
        Hal_EndFrame();
        const Extent dot = extentOfGreen(actual);
        ASSERT_GT(dot.height, 10);
        // An exact comparison works here, because xScale is a copy of scale and not a recomputed
        // value.
        if (xScale == scale) {
            EXPECT_NEAR(dot.width, dot.height, 1) << "round with the window's scale";
            const test::ImageComparison comparison =
                test::compareWithReferenceOf(actual, sink.packets(), "crosshair_wide_window", false);
            EXPECT_TRUE(comparison.matched()) << comparison.summary;
        } else {
            // An unscaled unit is 1.2 times narrower across than down: a dot 30 pixels high would
            // be 25 wide, so a gap of 4 leaves room for rounding.
            EXPECT_LE(dot.width + 4, dot.height) << "unscaled, the narrowed picture squeezes it";
        }
    }
}

} // namespace
} // namespace cx::platform
