#include "platform/hal/render/gr_presentation.h"

#include "platform/hal/render/hal_render_settings.h"

#include <gtest/gtest.h>
#include <array>

namespace {

// Each test sets the aspect mode it needs and puts the settings back.
class GrPresentation : public ::testing::Test {
protected:
    void TearDown() override { Hal_RenderSettings = Hal_RenderSettingsRecord{}; }
};

TEST_F(GrPresentation, FixedAspectPresentsTheLargestCentred4By3Rectangle) {
    struct Case {
        int width;
        int height;
        GR_Rect rect;
    };
    const Case cases[] = {
        {1920, 1080, {240, 0, 1440, 1080}}, // wider than 4:3: bars left and right
        {1024, 1024, {0, 128, 1024, 768}},  // taller: bars above and below
        {640, 480, {0, 0, 640, 480}},       // exactly 4:3
        {641, 480, {0, 0, 640, 480}},       // one column over: the odd column goes to the right
        {1, 1, {0, 0, 1, 1}},               // a side of 3/4 pixel still gets one
        {0, -5, {0, 0, 1, 1}},              // sides below 1 count as 1
        {100000, 3, {49998, 0, 4, 3}},
        {2000000000, 2000000000, {0, 250000000, 2000000000, 1500000000}}, // no overflow
    };
    Hal_RenderSettings.adaptiveAspect = false;
    for (const Case& c : cases) {
        EXPECT_EQ(GR_GetPresentationRect(c.width, c.height), c.rect) << c.width << "x" << c.height;
    }
}

TEST_F(GrPresentation, AdaptiveAspectPresentsTheWholeAreaAndScales4By3Content) {
    Hal_RenderSettings.adaptiveAspect = true;
    EXPECT_EQ(GR_GetPresentationRect(1920, 1080), (GR_Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(GR_GetPresentationRect(0, 0), (GR_Rect{0, 0, 1, 1}));

    struct Case {
        int width;
        int height;
        GR_Scale scale;
    };
    const Case cases[] = {
        {1920, 1080, {0.75f, 1.0f}},          // 16:9: narrowed to 4:3
        {1080, 1080, {1.0f, 0.75f}},          // square: flattened
        {640, 480, {1.0f, 1.0f}},             // 4:3 already
        {2, 0, {kGR_DisplayAspect / 2.0f, 1.0f}}, // height below 1 counts as 1
    };
    for (const Case& c : cases) {
        const GR_Scale scale = GR_GetAspectScale(c.width, c.height);
        EXPECT_FLOAT_EQ(scale.x, c.scale.x) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(scale.y, c.scale.y) << c.width << "x" << c.height;
    }
}

TEST_F(GrPresentation, FixedAspectNeverScales) {
    Hal_RenderSettings.adaptiveAspect = false;
    EXPECT_EQ(GR_GetAspectScale(1920, 1080), GR_Scale{});
    EXPECT_EQ(GR_GetAspectScale(1080, 1920), GR_Scale{});
}

TEST(GrMsaaSamples, ARequestGetsTheLargestCountThatItAndTheDriverBothReach) {
    struct Case {
        int requested;
        int driverMaximum;
        int used;
    };
    const Case cases[] = {
        {8, 4, 4}, {3, 8, 2}, {8, 8, 8}, {16, 32, 8}, {4, 2, 2}, {2, 1, 0}, {1, 8, 0}, {0, 8, 0}, {-4, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GR_ClampMsaaSamples(c.requested, c.driverMaximum), c.used)
            << c.requested << " on " << c.driverMaximum;
    }
}

// The clip position of (x, y, z, 1) under a column-major matrix.
std::array<float, 4> transform(const GR_Matrix4& m, float x, float y, float z) {
    std::array<float, 4> out{};
    for (int row = 0; row < 4; ++row) {
        out[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
    }
    return out;
}

TEST(GrProjection, TheDisplayOrthoMatrixMapsTheNormalisedScreenOntoClipSpaceWithYDown) {
    const GR_Matrix4 m = GR_OrthoMatrix(-0.5f, 0.5f, 0.5f, -0.5f, -1.0f, 1.0f);
    struct Case {
        float x, y, z;
        float clipX, clipY, clipZ;
    };
    // Screen y grows downwards: the top edge (-0.5) is clip +1.
    const Case cases[] = {
        {-0.5f, -0.5f, 0.0f, -1.0f, 1.0f, 0.0f},
        {0.5f, 0.5f, 0.0f, 1.0f, -1.0f, 0.0f},
        {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, -0.5f},
        {0.25f, -0.25f, -1.0f, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        const auto clip = transform(m, c.x, c.y, c.z);
        EXPECT_FLOAT_EQ(clip[0], c.clipX);
        EXPECT_FLOAT_EQ(clip[1], c.clipY);
        EXPECT_FLOAT_EQ(clip[2], c.clipZ);
        EXPECT_FLOAT_EQ(clip[3], 1.0f);
    }
    // glOrtho's convention for a plain box.
    const GR_Matrix4 box = GR_OrthoMatrix(0.0f, 320.0f, 240.0f, 0.0f, 0.0f, 1.0f);
    const auto corner = transform(box, 320.0f, 240.0f, 1.0f);
    EXPECT_FLOAT_EQ(corner[0], 1.0f);
    EXPECT_FLOAT_EQ(corner[1], -1.0f);
    EXPECT_FLOAT_EQ(corner[2], -3.0f);
}

TEST(GrProjection, Projection3DPutsViewDepthOneOver128OnTheNearPlaneAndAbout1000OnTheFarPlane) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kGR_DepthProjectionScale), 0xBF800083u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kGR_DepthProjectionTranslation), 0x3C800042u);
    const GR_Matrix4 m = GR_Projection3DMatrix();
    // Stored depth with GL's default depth range: 0.5 * z / w + 0.5. Reversed: near 1, far 0.
    const auto storedDepth = [&](float viewDepth) {
        const auto clip = transform(m, 0.0f, 0.0f, viewDepth);
        EXPECT_FLOAT_EQ(clip[3], viewDepth);
        return 0.5f * clip[2] / clip[3] + 0.5f;
    };
    EXPECT_NEAR(storedDepth(1.0f / 128.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(storedDepth(1000.0f), 0.0f, 1e-5f);
    EXPECT_GT(storedDepth(10.0f), storedDepth(100.0f)); // nearer is greater
    EXPECT_NEAR(m[0], 2.002f, 1e-3f);
    EXPECT_EQ(m[0], m[5]);
}

} // namespace
