// The six-box figure on a real OpenGL context: drawn through the platform's ordering-table door at 384 x 240,
// read back, and looked at where its head, torso, arm and leg project and around it.

#include "../submit/submit_fixture.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_presentation.h"
#include "render/world/passes/player_model_pass.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "support/render/image_compare.h"
#include "support/render/packet_builder.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using namespace cx::test;

constexpr int kDisplayWidth = 384;
constexpr int kDisplayHeight = 240;
constexpr Rgba8 kGlBackground{51, 102, 153, 255};

class FallbackPlayerGl : public BatchGlTest {
protected:
    void TearDown() override {
        resetSubmitState();
        BatchGlTest::TearDown();
    }
};

// Near either shade of a box colour (a face's first triangle at three quarters, its second at full
// brightness): the display's tone curve darkens flat colours by up to about 16 per channel.
bool isShadeOf(const Rgba8& pixel, const std::array<int, 3>& colour) {
    for (const int numerator : {3, 4}) {
        bool close = true;
        for (std::size_t c = 0; c < 3; ++c) {
            close = close && std::abs(int(pixel[c]) - colour[c] * numerator / 4) <= 24;
        }
        if (close) {
            return true;
        }
    }
    return false;
}

std::string describe(const Rgba8& pixel) {
    return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]);
}

TEST_F(FallbackPlayerGl, TheFigureStandsWhereItsBoxesProject) {
    ASSERT_TRUE(initialise(kDisplayWidth, kDisplayHeight));
    GR_ResetDrawEnv(kDisplayWidth, kDisplayHeight);
    GR_DisplayEnv() = {};
    GR_ResetDisplayEnv(kDisplayWidth, kDisplayHeight);
    GR_DrawEnv().backgroundColour = {kGlBackground[0], kGlBackground[1], kGlBackground[2]};
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 0;
    ASSERT_TRUE(Hal_BeginFrame());

    resetSubmitState();
    static math::GteMatrix camera; // the precise tables key on its address
    camera = buildGteCameraMatrix(kStraightCamera);
    beginCameraFrame(camera);

    auto store = std::make_unique<WorldPacketStore>();
    store->fallbackPlayerTriangles.reserve(72);
    store->fallbackPlayerTriangles.lock();
    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    WorldFrameStats stats{.enabled = true};
    // Feet 300 below the eye, 1500 ahead: the whole figure is on screen.
    drawFallbackPlayer({0.0, 300.0, 1500.0}, camera, *table.entries, *store, stats);
    EXPECT_EQ(stats.submitted, 72u);
    EXPECT_EQ(stats.rejected, 0u);
    Hal_DrawOrderingTable(table.head());
    const Rgba8Image actual = nativeImage();
    ASSERT_EQ(actual.width, kDisplayWidth);

    // A guest point (x, y) is at (192 + 320 x / z, 120 + 320 y / z), then placed by the presenter.
    const GR_Rect rect = GR_GetPresentationRect(kDisplayWidth, kDisplayHeight);
    const auto at = [&](double x, double y, double z) {
        const double gx = 192.0 + 320.0 * x / z;
        const double gy = 120.0 + 320.0 * y / z;
        return actual.at(static_cast<int>(rect.x + gx * rect.width / kDisplayWidth),
                         static_cast<int>(rect.y + gy * rect.height / kDisplayHeight));
    };
    struct Probe {
        const char* part;
        std::array<double, 3> point; // on the box's front face
        std::array<int, 3> colour;
    };
    const Probe probes[] = {
        {"head", {0, 300 - 385, 1500 - 38}, {168, 112, 80}},
        {"torso", {0, 300 - 255, 1500 - 38}, {28, 68, 108}},
        {"right arm", {78, 300 - 252, 1500 - 28}, {24, 58, 94}},
        {"left leg", {-28, 300 - 91, 1500 - 34}, {24, 34, 48}},
    };
    for (const Probe& probe : probes) {
        const Rgba8 pixel = at(probe.point[0], probe.point[1], probe.point[2]);
        EXPECT_TRUE(isShadeOf(pixel, probe.colour)) << probe.part << ": " << describe(pixel);
    }
    // Above the head, between the legs' feet and beside the arms lies the background.
    for (const std::array<double, 3>& point :
         {std::array<double, 3>{0, 300 - 520, 1500}, std::array<double, 3>{0, 300 - 20, 1500},
          std::array<double, 3>{160, 300 - 250, 1500}, std::array<double, 3>{-160, 300 - 250, 1500}}) {
        const Rgba8 pixel = at(point[0], point[1], point[2]);
        EXPECT_TRUE(std::abs(pixel[0] - kGlBackground[0]) <= 9 &&
                    std::abs(pixel[1] - kGlBackground[1]) <= 9 && std::abs(pixel[2] - kGlBackground[2]) <= 9)
            << point[0] << "," << point[1] << ": " << describe(pixel);
    }
    if (::testing::Test::HasFailure()) {
        const std::filesystem::path folder = startFolder() / "render_failures" / "FallbackPlayerGl";
        std::filesystem::create_directories(folder);
        std::vector<std::uint8_t> rgba;
        for (const Rgba8& pixel : actual.pixels) {
            rgba.insert(rgba.end(), pixel.begin(), pixel.end());
        }
        writeFile(folder / "actual.png", writePngRgba8(actual.width, actual.height, rgba));
    }
    Hal_EndFrame();
}

} // namespace
} // namespace cx::platform::test
