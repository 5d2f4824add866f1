// Combat effects to pixels: a frame of decals, flashes, impacts, a blot spray, a guest triangle and effect
// lines drawn through the platform's ordering-table door at 384 x 240 one to one. The polygons must come out
// as the reference rasteriser draws the packets the ordering-table dump reads back, from the combat images
// uploaded at their VRAM places; the lines, which the reference does not draw, are read back along their
// path: lit from end to end, in their start colour at the start and their end colour at the end.

#include "combat_fixture.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/effects/combat/combat_sprites.h"
#include "render/effects/combat/effect_lines.h"
#include "render/effects/combat/spfx_animations.h"
#include "support/render/dumped_packet_picture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using namespace cx::test;

constexpr Rgba8 kBackground{51, 102, 153, 255};

class CombatEffectsGl : public BatchGlTest, public CombatScene {
protected:
    void SetUp() override {
        BatchGlTest::SetUp();
        resetSubmitState();
    }
    void TearDown() override {
        resetSubmitState();
        BatchGlTest::TearDown();
    }

    void beginPicture() {
        ASSERT_TRUE(initialise(kGuestPictureWidth, kGuestPictureHeight));
        GR_ResetDrawEnv(kGuestPictureWidth, kGuestPictureHeight);
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(kGuestPictureWidth, kGuestPictureHeight);
        GR_DrawEnv().backgroundColour = {kBackground[0], kBackground[1], kBackground[2]};
        GR_ResetBatch();
        GR_Batch().singlePrimitive = 0;
        combat_->uploadToVram();
        GR_UploadDirtyVRAM();
        ASSERT_TRUE(Hal_BeginFrame());
        camera = buildGteCameraMatrix(kStraightCamera);
        beginCameraFrame(camera);
    }

    static inline math::GteMatrix camera; // the precise tables key on its address
};

// The words of a quad over the whole of BHOLE at its retail place.
std::array<std::uint32_t, 4> bholeWords(const game::TimImage& image) {
    const std::uint32_t u0 = (image.pixels.x % 64) * 2;
    const std::uint32_t u1 = u0 + image.pixels.width * 2 - 1;
    const std::uint32_t v0 = image.pixels.y % 256;
    const std::uint32_t v1 = (image.pixels.y + image.pixels.height - 1) % 256;
    const std::uint32_t clut = (image.clut->x / 16) | (std::uint32_t{image.clut->y} << 6);
    const std::uint32_t page = (image.pixels.x / 64) | ((image.pixels.y / 256) << 4) | (1u << 7);
    return {u0 | v0 << 8 | clut << 16, u1 | v0 << 8 | page << 16, u0 | v1 << 8, u1 | v1 << 8};
}

TEST_F(CombatEffectsGl, AFrameOfCombatEffectsDrawsAsTheReferenceDrawsItsPackets) {
    beginPicture();
    // A bullet hole on a wall facing the camera, left of centre.
    SpfxRecord hole;
    hole.corners = {{{-100, -20, 400}, {-60, -20, 400}, {-60, 20, 400}, {-100, 20, 400}}};
    hole.words = bholeWords(combat_->image(game::CombatImage::Bhole));
    spfx_ = {hole};
    // A flash at a muzzle right of centre.
    drawing_.answers.muzzlePoint = math::PrecisePoint{60, 0, 320};
    game::LegacyWeaponEvent shot;
    shot.weaponSlot = 1;
    shot.shooterIndex = 2;
    weaponEvents_ = {shot};
    // An impact and a fresh blot spray below the centre.
    game::ShotEvent impact;
    impact.kind = 2;
    impact.position = {-30, -50, 400};
    impact.intensity = 1.0;
    game::ShotEvent spray = impact;
    spray.kind = 1;
    spray.position = {40, -60, 400};
    spray.shotNumber = 77;
    Access::shotEvents(*session_) = {impact, spray};
    // An opaque guest triangle above the centre.
    GuestEffectItem triangle;
    triangle.kind = 9;
    triangle.position = guestPoint(0, 50, 320);
    triangle.colour = {250, 200, 40};
    triangle.size = 12;
    triangle.angleOffsetA = 1365;
    triangle.angleOffsetB = 2731;
    items_ = {triangle};
    // Two lines across the top of the picture, where nothing else is drawn.
    EffectLineRecord line;
    line.kind = 1;
    line.start = guestPoint(-150, 100, 320);
    line.end = guestPoint(150, 100, 320);
    line.colourA = {255, 0, 0};
    line.colourB = {0, 0, 255};
    EffectLineRecord second = line;
    second.start = guestPoint(-150, 90, 320);
    second.end = guestPoint(150, 80, 320);
    lines_ = {line, second};

    CombatFireDrawing fire;
    StandardCombatEffectPasses passes(fire);
    CombatEffectState state;
    drawCombatEffects(frameWith(camera), state, passes);
    const std::vector<DumpedPacket> packets = effectPackets();
    ASSERT_EQ(packets.size(), stats_.submitted);
    ASSERT_EQ(packets.size(), 1u + 1u + 1u + 9u + 1u + 2u) << dumpOrderingTable(effect_->data());
    ASSERT_EQ(stats_.rejected, 0u);
    Hal_DrawOrderingTable(effect_->head());
    const Rgba8Image actual = nativeImage();
    Hal_EndFrame();
    ASSERT_EQ(actual.width, kGuestPictureWidth);

    const GuestPicturePlacement placement = guestPicturePlacement(kGuestPictureWidth, kGuestPictureHeight);
    ReferenceRasteriser reference(kGuestPictureWidth, kGuestPictureHeight);
    reference.setPreciseTone(true);
    reference.clear(kBackground);
    std::vector<std::array<DumpedVertex, 2>> drawnLines;
    for (const DumpedPacket& packet : packets) {
        if (packet.vertices.size() == 2) {
            drawnLines.push_back({packet.vertices[0], packet.vertices[1]});
            continue;
        }
        ASSERT_TRUE(packet.vertices[0].precise) << "every polygon refers to its precise vertices: " << packet.line;
        drawDumpedPacket(reference, packet, placement);
    }
    ReferenceImage expected = reference.image();
    clearOutsidePicture(expected, placement, kBackground);

    // The lines: every column between their ends has a lit pixel on the line's row (within a pixel), red at
    // the start, blue at the end; those pixels are then taken out of the polygon comparison.
    ASSERT_EQ(drawnLines.size(), 2u);
    for (const auto& [start, end] : drawnLines) {
        EXPECT_EQ(start.colour, (std::array<std::uint8_t, 3>{255, 0, 0}));
        EXPECT_EQ(end.colour, (std::array<std::uint8_t, 3>{0, 0, 255}));
        // Where the presenter puts the guest picture's points.
        const double ax = placement.x + start.x * placement.scaleX;
        const double ay = placement.y + start.y * placement.scaleY;
        const double bx = placement.x + end.x * placement.scaleX;
        const double by = placement.y + end.y * placement.scaleY;
        int lit = 0;
        const int first = static_cast<int>(std::ceil(ax)) + 1;
        const int last = static_cast<int>(std::floor(bx)) - 1;
        ASSERT_GT(last - first, 200);
        for (int x = first; x <= last; ++x) {
            const double t = (x - ax) / (bx - ax);
            const int row = static_cast<int>(std::lround(ay + t * (by - ay)));
            bool found = false;
            for (int y = row - 1; y <= row + 1; ++y) {
                const Rgba8 pixel = actual.at(x, y);
                const int red = pixel[0];
                const int blue = pixel[2];
                if (red + blue > 200 && pixel[1] < 40) {
                    found = true;
                    // Gouraud along the line: red fades to blue.
                    EXPECT_NEAR(red, 255 * (1 - t), 24) << "column " << x;
                    EXPECT_NEAR(blue, 255 * t, 24) << "column " << x;
                }
                expected.image.at(x, y) = pixel;
            }
            lit += found ? 1 : 0;
        }
        EXPECT_EQ(lit, last - first + 1) << "the line is unbroken";
        // The end pixels, whose coverage the rasterisers may decide either way.
        for (const int x : {first - 2, first - 1, last + 1, last + 2}) {
            const double t = std::clamp((x - ax) / (bx - ax), 0.0, 1.0);
            const int row = static_cast<int>(std::lround(ay + t * (by - ay)));
            for (int y = row - 1; y <= row + 1; ++y) {
                expected.image.at(x, y) = actual.at(x, y);
            }
        }
    }

    // The polygons reach the picture: the flash's white core and the guest triangle's yellow.
    EXPECT_GT(std::count_if(actual.pixels.begin(), actual.pixels.end(),
                            [](const Rgba8& p) { return p[0] > 240 && p[1] > 190 && p[2] < 90; }),
              20);
    const auto background = std::count(expected.image.pixels.begin(), expected.image.pixels.end(), kBackground);
    EXPECT_LT(background, kGuestPictureWidth * kGuestPictureHeight - 2000) << "the effects cover the picture";

    const std::filesystem::path folder = startFolder() / "render_failures" / "CombatEffectsGl";
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary << "; pictures in " << folder.string();
}

} // namespace
} // namespace cx::platform::test
