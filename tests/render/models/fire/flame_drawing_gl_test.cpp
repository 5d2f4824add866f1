// CFIRE sprites and flame volumes to pixels. The sprite quads of a run of particles drawn through the
// platform's ordering-table door at 384 x 240 one to one, against the reference rasteriser's render of the
// packets the ordering-table dump reads back; and the volumes the same particles add, ray-marched by the
// volumetric pass: a volume has no exact reference, so the picture is checked by where it is bright and in
// which colour.

#include "../mesh/mesh_fixture.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/effects/effect_drawing.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/effects/gr_effect_gl.h"
#include "platform/hal/render/effects/gr_volumetric_effect.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/models/fire/flame_particles.h"
#include "render/textures/effects/spfx_atlas.h"
#include "support/render/dumped_packet_picture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using namespace cx::test;

// The draw environment and the reference both start from this colour. Its low red and moderate
// blue let the added flame colours, which have no blue, be told apart from it.
constexpr Rgba8 kFlameGlBackground{20, 30, 60, 255};
constexpr std::uint16_t kAdditivePageWord = 0x0125; // page 5, 16-bit texels, added

// A flame frame: 16 x 16 blocks of orange, yellow and red, every texel with its semi-transparency bit, as a
// CFIRE palette's entries have it.
void loadFlamePage() {
    // Channels are five bits wide, 0 to 31. The sum of the block's column and row picks the
    // colour, which gives diagonal bands: the block at u 0, v 0 is orange, its right and lower
    // neighbours are yellow.
    constexpr std::array<std::array<int, 3>, 3> kColours{{{31, 16, 0}, {31, 31, 0}, {31, 0, 0}}};
    std::vector<std::uint16_t> texels(64 * 64);
    for (int v = 0; v < 64; ++v) {
        for (int u = 0; u < 64; ++u) {
            const auto& c = kColours[static_cast<std::size_t>((u / 16 + v / 16) % 3)];
            texels[static_cast<std::size_t>(v * 64 + u)] = psxColour(c[0], c[1], c[2]) | 0x8000u;
        }
    }
    // The copy lands at x 320 because texture page 5 starts at 5 x 64. The upload must follow it
    // and come before any drawing, or the texture would still lack these texels.
    GR_CopyVRAMRect(texels.data(), 0, 0, 64, 64, 320, 0);
    GR_UploadDirtyVRAM();
}

// These frames carry sizes and a palette block but no pixels: the picture comes from the page
// loaded above, through the atlas. The list lengths only have to cover the frame indices that the
// runs use.
game::SpfxFrameSet flameFrames() {
    game::TimImage frame;
    frame.pixelMode = 1;
    frame.pixels.width = 16; // 32 texels
    frame.pixels.height = 64;
    frame.clut = game::TimBlock{};
    game::SpfxFrameSet set;
    set.fire.assign(16, frame);
    set.expl.assign(12, frame);
    return set;
}

// Every cell of every family points at the same 32 x 64 texels, with inclusive right and bottom
// edges, so the choice of frame cannot change the picture. The palette word can be 0 because
// 16-bit texels hold their colours directly.
game::SpfxAtlas flameAtlas() {
    game::SpfxAtlas atlas;
    atlas.valid = true;
    for (auto& family : atlas.frames) {
        for (auto& cell : family) {
            cell = {.tpage = kAdditivePageWord, .clut = 0, .left = 0, .top = 0, .right = 31, .bottom = 63};
        }
    }
    return atlas;
}

// Three particles at different depths, sides, sizes and green tints, so that a mistake in
// projection, scale or colour shows in at least one of them. Sizes are 160, 200 and 240, and green
// runs 100, 114, 128.
std::array<CfireParticle, 3> flameRun() {
    std::array<CfireParticle, 3> run{};
    const std::array<std::array<std::int32_t, 3>, 3> at{{{-150, 20, 600}, {40, -30, 450}, {160, 40, 800}}};
    for (std::size_t i = 0; i < run.size(); ++i) {
        run[i].position = at[i];
        run[i].family = 1;
        run[i].familyOne = 1;
        run[i].frame = static_cast<std::uint8_t>(i);
        run[i].size = 160.0 + 40.0 * static_cast<double>(i);
        run[i].tint = {128, static_cast<std::uint8_t>(100 + 14 * i), 90};
    }
    return run;
}

// Submit state and model lighting are global, so they are reset both before and after a test,
// inside the lifetime of the base fixture's GL objects.
class FlameDrawingGl : public BatchGlTest {
protected:
    void SetUp() override {
        BatchGlTest::SetUp();
        resetSubmitState();
        resetModelLighting();
    }
    void TearDown() override {
        resetModelLighting();
        gHasGuestFrame = 0;
        resetSubmitState();
        BatchGlTest::TearDown();
    }

    static inline math::GteMatrix camera; // the precise tables key on its address
};

// The packets link the two pictures: the platform draws the ordering table they sit in, and the
// reference draws the same packets as read back from the dump. A wrong position computed before
// the packet is written would therefore appear in both and pass here; this test covers the step
// from packets to pixels.
TEST_F(FlameDrawingGl, FlameSpritesDrawAsTheReferenceDrawsTheirDumpedPackets) {
    // The target has the size of the guest picture, so one guest pixel is one native pixel and no
    // scaling enters the comparison.
    ASSERT_TRUE(initialise(kGuestPictureWidth, kGuestPictureHeight));
    GR_ResetDrawEnv(kGuestPictureWidth, kGuestPictureHeight);
    GR_DisplayEnv() = {};
    GR_ResetDisplayEnv(kGuestPictureWidth, kGuestPictureHeight);
    GR_DrawEnv().backgroundColour = {kFlameGlBackground[0], kFlameGlBackground[1], kFlameGlBackground[2]};
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 0;
    loadFlamePage();
    ASSERT_TRUE(Hal_BeginFrame());
    camera = buildGteCameraMatrix(kStraightCamera);
    // The camera must be filled before this call and keep its address until the flames are drawn,
    // which is why the static member is used and not a local.
    beginCameraFrame(camera);

    ModelFrame frame;
    const game::SpfxFrameSet frames = flameFrames();
    const game::SpfxAtlas atlas = flameAtlas();
    const std::array<CfireParticle, 3> run = flameRun();
    drawFireEmitterFlames(frames, run, atlas, kStraightCamera, camera, frame.span(), *frame.store,
                          frame.stats, 1.0, nullptr);
    const std::vector<DumpedPacket> packets = frame.drawn();
    ASSERT_EQ(packets.size(), 3u) << frame.dump();
    Hal_DrawOrderingTable(frame.table.head());
    const Rgba8Image actual = nativeImage();

    const GuestPicturePlacement placement = guestPicturePlacement(kGuestPictureWidth, kGuestPictureHeight);
    ReferenceRasteriser reference(kGuestPictureWidth, kGuestPictureHeight);
    reference.clear(kFlameGlBackground);
    for (const DumpedPacket& packet : packets) {
        ASSERT_EQ(packet.kind, "GT4") << packet.line;
        ASSERT_TRUE(packet.semiTransparent()) << packet.line;
        // A packet without precise vertices would be rounded to whole pixels, and its edges would
        // then be a different test.
        ASSERT_TRUE(packet.vertices[0].precise) << packet.line;
        drawDumpedPacket(reference, packet, placement); // added, as the page word says
    }
    ReferenceImage expected = reference.image();
    // Pixels outside the placed picture are set back to the background in the expected image, so
    // they are compared with plain background.
    clearOutsidePicture(expected, placement, kFlameGlBackground);
    // The flames add their orange over the background: red well above blue in many pixels.
    EXPECT_GT(std::count_if(actual.pixels.begin(), actual.pixels.end(),
                            [](const Rgba8& p) { return p[0] > 200 && p[2] < 120; }),
              2000);
    const std::filesystem::path folder = startFolder() / "render_failures" / "FlameDrawingGl";
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    // The pictures and packets are written out before the failure is reported, so that the folder
    // holds what the summary speaks of.
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    Hal_EndFrame();
}

// The volumetric setting and the frame flag are globals that the test switches on, so TearDown
// clears both before the base fixture goes.
class FlameVolumesGl : public EffectGlTest {
protected:
    static inline math::GteMatrix camera;

    void TearDown() override {
        Hal_RenderSettings.volumetricEffects = false;
        GR_Volumetric().frameFlag = false;
        EffectGlTest::TearDown();
    }
};

TEST_F(FlameVolumesGl, ParticleVolumesShineInFlameColoursWhereTheyProject) {
    Hal_RenderSettings.volumetricEffects = true;
    beginEffectFrame();
    // Taken before anything is drawn, this picture is the baseline for each pixel comparison
    // below.
    const GlImage before = readNativeColour();
    ASSERT_TRUE(GR_BeginVolumetricFrame()) << "the volumetric pass is built on this context";

    resetSubmitState();
    camera = buildGteCameraMatrix(kStraightCamera);
    beginCameraFrame(camera);
    ModelFrame frame;
    // One flame left of the centre, near; the right half stays empty.
    CfireParticle flame;
    // With a projection distance of 320 the centre falls about 55 guest pixels left of the middle:
    // -120 x 320 / 700.
    flame.position = {-120, 0, 700};
    flame.family = 1;
    flame.familyOne = 1;
    flame.size = 300.0;
    flame.tint = {128, 128, 128};
    std::vector<GR_VolumetricEffect> volumes;
    const std::array run{flame};
    // Passing a list makes the volumes go there instead of into the frame's store, so the test can
    // hand them to the pass itself.
    drawFireEmitterFlames(flameFrames(), run, flameAtlas(), kStraightCamera, camera, frame.span(),
                          *frame.store, frame.stats, 1.0, &volumes);
    ASSERT_EQ(volumes.size(), 1u);
    GR_DrawVolumetricEffects(volumes.data(), static_cast<int>(volumes.size()), 320.0f, 0.0f, 0.5f);
    const GlImage after = readNativeColour();
    // Drawing uses up the frame flag, so each further frame has to begin with
    // GR_BeginVolumetricFrame again.
    EXPECT_FALSE(GR_Volumetric().frameFlag);

    // The rectangle is worked out from the volume with the same 320 that was passed to the draw,
    // so it bounds the picture that was really made.
    const GR_VolumeAxes axes = GR_VolumeBasis(volumes[0]);
    const GR_Size internal = GR_InternalSize();
    const GR_Rect rect =
        GR_VolumeScreenRect(volumes[0], axes, 320.0f, GR_GetPresentationRect(internal.width, internal.height),
                            GR_WindowAspectScale());
    ASSERT_GT(rect.width, 0);
    ASSERT_GT(rect.height, 0);
    std::size_t brighter = 0;
    std::size_t warm = 0;
    std::size_t changedOutside = 0;
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            const Rgba8& a = after.at(x, y);
            const Rgba8& b = before.at(x, y);
            const bool inside =
                x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
            if (!inside) {
                changedOutside += a != b ? 1 : 0;
                continue;
            }
            // The margin of 20 leaves out faint edges, where rounding could tip the balance
            // between red and blue.
            if (a[0] > b[0] + 20) {
                ++brighter;
                warm += a[0] >= a[2] ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(changedOutside, 0u) << "nothing is drawn beyond the volume's screen rectangle";
    EXPECT_GT(brighter, 20u) << "the flame shines inside its rectangle";
    // Comparing the two counts demands that each brightened pixel is warm; the check before it
    // keeps this from passing with none.
    EXPECT_EQ(warm, brighter) << "in flame colours: red at least as strong as blue";
    EXPECT_LT(rect.x + rect.width / 2, after.width / 2) << "left of the centre, where the particle is";

    // The same particle in the next frame gives the same volume and the same pixels.
    glClearColor(0.1f, 0.1f, 0.1f, 0.0f);
    // The first flame is still in this framebuffer. Without the clear the second would be drawn
    // over it and could not give equal pixels.
    glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(GR_BeginVolumetricFrame());
    std::vector<GR_VolumetricEffect> again;
    drawFireEmitterFlames(flameFrames(), run, flameAtlas(), kStraightCamera, camera, frame.span(),
                          *frame.store, frame.stats, 1.0, &again);
    ASSERT_EQ(again.size(), 1u);
    // A comparison of raw bytes catches a change in any field, so nothing in the volume may depend
    // on the time or on the number of frames drawn.
    EXPECT_EQ(std::memcmp(&again[0], &volumes[0], sizeof(GR_VolumetricEffect)), 0);
    GR_DrawVolumetricEffects(again.data(), 1, 320.0f, 0.0f, 0.5f);
    const GlImage repeated = readNativeColour();
    EXPECT_TRUE(repeated.pixels == after.pixels) << "the volume draws alike frame after frame";
}

} // namespace
} // namespace cx::platform::test
