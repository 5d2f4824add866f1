/*
 * Exercises the mixing of two captures at a fraction alpha into an output record, along with the
 * matrix blends it can be checked against and a small predicate on the optic state. One pair of
 * captures is built so that its records match and its positions, headings and matrices blend.
 * Table rows then alter that pair, and their checks show which members cut to the current capture
 * while others still blend. A further test calls the blend repeatedly on one output record to find
 * out when copied data is refreshed. Its steps build on each other, so their order matters.
 */
#include "render/world/snapshot/render_snapshot.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

// The blend of two synthetic captures: what is blended, what jumps to the current capture, and what the
// output record keeps from the previous presented frame.

namespace cx::platform {
namespace {

// Both captures give this id to their transform, which is what lets the two records be paired. The
// row with another id adds 4 to the previous one to break the pairing.
constexpr std::uint32_t kTransformId = 0x8010'0000;

// Sets only the diagonal and the translation. Expected results come from the same helper, so whole
// matrices can be compared: blending terms 4096 and 2048 halfway must equal matrix(3072, ...).
math::GteMatrix matrix(std::int16_t term, std::int32_t x, std::int32_t y = 0, std::int32_t z = 0) {
    math::GteMatrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = term;
    m.t[0] = x;
    m.t[1] = y;
    m.t[2] = z;
    return m;
}

// Same shape as matrix() for the flat nine-term layout, where indices 0, 4 and 8 are the diagonal.
// Only x can differ between two results, as y and z are fixed at 0.
game::LegacyGteMatrix legacyMatrix(std::int16_t term, std::int32_t x) {
    game::LegacyGteMatrix m;
    m.rotation[0] = m.rotation[4] = m.rotation[8] = term;
    m.translation = {x, 0, 0};
    return m;
}

// Model, class and part count are the same for every slot made here, so two slots count as the
// same object until a row changes one of them. The parts differ in y, 10 against 20, so a blend
// that mixed up parts would show.
game::MissionObjectSlot slot(std::int16_t term, std::int32_t x) {
    game::MissionObjectSlot s;
    s.modelIndex = 5;
    s.objectClass = 1;
    s.pose = matrix(term, x);
    s.partPoses.partCount = 2;
    s.partPoses.parts[0].rotation[0] = term;
    s.partPoses.parts[0].translation = {x, 10, 0};
    s.partPoses.parts[1].translation = {x, 20, 0};
    return s;
}

// The blend reads value as the id that pairs items, bytes[0] as the family and bytes[2] as the
// age. Only id, x and age are parameters; the rest is equal on both sides, so a row can break one
// condition at a time.
game::GuestEffectRecord fireItem(std::int16_t id, std::int32_t x, std::uint8_t age) {
    game::GuestEffectRecord item;
    item.position = {x, -100, 50};
    item.values = {3, 7};
    item.bytes = {2, 16, age, 255, 128, 0, 1};
    item.value = id;
    return item;
}

// Two captures that differ in every blended member; the current one at serial 2.
void fillPrevious(RenderSnapshot& p) {
    p.serial = 1;
    p.guestFrame = 10;
    p.camera = {.eye = {0, 0, 0}, .target = {0, 0, 100}, .projectionDistance = 320, .animationState = 1};
    p.hasMissionStatus = true;
    p.letterboxTop = 20;
    p.letterboxHeight = 200;
    p.letterboxLevel = 12;
    p.playerPosition = {0, 0, 0};
    p.playerHeading = 100;
    p.playerDisplayHeading = 100;
    p.objects = {slot(4096, 0)};
    p.playerObject = slot(4096, 100);
    // The referenced matrix has a zero rotation here and must still blend, to 2048 halfway. For
    // the own matrix a zero rotation is treated differently, as the row on the secondary transform
    // shows.
    p.objectTransforms = {{.guestAddress = kTransformId, .word4 = 1, .referencedMatrix = legacyMatrix(0, 0),
                           .ownMatrix = legacyMatrix(2048, 0)}};
    p.fireEffectItems = {fireItem(4, 0, 1)};
    p.effectLights = {game::EffectLightRecord{.x = 0, .y = 0, .z = 0}};
}

// The differences are kept within the limits for blending: the object moves 1000 and the player
// slot 200, both under 2048, the letterbox moves 2 rows, and the fire item ages from 1 to 2.
// Raising one of these past its limit here would turn the halfway row into a cut.
void fillCurrent(RenderSnapshot& c) {
    c.serial = 2;
    c.guestFrame = 11;
    c.camera = {.eye = {100, -50, 200}, .target = {100, -50, 400}, .projectionDistance = 400, .animationState = 2};
    c.hasMissionStatus = true;
    c.letterboxTop = 22;
    c.letterboxHeight = 198;
    c.letterboxLevel = 12;
    c.playerPosition = {40, 0, -80};
    c.playerHeading = 300;
    c.playerDisplayHeading = 300;
    c.objects = {slot(2048, 1000)};
    c.playerObject = slot(2048, 300);
    c.objectTransforms = {{.guestAddress = kTransformId, .word4 = 1, .referencedMatrix = legacyMatrix(4096, 1000),
                           .ownMatrix = legacyMatrix(4096, 400)}};
    c.fireEffectItems = {fireItem(4, 1000, 2)};
    c.effectLights = {game::EffectLightRecord{.x = 100, .y = 200, .z = -300}};
}

TEST(RenderSnapshotBlend, BlendsWhatDescribesTheSameThingAndTakesTheCurrentCaptureOtherwise) {
    using Setup = std::function<void(RenderSnapshot& previous, RenderSnapshot& current)>;
    using Check = std::function<void(const RenderSnapshot& previous, const RenderSnapshot& current,
                                     const RenderSnapshot& out)>;
    // The setup edits the freshly filled pair before the blend, and the check receives the edited
    // pair, so comparing with current means the values interpolate really saw.
    struct Case {
        std::string name;
        Setup setup;
        double alpha;
        Check check;
    };
    const auto none = [](RenderSnapshot&, RenderSnapshot&) {};
    // Shared by alpha 1 and alpha 1.7. Without a clamp, 1.7 would carry the camera eye past the
    // current capture, to x = 170 instead of 100.
    const auto sameAsCurrent = [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
        EXPECT_EQ(o.camera, c.camera);
        EXPECT_EQ(o.playerPosition, c.playerPosition);
        EXPECT_EQ(o.playerHeading, c.playerHeading);
        EXPECT_EQ(o.playerDisplayHeading, c.playerDisplayHeading);
        EXPECT_EQ(o.objects, c.objects);
        EXPECT_EQ(o.playerObject, c.playerObject);
        EXPECT_EQ(o.objectTransforms, c.objectTransforms);
        EXPECT_EQ(o.fireEffectItems, c.fireEffectItems);
        EXPECT_EQ(o.effectLights, c.effectLights);
        EXPECT_EQ(o.letterboxTop, c.letterboxTop);
    };
    // Used by the rows where an object no longer counts as the same one. The row that sets z to
    // 1800 also has the 1000 in x from the fill: neither axis alone passes 2048, but the straight
    // distance is about 2059, so the limit applies to the combined movement. The player slot is
    // matched separately and has to go on blending.
    const auto objectAtCurrentPose = [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
        EXPECT_EQ(o.objects[0], c.objects[0]);
        EXPECT_NE(o.playerObject, c.playerObject) << "the player slot is blended all the same";
    };
    const Case cases[] = {
        {"alpha above 1 behaves as 1", none, 1.7, sameAsCurrent},
        {"alpha 1 reproduces the current capture", none, 1.0, sameAsCurrent},
        {"alpha below 0 behaves as 0", none, -0.3,
         [](const RenderSnapshot& p, const RenderSnapshot& c, const RenderSnapshot& o) {
             // Without a clamp, alpha -0.3 would put the eye at x = -30, behind the previous
             // capture.
             EXPECT_EQ(o.camera.eye, p.camera.eye);
             EXPECT_EQ(o.camera.projectionDistance, p.camera.projectionDistance);
             EXPECT_EQ(o.camera.animationState, c.camera.animationState) << "the further word is the current one";
             EXPECT_EQ(o.playerPosition, p.playerPosition);
             EXPECT_EQ(o.playerHeading, p.playerHeading);
             EXPECT_EQ(o.objects[0].pose, p.objects[0].pose);
             EXPECT_EQ(o.fireEffectItems[0].position, p.fireEffectItems[0].position);
             EXPECT_EQ(o.serial, c.serial);
         }},
        {"halfway", none, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) {
             EXPECT_EQ(o.camera.eye, (math::PrecisePoint{50, -25, 100}));
             // Outside the aim the target is blended as a point of its own, (100 + 400) / 2 = 250
             // in z. Compare the row with the aim on both sides, where the result is 300.
             EXPECT_EQ(o.camera.target, (math::PrecisePoint{50, -25, 250}));
             EXPECT_EQ(o.camera.projectionDistance, 360);
             EXPECT_EQ(o.playerPosition, (math::PrecisePoint{20, 0, -40}));
             EXPECT_EQ(o.playerHeading, 200);
             // Rotation terms and translation blend alike: (4096 + 2048) / 2 = 3072 and (0 + 1000)
             // / 2 = 500.
             EXPECT_EQ(o.objects[0].pose, matrix(3072, 500));
             EXPECT_EQ(o.objects[0].partPoses.parts[1].translation, (std::array<std::int32_t, 3>{500, 20, 0}));
             EXPECT_EQ(o.playerObject->pose, matrix(3072, 200));
             EXPECT_EQ(o.objectTransforms[0].referencedMatrix, legacyMatrix(2048, 500));
             EXPECT_EQ(o.objectTransforms[0].ownMatrix, legacyMatrix(3072, 200));
             EXPECT_EQ(o.fireEffectItems[0].position, (std::array<std::int32_t, 3>{500, -100, 50}));
             EXPECT_EQ(o.effectLights[0].x, 50);
             EXPECT_EQ(o.effectLights[0].z, -150);
             EXPECT_DOUBLE_EQ(o.letterboxTop, 20 + 2 * 0.575);
         }},
        {"a heading from 4000 to 100 goes forward through 0",
         [](RenderSnapshot& p, RenderSnapshot& c) {
             // Going forward, 4000 to 100 is 196 units in a circle of 4096; a plain blend of the
             // numbers would turn 3900 units backwards.
             p.playerHeading = p.playerDisplayHeading = 4000;
             c.playerHeading = c.playerDisplayHeading = 100;
         },
         0.25,
         [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) {
             EXPECT_EQ(o.playerHeading, 4049); // 4000 + 196 / 4
             EXPECT_EQ(o.playerDisplayHeading, 4049);
         }},
        {"... and wraps into 0..4095",
         [](RenderSnapshot& p, RenderSnapshot& c) {
             // 4000 + 196 * 0.75 = 4147, which is 51 after taking off one turn of 4096.
             p.playerHeading = 4000;
             c.playerHeading = 100;
         },
         0.75, [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) { EXPECT_EQ(o.playerHeading, 51); }},
        {"a half turn from 0 goes up",
         [](RenderSnapshot& p, RenderSnapshot& c) {
             // Both directions are 2048 long, so the tie needs a fixed rule. Going down would give
             // 3072 instead of 1024.
             p.playerHeading = 0;
             c.playerHeading = 2048;
         },
         0.5, [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) { EXPECT_EQ(o.playerHeading, 1024); }},
        {"the aim switched on between the captures: camera and heading cut",
         [](RenderSnapshot&, RenderSnapshot& c) { c.opticView = true; }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             // With the aim on in one capture only, the two cameras are not comparable, so a blend
             // would show a view that belongs to neither.
             EXPECT_EQ(o.camera, c.camera);
             EXPECT_EQ(o.playerHeading, c.playerHeading);
             EXPECT_EQ(o.playerDisplayHeading, 200) << "the drawn heading still turns";
         }},
        {"in the aim on both sides the target keeps the current aim from the blended eye",
         [](RenderSnapshot& p, RenderSnapshot& c) { p.opticView = c.opticView = true; }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) {
             EXPECT_EQ(o.camera.eye, (math::PrecisePoint{50, -25, 100}));
             // The current aim is target minus eye, (0, 0, 200). Added to the blended eye (50,
             // -25, 100) it gives z = 300, so the view direction does not lag behind the current
             // capture.
             EXPECT_EQ(o.camera.target, (math::PrecisePoint{50, -25, 300}));
             EXPECT_EQ(o.playerHeading, 200);
         }},
        {"an object moved by more than 2048", [](RenderSnapshot&, RenderSnapshot& c) { c.objects[0].pose.t[2] = 1800; },
         0.5, objectAtCurrentPose},
        {"an object of another model", [](RenderSnapshot&, RenderSnapshot& c) { c.objects[0].modelIndex = 6; }, 0.5,
         objectAtCurrentPose},
        {"an object given a replacement",
         [](RenderSnapshot&, RenderSnapshot& c) {
             // The base model index stays 5 on both sides, so comparing that alone would miss the
             // change.
             c.objects[0].hasReplacement = 1;
             c.objects[0].replacementModelIndex = 9;
         },
         0.5, objectAtCurrentPose},
        {"an object with another part count", [](RenderSnapshot&, RenderSnapshot& c) { c.objects[0].partPoses.partCount = 3; },
         0.5, objectAtCurrentPose},
        {"a letterbox band moved by 3 rows", [](RenderSnapshot&, RenderSnapshot& c) { c.letterboxTop = 23; }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) { EXPECT_EQ(o.letterboxTop, 23); }},
        {"a letterbox band moved by 2 rows settles at t = 1 / 1.15", none, 0.9,
         [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) {
             // The band runs on 1.15 times alpha, capped at 1: 0.9 * 1.15 = 1.035, so it has
             // already arrived. At 0.5 the factor is 0.575, which the halfway row expects. A move
             // of 3 rows is past the limit and cuts at once.
             EXPECT_EQ(o.letterboxTop, 22);
             EXPECT_EQ(o.letterboxHeight, 198);
         }},
        {"a letterbox band without a previous status", [](RenderSnapshot& p, RenderSnapshot&) { p.hasMissionStatus = false; },
         0.5, [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) { EXPECT_EQ(o.letterboxTop, 22); }},
        {"a transform whose flags differ in bit 0", [](RenderSnapshot&, RenderSnapshot& c) { c.objectTransforms[0].word4 = 0; },
         0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             EXPECT_EQ(o.objectTransforms, c.objectTransforms);
         }},
        {"a transform whose flags differ above bit 0", [](RenderSnapshot&, RenderSnapshot& c) { c.objectTransforms[0].word4 = 3; },
         0.5,
         [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) {
             // Only bit 0 of word4 decides whether the records match; 1 and 3 share it, so this
             // pair blends although the words differ.
             EXPECT_EQ(o.objectTransforms[0].referencedMatrix, legacyMatrix(2048, 500));
         }},
        {"a secondary transform that one side lacks",
         [](RenderSnapshot& p, RenderSnapshot&) { p.objectTransforms[0].ownMatrix = legacyMatrix(0, 77); }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             // A previous own matrix with zero rotation counts as absent, even with a translation
             // of 77, so the current one is taken whole. The referenced matrix is judged on its
             // own and still blends.
             EXPECT_EQ(o.objectTransforms[0].ownMatrix, c.objectTransforms[0].ownMatrix);
             EXPECT_EQ(o.objectTransforms[0].referencedMatrix, legacyMatrix(2048, 500));
         }},
        {"a transform of another id",
         [](RenderSnapshot& p, RenderSnapshot&) { p.objectTransforms[0].guestAddress = kTransformId + 4; }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             EXPECT_EQ(o.objectTransforms, c.objectTransforms);
         }},
        {"the second record of an id is not the one matched",
         [](RenderSnapshot& p, RenderSnapshot& c) {
             // The previous list now holds two records of the same id, the first equal to the
             // current one. Matching the first blends equal values and gives the current capture;
             // matching the second would give x = 500.
             p.objectTransforms.insert(p.objectTransforms.begin(), c.objectTransforms[0]);
         },
         0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             EXPECT_EQ(o.objectTransforms, c.objectTransforms);
         }},
        {"a fire item whose age went back", [](RenderSnapshot&, RenderSnapshot& c) { c.fireEffectItems[0].bytes[2] = 0; },
         0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             // An age falling from 1 to 0 marks a new item under a reused id, so there is no path
             // to blend along.
             EXPECT_EQ(o.fireEffectItems, c.fireEffectItems);
         }},
        {"an untracked fire item",
         [](RenderSnapshot& p, RenderSnapshot& c) { p.fireEffectItems[0].value = c.fireEffectItems[0].value = -1; }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             // The id -1 does not identify an item, so two items that both carry it must not be
             // paired.
             EXPECT_EQ(o.fireEffectItems, c.fireEffectItems);
         }},
        {"a fire item of another family", [](RenderSnapshot&, RenderSnapshot& c) { c.fireEffectItems[0].bytes[0] = 3; },
         0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             EXPECT_EQ(o.fireEffectItems, c.fireEffectItems);
         }},
        {"a fire item that jumped more than 2048 on one axis",
         [](RenderSnapshot&, RenderSnapshot& c) { c.fireEffectItems[0].position[1] = 2000; }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             // Here y goes from -100 to 2000, a move of 2100 on that axis alone.
             EXPECT_EQ(o.fireEffectItems, c.fireEffectItems);
         }},
        {"a fire item found by its id further down the previous list",
         [](RenderSnapshot& p, RenderSnapshot&) { p.fireEffectItems.insert(p.fireEffectItems.begin(), fireItem(9, 0, 1)); },
         0.5,
         [](const RenderSnapshot&, const RenderSnapshot&, const RenderSnapshot& o) {
             // Item 9 now stands first in the previous list. A lookup by position would compare
             // ids 4 and 9 and cut to x = 1000; the search by id still finds item 4.
             EXPECT_EQ(o.fireEffectItems[0].position, (std::array<std::int32_t, 3>{500, -100, 50}));
         }},
        {"an effect light of another kind", [](RenderSnapshot&, RenderSnapshot& c) { c.effectLights[0].kind = 1; }, 0.5,
         [](const RenderSnapshot&, const RenderSnapshot& c, const RenderSnapshot& o) {
             EXPECT_EQ(o.effectLights, c.effectLights);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSnapshot previous;
        RenderSnapshot current;
        fillPrevious(previous);
        fillCurrent(current);
        c.setup(previous, current);
        // A new output for every row, so no copies kept from an earlier blend can affect the
        // result.
        RenderSnapshot out;
        previous.interpolate(current, c.alpha, out);
        c.check(previous, current, out);
        // Headings stay in 0..4095 however they were blended.
        EXPECT_GE(out.playerHeading, 0);
        EXPECT_LT(out.playerHeading, 4096);
    }
}

// The midpoint of the full int32 range is -0.5 and must become -1. The span between the limits is
// 2^32 - 1, more than an int32 holds, so the difference has to be formed in a wider type.
TEST(RenderSnapshotBlend, MatrixBlendsRoundAwayFromZeroAndNeverWrap) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        math::GteMatrix a;
        math::GteMatrix b;
        double t;
        math::GteMatrix expected;
    };
    const Case cases[] = {
        {"opposite terms meet at 0", matrix(4096, 0), matrix(-4096, 0), 0.5, matrix(0, 0)},
        {"halves round away from zero", matrix(1, 1), matrix(2, 2), 0.5, matrix(2, 2)},
        {"negative halves too", matrix(-1, -1), matrix(-2, -2), 0.5, matrix(-2, -2)},
        {"the int32 range end to end", matrix(0, kMin, kMax, kMin), matrix(0, kMax, kMin, kMin), 0.5,
         matrix(0, -1, -1, kMin)},
        {"close to the upper limit", matrix(0, kMax - 1), matrix(0, kMax), 0.75, matrix(0, kMax)},
        {"close to the lower limit", matrix(0, kMin + 1), matrix(0, kMin), 0.75, matrix(0, kMin)},
        {"t at 0 gives a", matrix(100, 5), matrix(200, 9), 0.0, matrix(100, 5)},
        {"t beyond 1 gives b", matrix(100, 5), matrix(200, 9), 1.5, matrix(200, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interpolateGteMatrix(c.a, c.b, c.t), c.expected);
        // The in-place form is compared only strictly between 0 and 1; the rows at 0.0 and 1.5
        // cover the ends for the returning form alone.
        if (c.t > 0.0 && c.t < 1.0) {
            // The matrix that is overwritten starts as b, the end at t = 1, and a is passed as the
            // other end. Swapping them would reverse the direction of t.
            math::GteMatrix inPlace = c.b;
            blendGteMatrixInPlace(inPlace, c.a, c.t);
            EXPECT_EQ(inPlace, c.expected);
        }
    }
}

// The output remembers which capture its copies came from. Serial and guest frame decide whether
// the lists are copied again, while the objects depend on the serial, their count and the presence
// of the player slot.
TEST(RenderSnapshotBlend, TheOutputKeepsItsCopiesWhileTheCurrentCaptureStaysTheSame) {
    RenderSnapshot previous;
    RenderSnapshot current;
    fillPrevious(previous);
    fillCurrent(current);
    current.itemRecords = {game::LegacyDroppedItem{.slot = 3, .itemId = 7}};
    current.itemSlotMask = 1u << 3;
    current.rawPrimitivesA.resize(2);
    RenderSnapshot out;
    previous.interpolate(current, 0.25, out);
    ASSERT_EQ(out.itemRecords, current.itemRecords);
    ASSERT_EQ(out.objects.size(), 1u);

    // Marks in what a recopy would overwrite: the same capture again leaves them.
    out.itemRecords[0].itemId = 99;
    out.rawPrimitivesA.clear();
    out.objects[0].scaleByte = 42;
    // An unchanged address later shows that the object storage was reused rather than allocated
    // again.
    const game::MissionObjectSlot* objects = out.objects.data();
    previous.interpolate(current, 0.75, out);
    EXPECT_EQ(out.itemRecords[0].itemId, 99);
    EXPECT_TRUE(out.rawPrimitivesA.empty());
    EXPECT_EQ(out.objects[0].scaleByte, 42);
    EXPECT_EQ(out.objects.data(), objects);
    // The blended members follow alpha all the same.
    EXPECT_EQ(out.objects[0].pose, interpolateGteMatrix(previous.objects[0].pose, current.objects[0].pose, 0.75));
    EXPECT_EQ(out.camera.eye, (math::PrecisePoint{75, -37.5, 150}));

    // Another guest frame under the same serial recopies the lists, not the objects.
    current.guestFrame = 12;
    previous.interpolate(current, 0.75, out);
    EXPECT_EQ(out.itemRecords, current.itemRecords);
    EXPECT_EQ(out.rawPrimitivesA.size(), 2u);
    EXPECT_EQ(out.objects[0].scaleByte, 42);

    // A new capture recopies both.
    current.serial = 3;
    // The previous step restored the item, so it is marked again. The object still carries 42 and
    // needs no new mark.
    out.itemRecords[0].itemId = 99;
    previous.interpolate(current, 0.75, out);
    EXPECT_EQ(out.itemRecords, current.itemRecords);
    EXPECT_EQ(out.objects[0].scaleByte, current.objects[0].scaleByte);

    // So does one whose object count or player slot changed.
    out.objects[0].scaleByte = 42;
    // Serial 3 and guest frame 12 stay as they were, so the missing player slot is the only thing
    // that can trigger the copy.
    current.playerObject.reset();
    previous.interpolate(current, 0.75, out);
    EXPECT_EQ(out.objects[0].scaleByte, current.objects[0].scaleByte);
    EXPECT_FALSE(out.playerObject.has_value());
}

// Starts from the one combination that holds, then takes away the argument, the mode and the aim
// in turn. The mode is put back before the aim is cleared, so each false result has a single
// cause.
TEST(RenderSnapshotBlend, OpticModeThreeNeedsTheAimNightVisionAndTheFlag) {
    RenderSnapshot s;
    s.opticView = true;
    s.opticMode = RenderSnapshot::kOpticNightVision;
    EXPECT_TRUE(s.isOpticModeThree(true));
    EXPECT_FALSE(s.isOpticModeThree(false));
    s.opticMode = RenderSnapshot::kOpticScope;
    EXPECT_FALSE(s.isOpticModeThree(true));
    s.opticMode = RenderSnapshot::kOpticNightVision;
    s.opticView = false;
    EXPECT_FALSE(s.isOpticModeThree(true));
}

} // namespace
} // namespace cx::platform
