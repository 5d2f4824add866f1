// The frame renderer's picture against the reference: the retail-shaped mission at gameplay frame 12 drawn by
// the renderer into a 384 x 240 target, read back, and compared with the reference rasteriser's render of the
// packets of the same tables, in the order the renderer drew them, over the same VRAM. The reference models
// neither filtering nor anti-aliasing, so both are off; native depth and the adaptive aspect are on, the sky
// off. Packets whose vertices are all precise are interpolated perspective-correctly, as the GPU draws them, and
// the adaptive aspect narrows the geometry about the picture's centre in both.

#include "app/loop/render/mission_frame_renderer.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/render/dumped_packet_picture.h"
#include "support/render/image_compare.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/session/retail_shaped_session.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using namespace cx::test;

constexpr int kTargetWidth = 384;
constexpr int kTargetHeight = 240;
constexpr std::uint32_t kGameplaySteps = 12;

// The packets of every table the frame drew, in drawing order.
class PacketWatch final : public FrameWatch {
public:
    void table(FrameTable, const PacketTag* entries) override {
        for (DumpedPacket& packet : walkOrderingTable(entries)) {
            packets.push_back(std::move(packet));
        }
    }
    void step(FrameStep) override {}

    std::vector<DumpedPacket> packets;
};

class MissionFrameGolden : public HalGlTest {};

TEST_F(MissionFrameGolden, TheRetailShapedSceneDrawsAsTheReferenceDrawsItsTables) {
    Hal_RenderSettings.adaptiveAspect = true;
    Hal_RenderSettings.smaa = false;
    Hal_RenderSettings.bilinearFiltering = false;
    ASSERT_TRUE(initialise(kTargetWidth, kTargetHeight));
    GR_ResetDrawEnv(kTargetWidth, kTargetHeight);
    GR_ResetDisplayEnv(kTargetWidth, kTargetHeight);
    GR_EnableDepthTest(true);

    const RetailShapedPackage mission(readFile(CX_GUEST_RETAIL_MISSION));
    game::GameplaySession session(mission.package(), false);
    for (int step = 0; step < 64 && session.mode() == game::GameplayMode::Intro; ++step) {
        session.update({});
        session.finishGuestUpdate();
    }
    ASSERT_EQ(session.mode(), game::GameplayMode::Gameplay);
    for (std::uint32_t step = 0; step < kGameplaySteps; ++step) {
        if (session.update({})) {
            session.runGuestUpdate();
        }
        session.finishGuestUpdate();
    }
    ASSERT_FALSE(session.faulted()) << session.faultReason();

    PacketWatch watch;
    const std::unique_ptr<MissionRenderer> renderer = makeMissionFrameRenderer({.watch = &watch});
    renderer->loadMissionResources(session, mission.package(), false);
    RenderSnapshot snapshot;
    renderer->captureSnapshot(session, snapshot, 1);
    ASSERT_TRUE(Hal_BeginFrame());
    const WorldFrameStats stats = renderer->render({.session = &session,
                                                    .previous = &snapshot,
                                                    .current = &snapshot,
                                                    .interpolated = &snapshot,
                                                    .interpolation = 1.0,
                                                    .collectStatistics = true});
    EXPECT_GT(stats.submitted, 0u);
    ASSERT_FALSE(watch.packets.empty());
    const Rgba8Image actual = nativeImage();
    ASSERT_EQ(actual.width, kTargetWidth);
    ASSERT_EQ(actual.height, kTargetHeight);

    // The target is wider than 4:3, so the adaptive aspect narrows the world: a reference that ignored it
    // would place every texel of the room up to a sixth of the picture away from the renderer's.
    const GuestPicturePlacement at = guestPicturePlacement(kTargetWidth, kTargetHeight);
    ASSERT_LT(at.scaleX, 0.9f);
    ReferenceRasteriser reference(kTargetWidth, kTargetHeight);
    reference.setPreciseTone(true);
    const std::array<std::uint8_t, 3> background = GR_DrawEnv().backgroundColour;
    reference.clear({background[0], background[1], background[2], 255});
    for (const DumpedPacket& packet : watch.packets) {
        const std::size_t count = packet.vertices.size();
        ASSERT_TRUE((count == 3 || count == 4) && packet.kind != "RAW" && packet.kind != "BROKEN") << packet.line;
        drawDumpedPacket(reference, packet, at);
    }
    const ReferenceImage expected = reference.image();
    // The room fills the picture: the comparison is not won on the background.
    const auto backgroundPixels = std::count(expected.image.pixels.begin(), expected.image.pixels.end(),
                                             Rgba8{background[0], background[1], background[2], 255});
    EXPECT_LT(backgroundPixels, kTargetWidth * kTargetHeight / 2);

    const std::filesystem::path folder = startFolder() / "render_failures" / "MissionFrameGolden";
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, watch.packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary << "; packets in " << folder.string();
}

} // namespace
} // namespace cx::platform
