// The SPFX decal slots across frames and the decals they draw: the lifetime in presented time, records that
// vanish, share a slot or change, the bullet hole a record's texture words name, the quads left out, and the
// optic tint.

#include "combat_fixture.h"
#include "render/effects/combat/spfx_animations.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;
using game::CombatImage;

// The texture words a PSX quad over the whole of `image` carries at its retail place: u and v of the four
// corners in the low halves, the palette's place in word 0's high half and the page in word 1's.
std::array<std::uint32_t, 4> retailWords(const game::TimImage& image) {
    const std::uint32_t x = image.pixels.x;
    const std::uint32_t y = image.pixels.y;
    const std::uint32_t u0 = (x % 64) * 2; // 8-bit texels: two to a VRAM word
    const std::uint32_t u1 = u0 + image.pixels.width * 2 - 1;
    const std::uint32_t v0 = y % 256;
    const std::uint32_t v1 = (y + image.pixels.height - 1) % 256;
    const std::uint32_t clut = (image.clut->x / 16) | (std::uint32_t{image.clut->y} << 6);
    const std::uint32_t page = (x / 64) | ((y / 256) << 4) | (1u << 7);
    return {u0 | v0 << 8 | clut << 16, u1 | v0 << 8 | page << 16, u0 | v1 << 8, u1 | v1 << 8};
}

// A quad facing the camera at depth 400, 40 units square.
SpfxRecord facingDecal(std::uint8_t slot, const std::array<std::uint32_t, 4>& words) {
    SpfxRecord record;
    record.corners = {{{-20, -20, 400}, {20, -20, 400}, {20, 20, 400}, {-20, 20, 400}}};
    record.words = words;
    record.slot = slot;
    return record;
}

class SpfxAnimationsTest : public CombatEffectTest {
protected:
    // One frame of `records`: the tick advances and the slots are updated and drawn.
    std::vector<DumpedPacket> drawFrame(std::vector<SpfxRecord> records) {
        newTables();
        spfx_ = std::move(records);
        drawSpfxAnimations(spfx_, tick_, frameSeconds_, state_, *combat_, snapshot_.opticTint, camera_,
                           *effect_->entries, *store_, stats_);
        ++tick_;
        return effectPackets();
    }

    std::array<std::uint32_t, 4> words(CombatImage image) const {
        return retailWords(combat_->image(image));
    }

    CombatEffectState state_;
};

TEST_F(SpfxAnimationsTest, AnUnchangedMarkDrawsForAHundredTicksOfSixtyASecondAtAnyFrameRate) {
    const SpfxRecord mark = facingDecal(3, words(CombatImage::Bhole));
    for (const double fps : {60.0, 240.0}) {
        SCOPED_TRACE(testing::Message() << fps << " frames per second");
        state_.reset();
        frameSeconds_ = 1.0 / fps;
        const int lastDrawn = static_cast<int>(100 * fps / 60.0) - 1; // frames after the last change
        for (int frame = 0; frame <= lastDrawn + 1; ++frame) {
            const std::size_t drawn = drawFrame({mark}).size();
            if (frame == lastDrawn || frame == lastDrawn + 1) {
                EXPECT_EQ(drawn, frame == lastDrawn ? 1u : 0u) << "frame " << frame;
            }
        }
        // Any change draws it again.
        SpfxRecord moved = mark;
        moved.value = 1;
        EXPECT_EQ(drawFrame({moved}).size(), 1u);
    }
}

TEST_F(SpfxAnimationsTest, SlotsFollowTheRecordsFrameByFrame) {
    const SpfxRecord a = facingDecal(5, words(CombatImage::Bhole));
    SpfxRecord b = a;
    b.corners[0][0] = -22;
    drawFrame({a});
    const double firstChange = state_.spfx.slots[5].lastChange;

    // Missing for a frame: the slot empties, and the record comes back as new.
    drawFrame({});
    EXPECT_EQ(state_.spfx.slots[5], SpfxAnimationSlot{});
    drawFrame({a});
    EXPECT_GT(state_.spfx.slots[5].lastChange, firstChange);

    // Two records of one slot: the later one stays, as a change.
    const double before = state_.spfx.slots[5].lastChange;
    drawFrame({a, b});
    EXPECT_EQ(state_.spfx.slots[5].record, b);
    EXPECT_GT(state_.spfx.slots[5].lastChange, before);

    // A slot number past the table is ignored.
    SpfxRecord stray = a;
    stray.slot = 60;
    EXPECT_EQ(drawFrame({stray}).size(), 0u);

    // The render tick running backwards (a restart) empties every slot before the frame's records.
    drawFrame({a});
    tick_ = 0;
    drawFrame({});
    EXPECT_EQ(state_.spfx, SpfxAnimationSlots{});
    EXPECT_EQ(state_.lastTick, 0u);
}

TEST_F(SpfxAnimationsTest, DecalsTakeTheirBulletHoleAndAreLeftOutOnlyWhenTheyHaveNoSurface) {
    struct Case {
        const char* name;
        SpfxRecord record;
        bool optic;
        std::size_t packets;
        std::array<std::uint8_t, 2> uv;       // of the top-left corner
        std::array<std::uint8_t, 3> colour;
    };
    SpfxRecord edgeOn = facingDecal(0, words(CombatImage::Bhole));
    edgeOn.corners = {{{0, -20, 380}, {0, -20, 420}, {0, 20, 420}, {0, 20, 380}}};
    SpfxRecord collinear = facingDecal(0, words(CombatImage::Bhole));
    collinear.corners = {{{0, 0, 400}, {10, 0, 400}, {5, 5, 400}, {20, 0, 400}}};
    std::array<std::uint32_t, 4> unknown = words(CombatImage::Cbhole);
    unknown[3] += 1;
    const Case cases[] = {
        {"BHOLE", facingDecal(0, words(CombatImage::Bhole)), false, 1, {112, 192}, {40, 40, 40}},
        {"CBHOLE", facingDecal(0, words(CombatImage::Cbhole)), false, 1, {96, 208}, {40, 40, 40}},
        {"GBHOLE2", facingDecal(0, words(CombatImage::Gbhole2)), false, 1, {112, 224}, {40, 40, 40}},
        {"words of no image: BHOLE", facingDecal(0, unknown), false, 1, {112, 192}, {40, 40, 40}},
        {"the blot is no decal", facingDecal(0, words(CombatImage::Blot)), false, 1, {112, 192}, {40, 40, 40}},
        {"edge-on", edgeOn, false, 1, {112, 192}, {40, 40, 40}},
        {"A, B and D collinear", collinear, false, 0, {}, {}},
        {"under the optic tint", facingDecal(0, words(CombatImage::Dbhole)), true, 1, {112, 208}, {0, 40, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_.reset();
        snapshot_.opticTint = c.optic;
        const std::vector<DumpedPacket> packets = drawFrame({c.record});
        ASSERT_EQ(packets.size(), c.packets);
        EXPECT_EQ(stats_.rejected, 1u - c.packets);
        if (c.packets == 0) {
            continue;
        }
        const DumpedPacket& p = packets[0];
        EXPECT_EQ(p.code, 0x2E) << p.line;
        EXPECT_EQ((std::array<std::uint8_t, 2>{p.vertices[0].u, p.vertices[0].v}), c.uv) << p.line;
        EXPECT_EQ(p.vertices[3].u, c.uv[0] + 15) << p.line;
        EXPECT_EQ(p.vertices[3].v, c.uv[1] + 15) << p.line;
        EXPECT_EQ(p.vertices[0].colour, c.colour) << p.line;
        EXPECT_EQ(p.clut, 253 << 6) << p.line;
        EXPECT_EQ(p.tpage, 0x85) << "the 8-bit combat page at x 320: " << p.line;
    }
}

TEST_F(SpfxAnimationsTest, ADecalIsLiftedTowardTheCameraAndLinkedFiftyBucketsNearer) {
    // Seen from behind its surface: the lift still goes toward the camera.
    SpfxRecord back = facingDecal(0, words(CombatImage::Bhole));
    std::swap(back.corners[1], back.corners[3]);
    for (const SpfxRecord& record : {facingDecal(0, words(CombatImage::Bhole)), back}) {
        state_.reset();
        const std::vector<DumpedPacket> packets = drawFrame({record});
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_NE(packets[0].preciseReference, kPacketNoPreciseVertex);
        ASSERT_TRUE(packets[0].vertices[0].precise);
        // The corners at depth 399: SZ3 / 4 = 99, linked at 49.
        EXPECT_EQ(packets[0].bucket, 49);
        EXPECT_NEAR(packets[0].vertices[0].precise->depth * 128.0, 399.0, 0.01);
        EXPECT_EQ(stats_.depthMax, 99) << "the statistics keep the decal's own depth";
    }
}

} // namespace
} // namespace cx::platform::test
