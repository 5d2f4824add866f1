#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/render/hal_render_settings.h"
#include "render/world/camera/guest_window_rect.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

TEST(GuestWindowRect, WindowShapes) {
    const struct {
        int width, height;
        bool adaptive;
        GuestWindowRect rect;
    } cases[] = {
        {1920, 1080, true, {-64, 0, 448, 240}},  // 16:9: 4:3 picture centred, 64 units either side
        {1920, 1080, false, {0, 0, 384, 240}},   // stretched: the picture is the window
        {640, 480, true, {0, 0, 384, 240}},      // already 4:3
        {800, 480, true, {-48, 0, 432, 240}},    // 5:3: a scale of 0.8 in single precision
        {384, 480, true, {0, -80, 384, 320}},    // the scale comes out a hair small: edges must not round out
        {1080, 1920, true, {0, -165, 384, 405}}, // tall: top and bottom extend
        {10000, 100, true, {-1344, 0, 1728, 240}}, // the scale stops at 1/8
        {0, -5, true, {0, -40, 384, 280}},         // sides below 1 count as 1: a square window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.adaptive ? " adaptive" : ""));
        EXPECT_EQ(computeGuestWindowRect(c.width, c.height, c.adaptive), c.rect);
    }
}

TEST(GuestWindowRect, StretchOverTheWindow) {
    constexpr GuestWindowRect kWide{-64, 0, 448, 240};
    constexpr GuestWindowRect kPicture{};
    const struct {
        const char* name;
        GuestScreenRect rect;
        GuestWindowRect window;
        GuestScreenRect stretched;
    } cases[] = {
        {"full width over a wide window", {0, 10, 384, 20}, kWide, {-64, 10, 512, 20}},
        {"middle half", {96, 0, 192, 240}, kWide, {64, 0, 256, 240}},
        {"rounded edges", {1, 3, 2, 4}, kWide, {-63, 3, 3, 4}},
        {"no width keeps one", {100, 0, 0, 5}, kWide, {69, 0, 1, 5}},
        {"negative width keeps one", {100, 0, -30, 5}, kWide, {69, 0, 1, 5}},
        {"picture-sized window changes nothing", {17, 2, 33, 9}, kPicture, {17, 2, 33, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stretchGuestRectToWindow(c.rect, c.window), c.stretched);
    }
}

// The forms without arguments read the platform's window size and its adaptive-aspect setting.
TEST(GuestWindowRect, ReadsThePlatformsWindowAndSetting) {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    const int savedWidth = frame.windowWidth;
    const int savedHeight = frame.windowHeight;
    const bool savedAdaptive = Hal_RenderSettings.adaptiveAspect;

    frame.windowWidth = 1920;
    frame.windowHeight = 1080;
    Hal_RenderSettings.adaptiveAspect = true;
    EXPECT_EQ(computeGuestWindowRect(), (GuestWindowRect{-64, 0, 448, 240}));
    EXPECT_EQ(stretchGuestRectToWindow(GuestScreenRect{0, 0, 384, 240}), (GuestScreenRect{-64, 0, 512, 240}));
    Hal_RenderSettings.adaptiveAspect = false;
    EXPECT_EQ(computeGuestWindowRect(), (GuestWindowRect{0, 0, 384, 240}));

    frame.windowWidth = savedWidth;
    frame.windowHeight = savedHeight;
    Hal_RenderSettings.adaptiveAspect = savedAdaptive;
}

} // namespace
} // namespace cx::platform::test
