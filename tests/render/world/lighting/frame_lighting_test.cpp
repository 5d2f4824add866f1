#include "core/error.h"
#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "game/bridge/presentation/shot_event.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "game/vm/hooks/legacy_weapon_event.h"
#include "lighting_fixture.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/frame_lighting.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::game::test {
namespace {

using platform::FrameLightingState;
using platform::ObjectTransformRecord;
using platform::RenderSnapshot;
using Access = GameplaySessionTestAccess;
using Op = cx::test::ModelDrawingOperation;

// Room 0 of the synthetic level: x 0..4096, z -2048..2048, its floor at y = 0 (y grows downwards).
constexpr math::PrecisePoint kEye{2048, -500, 0};
constexpr std::uint32_t kLampClass = 22;

ObjectTransformRecord lightRecord(std::uint32_t address, std::array<std::int32_t, 3> at) {
    ObjectTransformRecord record;
    record.guestAddress = address;
    record.referencedMatrix.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    record.referencedMatrix.translation = at;
    record.value12 = 900;      // brightness
    record.value16 = 16;       // spread shift
    record.value20 = 3;        // depth shift
    record.value24 = 0;        // cut-off
    record.value28 = 0xFFFFFF; // white
    return record;
}

MissionObjectSlot placedSlot(std::uint16_t model, math::PrecisePoint at, std::uint32_t objectClass = 0,
                             std::uint8_t kindByte = 0) {
    MissionObjectSlot slot;
    slot.modelIndex = model;
    slot.pose.m[0][0] = slot.pose.m[1][1] = slot.pose.m[2][2] = 4096;
    slot.pose.t[0] = static_cast<std::int32_t>(at.x);
    slot.pose.t[1] = static_cast<std::int32_t>(-at.y); // poses keep y negated
    slot.pose.t[2] = static_cast<std::int32_t>(at.z);
    slot.objectClass = objectClass;
    slot.hitPointsKind = kindByte;
    return slot;
}

GuestEffectRecord fireItem(std::uint16_t slot, std::uint16_t owner, std::uint8_t family, std::uint8_t age,
                           std::array<std::int32_t, 3> at, std::uint8_t size = 114) {
    GuestEffectRecord item;
    item.position = at;
    item.values = {static_cast<std::int16_t>(slot), static_cast<std::int16_t>(owner)};
    item.bytes = {family, size, age, 128, 128, 128, 0};
    item.value = -1;
    return item;
}

std::size_t countOf(const NativeLightSet& set, auto&& predicate) {
    return static_cast<std::size_t>(
        std::count_if(set.lights.begin(), set.lights.begin() + set.count, predicate));
}

// A booted synthetic level (room 0 current) with a snapshot of its own, the recording model drawing and the
// loop's state; the tests shape the objects, models and lists they need.
class FrameLightingTest : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        platform::gFrameEyePoint = {};
        package_ = std::make_unique<MissionPackage>(cx::test::SyntheticMission(1, 3).package());
        session_ = std::make_unique<GameplaySession>(*package_, false);
        snapshot_.guestFrame = 7;
        snapshot_.camera.eye = kEye;
        snapshot_.camera.target = {2048, -500, 1000};
        snapshot_.guestCamera = snapshot_.camera;
        snapshot_.playerPosition = {1024, 0, 0};
        snapshot_.guestProjectionDistance = 256;
        snapshot_.objects.assign(session_->objectSlots().size(), MissionObjectSlot{});
        Access::activeObjects(*session_).clear();
        drawing_.answers.glowTint.ratio = {1, 1, 1};
        drawing_.answers.glowTint.curve = {1, 1, 1, 1.0038709677419355, 0.7306451612903226};
    }
    void TearDown() override {
        platform::gFrameEyePoint = {};
        LightingTest::TearDown();
    }

    // The index of a model of the level whose kind is `kind`, its light kind set to `lightKind`.
    std::uint16_t model(MissionModelKind kind, std::uint8_t lightKind) {
        std::vector<MissionModelEntry>& models = Access::modelEntries(*session_);
        for (std::size_t i = 0; i < models.size(); ++i) {
            if (models[i].kind() == kind) {
                models[i].lightKind = lightKind;
                return static_cast<std::uint16_t>(i);
            }
        }
        ADD_FAILURE() << "the level has no model of kind " << int(kind);
        return 0;
    }

    // Object n (a slot of the session with a model) shown in the snapshot and active.
    void placeObject(std::uint16_t n, const MissionObjectSlot& slot) {
        ASSERT_LT(n, snapshot_.objects.size());
        snapshot_.objects[n] = slot;
        Access::activeObjects(*session_).push_back(n);
    }

    void build(std::span<const LegacyWeaponEvent> weapons = {}, std::span<const LegacyFireEvent> fires = {},
               std::span<const ShotEvent> shots = {}) {
        platform::buildFrameLighting(*session_, catalogue_, snapshot_, weapons, fires, shots, drawing_,
                                     state_);
    }

    std::size_t calls(Op operation) const {
        const auto ops = drawing_.operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), operation));
    }

    std::unique_ptr<MissionPackage> package_;
    std::unique_ptr<GameplaySession> session_;
    ActorAnimationCatalog catalogue_;
    cx::test::RecordingModelDrawing drawing_;
    FrameLightingState state_;
    RenderSnapshot snapshot_;
};

// A record that fails the light checks gives no world light, yet still becomes a lamp's spot light when it is
// white near a lamp; a usable record gives both.
TEST_F(FrameLightingTest, RecordsThatAreNoWorldLightStillLightAsLampSpots) {
    struct Case {
        const char* name;
        void (*spoil)(ObjectTransformRecord&);
        bool worldLight;
    };
    const Case cases[] = {
        {"usable", [](ObjectTransformRecord&) {}, true},
        {"brightness 0", [](ObjectTransformRecord& r) { r.value12 = 0; }, false},
        {"negative cut-off", [](ObjectTransformRecord& r) { r.value24 = -1; }, false},
        {"spread shift 32", [](ObjectTransformRecord& r) { r.value16 = 32; }, false},
        {"depth shift 32", [](ObjectTransformRecord& r) { r.value20 = 32; }, false},
        {"colour bit 24", [](ObjectTransformRecord& r) { r.value28 = 0x1FFFFFF; }, false},
    };
    placeObject(3, placedSlot(model(MissionModelKind::Gmd, 0), {1000, -600, 100}, kLampClass));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectTransformRecord record = lightRecord(0x80100000, {1000, -700, 100});
        c.spoil(record);
        snapshot_.objectTransforms = {record};
        ++snapshot_.guestFrame;
        build();
        EXPECT_EQ(platform::gWorldLights.size(), c.worldLight ? 1u : 0u);
        EXPECT_EQ(worldLightFromGuestRecord(record).has_value(), c.worldLight);
        ASSERT_EQ(gSceneLightSet.count, 1u);
        EXPECT_EQ(gSceneLightSet.lights[0].kind, kLightKindLampSpot);
        EXPECT_EQ(gSceneLightSet.lights[0].sourceId, 0x80100000u);
        // The lamp object itself gives no point light.
        EXPECT_EQ(countOf(gSceneLightSet, [](const NativeLight& l) { return !l.isSpot && !l.isEffect; }), 0u);
    }
    // Not white, or farther than 192 units from the lamp: no spot.
    snapshot_.objectTransforms = {lightRecord(0x80100000, {1000, -700, 100})};
    snapshot_.objectTransforms[0].value28 = 0xFFFFFE;
    build();
    EXPECT_EQ(gSceneLightSet.count, 0u);
    snapshot_.objectTransforms = {lightRecord(0x80100000, {1000, -700, 293})};
    build();
    EXPECT_EQ(gSceneLightSet.count, 0u);
}

TEST_F(FrameLightingTest, WorldLightInverseTransforms) {
    // A light turned a quarter about y, far enough out that its position splits into high and low parts.
    ObjectTransformRecord record = lightRecord(0x80100000, {70000, -40000, -100001});
    record.referencedMatrix.rotation = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
    for (const std::uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        record.word4 = flags;
        const std::optional<WorldLight> light = worldLightFromGuestRecord(record);
        ASSERT_TRUE(light);
        EXPECT_EQ(light->hasView, 0);
        const double sign = flags != 0 ? -1 : 1;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const double turned = (r == 1 ? 1 : sign) * light->lightRotation[c][r];
                EXPECT_EQ(light->inverseRotation[r][c], turned) << r << c;
            }
        }
        // The inverse takes the light's own position to (about) its origin.
        for (int i = 0; i < 3; ++i) {
            std::int64_t sum = std::int64_t{light->inverseTranslation[i]} * 4096;
            for (int j = 0; j < 3; ++j) {
                sum += std::int64_t{light->inverseRotation[i][j]} * light->lightPosition[j];
            }
            EXPECT_LE(std::llabs(sum / 4096), 1) << i;
        }
    }
    // A secondary transform counts only when a rotation term is non-zero; then it is the inverse as it is.
    record.word4 = 0;
    record.ownMatrix.translation = {5, 6, 7};
    const std::optional<WorldLight> absent = worldLightFromGuestRecord(record);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->hasView, 0);
    EXPECT_EQ(absent->viewTranslation[0], 0);
    record.ownMatrix.rotation[4] = 4096;
    const std::optional<WorldLight> present = worldLightFromGuestRecord(record);
    ASSERT_TRUE(present);
    EXPECT_EQ(present->hasView, 1);
    EXPECT_EQ(present->inverseRotation[1][1], 4096);
    EXPECT_EQ(present->inverseRotation[0][2], 0);
    EXPECT_EQ(present->inverseTranslation[2], 7);
    EXPECT_EQ(present->viewTranslation[1], 6);
}

TEST_F(FrameLightingTest, FlashlightOnlyWhileTheGuestHasItOn) {
    // White and beside a lamp, so that only the flashlight rule can keep it out.
    placeObject(3, placedSlot(model(MissionModelKind::Gmd, 0), {1000, -600, 100}, kLampClass));
    snapshot_.objectTransforms = {lightRecord(platform::kFlashlightRecordAddress, {1000, -700, 100})};
    build();
    EXPECT_EQ(gSceneLightSet.count, 0u);
    snapshot_.guestFlashlight = true;
    build();
    ASSERT_EQ(gSceneLightSet.count, 1u);
    EXPECT_EQ(gSceneLightSet.lights[0].kind, kLightKindFlashlight);
    // A degenerate direction is no spot at all.
    snapshot_.objectTransforms[0].referencedMatrix.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 0};
    build();
    EXPECT_EQ(gSceneLightSet.count, 0u);
}

TEST_F(FrameLightingTest, AtMost32SpotSourcesInRecordOrder) {
    snapshot_.guestFlashlight = true;
    for (std::uint32_t i = 0; i < 40; ++i) {
        snapshot_.objectTransforms.push_back(lightRecord(platform::kFlashlightRecordAddress, {int(i), 0, 0}));
        snapshot_.objectTransforms.back().word4 = i % 2; // reversed ones shine the other way
    }
    const platform::SpotSources spots = platform::collectSpotSources(snapshot_);
    ASSERT_EQ(spots.count, 32u);
    for (std::size_t i = 0; i < spots.count; ++i) {
        EXPECT_EQ(spots.sources[i].position.x, double(i));
        EXPECT_EQ(spots.sources[i].direction.z, i % 2 ? -1.0 : 1.0);
    }
    // Collected again in place over that full list, a shorter one equals a fresh collection to the last
    // place.
    platform::SpotSources reused = spots;
    snapshot_.objectTransforms.resize(3);
    platform::collectSpotSources(snapshot_, reused);
    const platform::SpotSources fresh = platform::collectSpotSources(snapshot_);
    EXPECT_EQ(reused.count, 3u);
    EXPECT_EQ(fresh.count, 3u);
    EXPECT_TRUE(std::equal(reused.sources.begin(), reused.sources.end(), fresh.sources.begin()));
}

// Unattached small fires fade out by their youngest item's age; an attached one burns steadily and takes the
// light from the fire object it burns on.
TEST_F(FrameLightingTest, FireGroupsFadeByAgeUnlessAttached) {
    const std::uint16_t fireModel = model(MissionModelKind::SpfxFrames, 0);
    placeObject(3, placedSlot(fireModel, {2500, -100, 300}));
    struct Case {
        std::uint8_t age;
        bool attached;
        std::size_t effects;
        std::uint16_t remaining;
        std::uint16_t total;
        bool objectLight;
    };
    const Case cases[] = {{12, false, 0, 0, 0, true},
                          {9, false, 1, 3, 12, true},
                          {15, true, 0, 0, 0, false},
                          {9, true, 1, 1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << int(c.age) << (c.attached ? " attached" : ""));
        drawing_.answers.fireSource = {};
        if (c.attached) {
            drawing_.answers.fireSource = {.position = {2500, -100, 300}, .objectIndex = 3, .found = true};
        }
        snapshot_.fireEffectItems = {
            fireItem(5, 77, 2, static_cast<std::uint8_t>(c.age + 2), {2400, -100, 300}),
            fireItem(5, 77, 2, c.age, {2600, -140, 300}),
            fireItem(5, 77, 3, 0, {2600, -140, 300})}; // not a fire family
        ++snapshot_.guestFrame;
        build();
        ASSERT_EQ(state_.fireGroups.size(), 1u);
        EXPECT_EQ(state_.fireGroups[0].count, 2u);
        EXPECT_EQ(state_.fireGroups[0].minAge, c.age);
        EXPECT_EQ(state_.effectCandidates.size(), c.effects);
        if (c.effects == 1) {
            const EffectLightCandidate& fire = state_.effectCandidates[0];
            EXPECT_EQ(fire.type, c.attached ? kEffectLightSteadyFire : kEffectLightFading);
            EXPECT_EQ(fire.remaining, c.remaining);
            EXPECT_EQ(fire.total, c.total);
            EXPECT_EQ(fire.position, (math::PrecisePoint{2500, -120, 300}));
            EXPECT_EQ(fire.id, ((5u ^ 0x200000u) << 8) ^ 77u ^ 2u);
            EXPECT_DOUBLE_EQ(fire.scale, 2.0);
            EXPECT_TRUE(fire.hasTint);
        }
        EXPECT_EQ(state_.attachmentSlots[5], c.attached ? 3 : -1);
        EXPECT_EQ(state_.objectCandidates.size(), c.objectLight ? 1u : 0u);
    }
}

// Two presented frames of one guest frame gather once; the object light still follows the blended pose.
TEST_F(FrameLightingTest, OneGatheringPerGuestFrameWhilePositionsFollowTheBlend) {
    placeObject(1, placedSlot(model(MissionModelKind::Gmd, 2), {1500, -300, 200}));
    build();
    EXPECT_EQ(calls(Op::ComputeGlowTint), 1u);
    ASSERT_EQ(state_.objectCandidates.size(), 1u);
    EXPECT_TRUE(state_.valid);
    EXPECT_EQ(state_.lastFrameSequence, 7u);
    const double firstX = state_.objectCandidates[0].position.x;

    snapshot_.objects[1].pose.t[0] += 40;
    build();
    EXPECT_EQ(calls(Op::ComputeGlowTint), 1u);
    EXPECT_EQ(state_.objectCandidates[0].position.x, firstX + 40);
    EXPECT_EQ(gSceneLightSet.count, 1u);
    EXPECT_EQ(gSceneLightSet.lights[0].position.x, firstX + 40);
    EXPECT_EQ(gPlayerLightSet.count, 1u);
    EXPECT_EQ(platform::gFrameEyePoint, kEye);
    EXPECT_EQ(platform::gWorldLightProjectionDistance, 256);

    ++snapshot_.guestFrame;
    build();
    EXPECT_EQ(calls(Op::ComputeGlowTint), 2u);
    state_.reset();
    EXPECT_FALSE(state_.valid);
    EXPECT_EQ(state_.lastFrameSequence, FrameLightingState::kNoFrame);
    build();
    EXPECT_EQ(calls(Op::ComputeGlowTint), 3u);
}

TEST_F(FrameLightingTest, AHiddenObjectLeavesAtTheNextGathering) {
    placeObject(1, placedSlot(model(MissionModelKind::Gmd, 0), {1500, -300, 200}, 0, 2));
    build();
    ASSERT_EQ(state_.objectCandidates.size(), 1u);
    EXPECT_EQ(state_.objectCandidates[0].kind, kLightKindLamp);
    std::vector<bool>& removed = Access::removedSlots(*session_);
    removed.resize(std::max<std::size_t>(removed.size(), 2));
    removed[1] = true;
    build();
    EXPECT_EQ(state_.objectCandidates.size(), 1u);
    ++snapshot_.guestFrame;
    build();
    EXPECT_EQ(state_.objectCandidates.size(), 0u);
    EXPECT_EQ(gSceneLightSet.count, 0u);
}

// The cut to the 32 nearest comes before the sight lines: five hidden ones among them leave 27, although
// farther candidates could be seen.
TEST_F(FrameLightingTest, OcclusionAfterTheCutTo32) {
    // Seen from just above the floor: the nearest five lie just below it, the rest above it, farther out one
    // by one.
    const math::PrecisePoint eye{2048, -10, 0};
    std::vector<EffectLightCandidate> list;
    for (std::uint32_t i = 0; i < 40; ++i) {
        const double y = i < 5 ? 10.0 : -10.0;
        list.push_back(effectCandidate(kEffectLightMuzzleFlash, {2048.0 + 40 + 20 * i, y, 0}, 40 - i));
    }
    std::reverse(list.begin(), list.end());
    list.push_back(effectCandidate(kEffectLightMuzzleFlash, {2050, -10, 0}, 99));
    list.back().remaining = 2; // more left than it lasts: not usable
    platform::selectNearestEffectLights(list, *session_, eye);
    ASSERT_EQ(list.size(), 27u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, 40 - 5 - i) << i; // nearest first
    }
    platform::selectNearestEffectLights(list, *session_, {kNan, 0, 0});
    EXPECT_TRUE(list.empty());
}

TEST_F(FrameLightingTest, RibbonLightsSpreadOverTheValidSamples) {
    const auto samples = [](std::size_t n) {
        std::vector<FlameRibbonLightSample> out;
        for (std::uint32_t i = 0; i < n; ++i) {
            out.push_back({{double(i), 0, 0}, {double(i), 0, 10}, i});
            // An invalid sample between each: no length, or not finite.
            out.push_back(
                {{1, 1, 1}, i % 2 ? math::PrecisePoint{1, 1, 1} : math::PrecisePoint{kNan, 1, 1}, 100});
        }
        return out;
    };
    struct Case {
        std::size_t valid;
        std::vector<std::uint32_t> picks;
    };
    for (const Case& c : {Case{12, {0, 2, 5, 8, 11}}, Case{3, {0, 1, 2}}, Case{1, {0}}, Case{0, {}}}) {
        SCOPED_TRACE(c.valid);
        const FlameRibbonLights lights = buildFlameRibbonLights(samples(c.valid));
        ASSERT_EQ(lights.count, c.picks.size());
        for (std::size_t j = 0; j < lights.count; ++j) {
            EXPECT_EQ(lights.lights[j].id, c.picks[j]);
            EXPECT_EQ(lights.lights[j].position, (math::PrecisePoint{double(c.picks[j]), 0, 5}));
            EXPECT_EQ(lights.lights[j].type, kEffectLightSteadyFire);
            EXPECT_DOUBLE_EQ(lights.lights[j].scale, 1.35);
        }
    }
}

// While the guest's effect lists are read (E), only actors' muzzle shots of the recent list light, and the
// session's explosions do not; without E both do.
TEST_F(FrameLightingTest, ShotEventsUnderTheGuestEffectLists) {
    GameplaySessionTestAccess::runtimeState(*session_, 1).active = 1;
    GameplaySessionTestAccess::runtimeState(*session_, 1).weaponId = 4;
    drawing_.answers.muzzlePoint = math::PrecisePoint{2100, -400, 100};
    const auto shot = [](std::uint8_t kind, std::uint8_t anchor, std::uint32_t id) {
        ShotEvent e;
        e.kind = kind;
        e.position = {2100, -400, 50};
        e.intensity = 1.5;
        e.life = 2;
        e.secondWord = 4;
        e.shotNumber = id;
        e.sourceKind = anchor;
        e.sourceSlot = 1;
        return e;
    };
    const std::vector<ShotEvent> recent = {shot(0, 2, 1), shot(0, 0, 2), shot(3, 2, 3)};
    Access::shotEvents(*session_) = {shot(3, 0, 10), shot(4, 0, 11), shot(0, 0, 12)};
    struct Case {
        bool effectLists;
        bool imported;
        std::vector<std::uint32_t> ids;
    };
    for (const Case& c : {Case{true, true, {1}}, Case{true, false, {1, 2, 3, 10, 11}},
                          Case{false, true, {1, 2, 3, 10, 11}}}) {
        SCOPED_TRACE(testing::Message() << c.effectLists << c.imported);
        snapshot_.hasEffectLists = c.effectLists;
        Access::setFrameImported(*session_, c.imported);
        ++snapshot_.guestFrame;
        build({}, {}, recent);
        std::vector<std::uint32_t> ids;
        for (const EffectLightCandidate& e : state_.effectCandidates) {
            ids.push_back(e.id);
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
    // The actor's shot stands at the actor's muzzle with the event's timing.
    const auto actorShot = std::find_if(state_.effectCandidates.begin(), state_.effectCandidates.end(),
                                        [](const EffectLightCandidate& e) { return e.id == 1; });
    ASSERT_NE(actorShot, state_.effectCandidates.end());
    EXPECT_EQ(actorShot->position, *drawing_.answers.muzzlePoint);
    EXPECT_EQ(actorShot->remaining, 2);
    EXPECT_EQ(actorShot->total, 4);
    EXPECT_DOUBLE_EQ(actorShot->scale, 1.5);

    // A fire event of the actor's guest object lights its shot already; an actor without one (-1) matches no
    // fire event, not even one whose shooter reads -1.
    std::vector<std::int32_t>& objectIds = Access::guestObjectIndices(*session_);
    objectIds.resize(std::max<std::size_t>(objectIds.size(), 2), -1);
    const auto hasActorShot = [&](std::int16_t shooter) {
        const std::vector<LegacyFireEvent> fires = {{.shooterId = shooter}};
        ++snapshot_.guestFrame;
        build({}, fires, recent);
        return std::any_of(state_.effectCandidates.begin(), state_.effectCandidates.end(),
                           [](const EffectLightCandidate& e) { return e.id == 1; });
    };
    objectIds[1] = -1;
    EXPECT_TRUE(hasActorShot(12));
    EXPECT_TRUE(hasActorShot(-1));
    objectIds[1] = 12;
    EXPECT_FALSE(hasActorShot(12));
    EXPECT_TRUE(hasActorShot(13));
}

TEST_F(FrameLightingTest, MuzzleFlashesAndEffectLightRecords) {
    drawing_.answers.muzzlePoint = math::PrecisePoint{2100, -400, 100};
    drawing_.answers.muzzleFlashKind = 1;
    snapshot_.playerActorIndex = 0;
    const std::vector<LegacyWeaponEvent> weapons = {
        {.kind = 0, .weaponSlot = 3, .shooterIndex = 5},
        {.kind = 1, .weaponSlot = 3, .shooterIndex = 6},  // not a shot
        {.kind = 0, .weaponSlot = 26, .shooterIndex = 7}, // past the weapon table
    };
    const std::vector<LegacyFireEvent> fires = {{.shooterId = 9, .a = 1, .b = 2, .c = 3},
                                                {.shooterId = 0, .a = 1, .b = 2, .c = 3}}; // the player's own
    EffectLightRecord light;
    light.active = 1;
    light.kind = 1;
    light.x = 2200;
    light.y = -300;
    light.z = 0;
    const double size = 960;
    const std::uint32_t remaining = 6, elapsed = 2;
    std::memcpy(light.parameters.data(), &size, 8);
    std::memcpy(light.parameters.data() + 8, &remaining, 4);
    std::memcpy(light.parameters.data() + 12, &elapsed, 4);
    EffectLightRecord projectile = light;
    projectile.kind = 0;
    EffectLightRecord overflowing = light;
    const std::uint32_t long_elapsed = 65535;
    std::memcpy(overflowing.parameters.data() + 12, &long_elapsed, 4);
    snapshot_.effectLights = {projectile, light, overflowing};
    build(weapons, fires);
    std::vector<std::uint32_t> ids;
    for (const EffectLightCandidate& e : state_.effectCandidates) {
        ids.push_back(e.id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{29 * 1 + 17 * 3 + 2, 0x40000001u, 0x80000005u}));
    const auto record = std::find_if(state_.effectCandidates.begin(), state_.effectCandidates.end(),
                                     [](const EffectLightCandidate& e) { return e.id == 0x40000001u; });
    ASSERT_NE(record, state_.effectCandidates.end());
    EXPECT_EQ(record->type, kEffectLightFading);
    EXPECT_EQ(record->remaining, 6);
    EXPECT_EQ(record->total, 8);
    EXPECT_DOUBLE_EQ(record->scale, 2.0);
    // Effects rank before everything: all three are in the scene set.
    EXPECT_EQ(countOf(gSceneLightSet, [](const NativeLight& l) { return l.isEffect != 0; }), 3u);
}

// A failure while gathering leaves the state to be gathered again on the next frame, not marked as gathered
// for a guest frame whose lists were never finished.
TEST_F(FrameLightingTest, AFailedGatheringIsNotKeptAsValid) {
    Access::flameRibbons(*session_).resize(1);
    snapshot_.guestCamera.target = snapshot_.guestCamera.eye; // degenerate
    EXPECT_THROW(build(), core::Error);
    EXPECT_FALSE(state_.valid);
    snapshot_.guestCamera = snapshot_.camera;
    drawing_.answers.quadPair.valid = true;
    drawing_.answers.quadPair.centres = {{{2100, -400, 0}, {2200, -400, 0}}};
    build();
    EXPECT_TRUE(state_.valid);
    ASSERT_EQ(state_.ribbonSamples.size(), 1u);
    ASSERT_EQ(state_.effectCandidates.size(), 1u);
    EXPECT_EQ(state_.effectCandidates[0].position, (math::PrecisePoint{2150, -400, 0}));
}

} // namespace
} // namespace cx::game::test
