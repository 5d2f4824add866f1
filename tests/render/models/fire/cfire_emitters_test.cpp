/*
 * Fire emitters are built from mission slots and a model table, stepped, and compared with
 * worked-out states. Construction gives each slot an emitter at the same index, and that index
 * alone seeds its random numbers, so runs repeat exactly. Each tick then moves, damps and ages the
 * particles of active emitters, and spent ones respawn with newly drawn values. Hand-made emitters
 * isolate single rules of that step, while the last tests cover the particle reset and the lookup
 * that turns a family and frame number into atlas coordinates.
 */
#include "core/error.h"
#include "formats/tim_image.h"
#include "game/session/models/mission_models.h"
#include "game/session/objects/mission_object_slot.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/textures/effects/spfx_atlas.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

// A particle's moving state, as the reference trace lists it.
struct ParticleState {
    std::array<std::int32_t, 3> position;
    std::array<std::int32_t, 3> velocity;
    // Life counts down from maxLife, and the frame follows from their ratio as 7 - life x 7 /
    // maxLife in whole numbers: 10 of 11 gives 7 - 6 = 1.
    std::int32_t maxLife;
    std::int32_t life;
    std::uint8_t frame;
};

void expectState(const CfireParticle& p, const ParticleState& want, const std::string& where) {
    EXPECT_EQ(p.position, want.position) << where;
    EXPECT_EQ(p.velocity, want.velocity) << where;
    EXPECT_EQ(p.maxLife, want.maxLife) << where;
    EXPECT_EQ(p.life, want.life) << where;
    EXPECT_EQ(p.frame, want.frame) << where;
}

std::vector<game::MissionModelEntry> modelsWithFireAt(std::uint16_t fireIndex) {
    // The fire is the last entry, so lower indices name models without frames and higher ones lie
    // beyond the table.
    std::vector<game::MissionModelEntry> models(fireIndex + 1);
    models[fireIndex].name = "CFIREA";
    models[fireIndex].model = game::SpfxFrameSet{};
    return models;
}

// A slot at an authored point: the slot keeps the guest's negated y, as the session stores it.
game::MissionObjectSlot slotAt(std::uint16_t model, std::int32_t x, std::int32_t y, std::int32_t z) {
    game::MissionObjectSlot slot;
    slot.modelIndex = model;
    slot.pose.t[0] = x;
    slot.pose.t[1] = y;
    slot.pose.t[2] = z;
    return slot;
}

TEST(CfireEmitters, ConstructionSeedsEachFireByItsIndexAndOnlyFireModelsAreActive) {
    const auto models = modelsWithFireAt(1);
    // Slot 2 names a mesh, slot 3 an index beyond the table: neither burns.
    const std::vector<game::MissionObjectSlot> slots{slotAt(1, 0, 0, 0), slotAt(1, 0, 0, 0),
                                                     slotAt(0, 0, 0, 0), slotAt(7, 0, 0, 0)};
    const FireEmitterSet set(slots, models);
    // Slots that do not burn keep an inactive emitter in place, so an emitter's index always
    // equals its slot's index.
    ASSERT_EQ(set.emitters().size(), 4u);
    EXPECT_TRUE(set.activeParticles(2).empty());
    EXPECT_TRUE(set.activeParticles(3).empty());
    // Index 4 is past the last emitter and yields an empty result, just like an inactive one.
    EXPECT_TRUE(set.activeParticles(4).empty());
    EXPECT_EQ(set.emitters()[2], FireEmitter{});

    // Index 0 starts from 0x6D2B79F5 and index 1 from 0x9E3779B9 ^ 0x6D2B79F5; the values are the eight steps
    // of those states worked through by hand from the generator.
    struct Expected {
        std::uint32_t random;
        ParticleState first;
        ParticleState second;
    };
    // Fresh particles stand still, with full life and frame 0, scattered around the origin at y
    // -112. Both slots share one position, so the differences between the rows come from the index
    // alone.
    const Expected expected[2] = {
        {0xEC91183Du, {{14, -131, 15}, {0, 0, 0}, 9, 9, 0}, {{15, -126, 14}, {0, 0, 0}, 8, 8, 0}},
        {0x9B216974u, {{19, -125, -18}, {0, 0, 0}, 13, 13, 0}, {{-17, -127, -14}, {0, 0, 0}, 8, 8, 0}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const FireEmitter& emitter = set.emitters()[i];
        EXPECT_EQ(emitter.active, 1);
        EXPECT_EQ(emitter.origin, (std::array<std::int32_t, 3>{0, -112, 0}));
        EXPECT_EQ(emitter.random, expected[i].random) << i;
        expectState(emitter.particles[0], expected[i].first, "first of " + std::to_string(i));
        expectState(emitter.particles[1], expected[i].second, "second of " + std::to_string(i));
        // The seed belongs to the object, not to the particle: all particles of an emitter carry
        // the same one.
        for (const CfireParticle& p : emitter.particles) {
            EXPECT_EQ(p.family, 2);
            EXPECT_EQ(p.variant, 0);
            EXPECT_EQ(p.anchored, 1);
            EXPECT_EQ(p.familyTwo, 1);
            EXPECT_EQ(p.familyOne, 0);
            EXPECT_EQ(p.anchor, emitter.origin);
            EXPECT_EQ(p.seed, fireObjectSeed(i));
        }
    }
    EXPECT_EQ(fireObjectSeed(3), 0x0F8B8B36u);
}

TEST(CfireEmitters, FarObjectsKeepTheirOriginsWhole) {
    // A 16-bit vector would wrap 70,000 to 4,464.
    const auto models = modelsWithFireAt(0);
    const FireEmitterSet set(std::vector{slotAt(0, 70000, -40000, -90000)}, models);
    // The slot's y of -40000 is negated and then raised by 112, giving 39888; x and z pass through
    // unchanged.
    EXPECT_EQ(set.emitters()[0].origin, (std::array<std::int32_t, 3>{70000, 40000 - 112, -90000}));
}

// 100 steps of the emitter of object 3 at (1000, 300, -2000), from a reference written separately from the
// rules: the state after steps 1, 2, 10, 50 and 100.
TEST(CfireEmitters, HundredStepTraceOfOneEmitterMatchesTheReference) {
    const auto models = modelsWithFireAt(0);
    // Model 1 lies beyond the one-entry table, so the first three slots stay inactive. They are
    // there to give the burning object index 3 and with it that index's seed.
    std::vector<game::MissionObjectSlot> slots(4, slotAt(1, 0, 0, 0));
    slots[3] = slotAt(0, 1000, 300, -2000);
    FireEmitterSet set(slots, models);
    // Held by reference across all steps, so the set must update its emitters in place.
    const FireEmitter& emitter = set.emitters()[3];
    EXPECT_EQ(emitter.origin, (std::array<std::int32_t, 3>{1000, -412, -2000}));
    EXPECT_EQ(emitter.random, 0x63D71046u);
    struct Sample {
        int step;
        std::uint32_t random;
        ParticleState first;
        ParticleState second;
    };
    // The random state stays as constructed through step 10 because no particle has been spent
    // yet: the first starts with life 11 and has 1 left there. Later samples show respawned
    // particles, which carry speeds of their own. Until then a particle rises 6 units a step, from
    // -436 after step 1 to -490 after step 10.
    const Sample samples[] = {
        {1,
         0x63D71046u,
         {{987, -436, -2018}, {0, 0, 0}, 11, 10, 1},
         {{987, -435, -1981}, {0, 0, 0}, 14, 13, 1}},
        {2,
         0x63D71046u,
         {{987, -442, -2018}, {0, 0, 0}, 11, 9, 2},
         {{987, -441, -1981}, {0, 0, 0}, 14, 12, 1}},
        {10,
         0x63D71046u,
         {{987, -490, -2018}, {0, 0, 0}, 11, 1, 7},
         {{987, -489, -1981}, {0, 0, 0}, 14, 4, 5}},
        {50,
         0xD2498203u,
         {{964, -422, -1996}, {10, 23040, -5}, 14, 14, 0},
         {{916, -497, -1880}, {-1, 2294, 14}, 14, 6, 4}},
        {100,
         0x0B66573Bu,
         {{899, -495, -2055}, {-4, 2151, -1}, 11, 2, 6},
         {{946, -491, -2100}, {-1, 9168, -1}, 14, 6, 4}},
    };
    // The count carries over from sample to sample, so the samples must be listed in ascending
    // steps.
    int done = 0;
    for (const Sample& sample : samples) {
        for (; done < sample.step; ++done) {
            set.tick();
        }
        const std::string where = "after step " + std::to_string(sample.step);
        EXPECT_EQ(emitter.random, sample.random) << where;
        expectState(emitter.particles[0], sample.first, where);
        expectState(emitter.particles[1], sample.second, where);
    }
    // Inactive emitters never change.
    EXPECT_EQ(set.emitters()[0], FireEmitter{});
}

// All particles are alike and rise with speed 0. The random state 12345 serves as a marker: it
// changes only if the step draws a value, which means a respawn.
FireEmitter handMadeEmitter(std::int32_t life, std::int32_t maxLife, std::int32_t vx) {
    FireEmitter emitter;
    emitter.active = 1;
    emitter.random = 12345;
    for (CfireParticle& p : emitter.particles) {
        p.life = life;
        p.maxLife = maxLife;
        p.velocity = {vx, 0, vx};
    }
    return emitter;
}

TEST(CfireEmitters, LifeFrameAndDampingRules) {
    // Life 1 respawns on the next step (drawing new random values); life 2 does not.
    FireEmitter dying = handMadeEmitter(1, 14, 0);
    tickFireEmitter(dying);
    EXPECT_NE(dying.random, 12345u);
    EXPECT_GE(dying.particles[0].maxLife, 7);
    EXPECT_LE(dying.particles[0].maxLife, 14);
    // A respawned particle is not aged in the same step; it starts with the full life just drawn.
    EXPECT_EQ(dying.particles[0].life, dying.particles[0].maxLife);
    FireEmitter living = handMadeEmitter(2, 14, 0);
    tickFireEmitter(living);
    EXPECT_EQ(living.random, 12345u);
    EXPECT_EQ(living.particles[0].life, 1);

    // The frame after the decrement: 14 of 14 is frame 0, 1 of 14 is frame 7 (1 x 7 / 14 = 0).
    struct FrameCase {
        std::int32_t lifeBefore;
        std::uint8_t frame;
    };
    // The lives given are those before the step, hence 15 to reach 14 of 14. A life of 8 becomes
    // 7, and 7 x 7 / 14 = 3 in whole numbers, which gives frame 7 - 3 = 4.
    for (const FrameCase c : {FrameCase{15, 0}, FrameCase{2, 7}, FrameCase{8, 4}}) {
        FireEmitter emitter = handMadeEmitter(c.lifeBefore, 14, 0);
        tickFireEmitter(emitter);
        EXPECT_EQ(emitter.particles[0].frame, c.frame) << c.lifeBefore;
    }

    // Damping floors: small negative speeds settle at -1.
    struct DampCase {
        std::int32_t before;
        std::int32_t after;
    };
    // Positive speeds do not die out either: 15 falls to 14 and 14 stays, so sideways drift lasts
    // until the respawn.
    for (const DampCase c : {DampCase{14, 14}, DampCase{15, 14}, DampCase{16, 15}, DampCase{-1, -1},
                             DampCase{-2, -1}, DampCase{-17, -16}}) {
        FireEmitter emitter = handMadeEmitter(10, 14, c.before);
        const std::int32_t x = emitter.particles[0].position[0];
        tickFireEmitter(emitter);
        EXPECT_EQ(emitter.particles[0].velocity[0], c.after) << c.before;
        EXPECT_EQ(emitter.particles[0].position[0], x + c.before) << "moves by the speed before damping";
    }

    // A rise of 0 still lifts a particle by 0x6700 / 4096 = 6 units; an inactive emitter stays as it is.
    FireEmitter still = handMadeEmitter(10, 14, 0);
    tickFireEmitter(still);
    // Up is negative y, and the fraction of 6.4375 is dropped.
    EXPECT_EQ(still.particles[0].position[1], -6);
    // With life 1 and speed 3 an active emitter would respawn its particles, so an unchanged copy
    // proves that the step returns before touching anything.
    FireEmitter inactive = handMadeEmitter(1, 14, 3);
    inactive.active = 0;
    const FireEmitter before = inactive;
    tickFireEmitter(inactive);
    EXPECT_EQ(inactive, before);

    // A hostile life or speed does not overflow.
    FireEmitter hostile = handMadeEmitter(std::numeric_limits<std::int32_t>::min(), 0, 0);
    hostile.particles[0].velocity[1] = std::numeric_limits<std::int32_t>::max();
    hostile.particles[1].position = {std::numeric_limits<std::int32_t>::max(), 0, 0};
    hostile.particles[1].velocity = {1, 0, 0};
    // A life of 5 keeps this particle from respawning, so its position really is moved: the
    // largest value plus 1 becomes the smallest. Signed overflow is undefined in C++, so the sum
    // must be formed in a way that wraps.
    hostile.particles[1].life = 5;
    hostile.particles[1].maxLife = 7;
    tickFireEmitter(hostile);
    EXPECT_GE(hostile.particles[0].life, 7);
    EXPECT_EQ(hostile.particles[1].position[0], std::numeric_limits<std::int32_t>::min())
        << "wraps as 32 bits";
}

TEST(CfireEmitters, ResetValue) {
    std::array<CfireParticle, 3> particles{};
    // Only the middle particle is changed beforehand; afterwards it must equal its neighbours, so
    // the reset has to overwrite old values and cover the whole span.
    particles[1].family = 4;
    particles[1].size = 3.0;
    particles[1].tint = {1, 2, 3};
    particles[1].scales[2] = 9.0;
    initCfireParticles(particles);
    for (const CfireParticle& p : particles) {
        EXPECT_EQ(p.family, 2);
        // The reset leaves variant at -1, whereas an emitter's construction sets it to 0.
        EXPECT_EQ(p.variant, -1);
        EXPECT_EQ(p.size, 456.0);
        EXPECT_EQ(p.tint, (std::array<std::uint8_t, 3>{128, 128, 128}));
        EXPECT_EQ(p.scales, (std::array<double, 5>{1, 1, 1, 1, 1}));
        EXPECT_EQ(p.life, 0);
        EXPECT_EQ(p.seed, 0u);
    }
}

game::TimImage frameRecord(bool withClut) {
    game::TimImage tim;
    tim.pixelMode = 1;
    tim.pixels.width = 16;
    tim.pixels.height = 32;
    if (withClut) {
        tim.clut = game::TimBlock{};
    }
    return tim;
}

TEST(CfireEmitters, AtlasLookupAndItsThreeMessages) {
    game::SpfxAtlas atlas;
    atlas.valid = true;
    // Families count from 1 and the atlas rows from 0, so row 2 is what family 3 finds. Index 15
    // is that family's last frame.
    atlas.frames[2][15] = {.tpage = 0x15, .clut = 0x3FC0, .left = 16, .top = 160, .right = 31, .bottom = 175};
    const CfireAtlasFrame frame = lookupCfireFrame(frameRecord(true), atlas, 3, 15);
    EXPECT_EQ(frame, (CfireAtlasFrame{16, 160, 31, 175, 0x15, 0x3FC0, {0x01, 0x01, 0x00, 0xFF}}));

    // Returns the error's text, or a fixed text on success, so both outcomes compare as strings.
    // The atlas is copied so that one case's validity does not leak into the next.
    const auto message = [&](const game::TimImage& record, bool valid, std::uint32_t family,
                             std::uint32_t index) -> std::string {
        game::SpfxAtlas copy = atlas;
        copy.valid = valid;
        try {
            lookupCfireFrame(record, copy, family, index);
        } catch (const core::Error& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(message(frameRecord(false), true, 3, 1), "CFIRE frame has no CLUT");
    EXPECT_EQ(message(frameRecord(true), false, 3, 1), "CFIRE is not resident in VRAM");
    // Family 3 has 16 frames, family 2 only 12.
    EXPECT_EQ(message(frameRecord(true), true, 2, 12), "CFIRE frame is outside the native atlas");
    // Row 1, frame 11 was never filled in, yet the lookup succeeds: it checks the numbers against
    // each family's range, not whether the entry holds a rectangle.
    EXPECT_EQ(message(frameRecord(true), true, 2, 11), "no error");
    EXPECT_EQ(message(frameRecord(true), true, 4, 8), "CFIRE frame is outside the native atlas");
    // Families 0 and 5 lie just outside the range 1 to 4. Zero matters most, since taking 1 from
    // it as an unsigned number would give a huge row.
    EXPECT_EQ(message(frameRecord(true), true, 0, 0), "CFIRE frame is outside the native atlas");
    EXPECT_EQ(message(frameRecord(true), true, 5, 0), "CFIRE frame is outside the native atlas");
}

} // namespace
} // namespace cx::platform
