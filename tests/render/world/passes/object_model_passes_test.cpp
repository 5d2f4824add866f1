// The object and actor passes with the recording model drawing: which objects are drawn, with which model,
// operation, table, colour and translucency; how actors are posed and hold their weapons; the silhouettes of
// night vision and the scanner; the fires; the scanner's target revealed once; and the night-vision
// recording.

#include "object_passes_fixture.h"
#include "render/world/passes/object_model_passes.h"
#include "support/expect_error.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace cx::platform::test {
namespace {

using core::ErrorKind;
using cx::test::throwsError;

// A weapon id whose model the synthetic level holds.
game::WeaponId loadedWeapon(const game::GameplaySession& session) {
    // Scans the slots in ascending id order and returns the first id whose mesh is present, so the
    // result depends on which weapons the synthetic mission packages and no test has to hard-code
    // an id.
    for (game::WeaponId id = 0; id < game::kWeaponSlotCount; ++id) {
        if (weaponMesh(session, id) != nullptr) {
            return id;
        }
    }
    // ADD_FAILURE marks the test failed but does not stop it, so a value must still be returned.
    // Id 0 merely lets the caller run on to its own assertions.
    ADD_FAILURE() << "the synthetic level holds no weapon model";
    return 0;
}

// Mission, class and stem must all match. Each row expected to be drawn differs from an undrawn
// one in a single field: 101 for class 100, mission 9 for 8, or WESSL for GHOST in mission 7.
// Dropping any one of the three comparisons would therefore fail a row.
TEST(ObjectModelRules, UndrawnMissionModels) {
    struct Case {
        std::uint32_t mission;
        std::uint32_t objectClass;
        std::string_view stem;
        bool undrawn;
    };
    const Case cases[] = {
        {8, 100, "MSHELL", true},  {8, 100, "WESSL", true},  {8, 101, "MSHELL", false},
        {9, 100, "MSHELL", false}, {7, 103, "GHOST", true},  {10, 103, "GHOST", true},
        {8, 103, "GHOST", false},  {7, 103, "WESSL", false}, {10, 100, "GHOST", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUndrawnMissionModel(c.mission, c.objectClass, c.stem), c.undrawn)
            << c.mission << " " << c.objectClass << " " << c.stem;
    }
}

// A component of 4096 is the neutral scale and maps to 128, so the grey is the weighted sum
// divided by 32. Green alone at 8192 gives 183 where full weight would give 256, which puts
// green's weight near 0.715. Sums outside 0 to 255 are clamped instead of wrapping in the byte.
TEST(ObjectModelRules, CrateGreyFollowsTheAmbientLuminance) {
    struct Case {
        std::array<std::int16_t, 3> scale;
        std::uint8_t present;
        std::uint8_t grey;
    };
    const Case cases[] = {
        {{4096, 4096, 4096}, 0, 128}, // no ambient terms: the default grey
        {{4096, 4096, 4096}, 1, 128},    {{2048, 1024, 512}, 1, 38}, {{0, 0, 0}, 1, 0},
        {{-4096, -4096, -4096}, 1, 0},   // held to 0
        {{32767, 32767, 32767}, 1, 255}, // held to 255
        {{0, 8192, 0}, 1, 183},          // green weighs most
    };
    for (const Case& c : cases) {
        game::MissionObjectSlot slot{};
        slot.scale = c.scale;
        // A zero here means the slot carries no ambient terms, and the scale is then not
        // consulted.
        slot.scaleByte = c.present;
        EXPECT_EQ(crateGrey(slot), c.grey) << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];
    }
}

class ObjectModelPassTest : public ObjectPassTest {};

// Each case changes one input of the skip rules and names models that must and must not appear.
// The lists need not be complete: a model missing from both is simply not checked.
TEST_F(ObjectModelPassTest, SkipRulesReadTheSessionSlotAndTheShownModel) {
    struct Case {
        std::string name;
        std::function<void()> setUp;
        std::vector<std::string_view> drawn;
        std::vector<std::string_view> notDrawn;
    };
    // SetUp copies the session's slots into the snapshot, so a later change has to be made on both
    // sides. The session keeps the swap in a separate table, the snapshot in the object itself.
    const auto swap = [this](std::size_t object) {
        Access::swappedSlots(*session_)[object] = true;
        snapshot_.objects[object].swapped = 1;
    };
    // The indices matter in two of these cases. Resizing the snapshot to kPad, which is 4, keeps
    // objects 0 to 3, so the crate stays while the pad and the target fall past the end. The crate
    // moved to z -6000 lies behind the camera, which stands at z -1500 and looks along +z.
    const std::vector<Case> cases = {
        {"as authored",
         [] {},
         {"WEPCRATE", "PAD", "LAMP", "TARGET", "GRGLO", "LIFT"},
         {"KEYCARD", "WEPCRATX"}},
        {"a swapped object shows its replacement", [&] { swap(kCrate); }, {"WEPCRATX"}, {"WEPCRATE"}},
        {"a pad turned keycard is a pickup, not a model", [&] { swap(kPad); }, {}, {"PAD", "KEYCARD"}},
        {"the keycard rule reads the session slot's class",
         [&] {
             // The pad's class is 99. With the swap alone the keycard is left out as a pickup;
             // changing the session's class to 98 lifts that rule and the replacement mesh is
             // drawn like any other.
             swap(kPad);
             Access::objectSlot(*session_, kPad).objectClass = 98;
         },
         {"KEYCARD"},
         {"PAD"}},
        {"the snapshot's class does not count for the keycard",
         [&] {
             swap(kPad);
             // The same class change made in the snapshot alone leaves the session slot at 99, so
             // the keycard must stay undrawn. Together with the case before, this pins down which
             // copy the rule reads.
             snapshot_.objects[kPad].objectClass = 98;
         },
         {},
         {"KEYCARD"}},
        {"a removed object has no model",
         [&] { Access::removedSlots(*session_)[kCrate] = true; },
         {},
         {"WEPCRATE"}},
        {"an object past the snapshot's table",
         [&] { snapshot_.objects.resize(kPad); },
         {"WEPCRATE"},
         {"PAD", "TARGET"}},
        {"a box behind the camera",
         [&] { snapshot_.objects[kCrate].pose.t[2] = -6000; },
         {"PAD"},
         {"WEPCRATE"}},
        {"an inactive object",
         [&] { Access::activeObjects(*session_) = {kLamp}; },
         {"LAMP"},
         {"WEPCRATE", "PAD"}},
    };
    for (const Case& c : cases) {
        // Rebuilds the session and the snapshot's objects, since the previous case altered them.
        // Pointers to models from an earlier round dangle after this call, which is why meshes are
        // looked up again by stem below.
        SetUp();
        // SetUp has just cleared the answers. The authored fire is among the active objects, and
        // the pass throws when it must draw a fire whose emitter the drawing does not name.
        drawing_.answers.fireEmitterObject = kFire;
        c.setUp();
        drawObjectModels(frame());
        for (const std::string_view stem : c.drawn) {
            const game::MissionModelEntry& entry = model(stem);
            // The recorder keeps a bare address as the subject. An EMD model is identified by the
            // address of the alternative inside the variant, other kinds by their mesh pointer,
            // and both must be the very objects the session owns.
            const void* subject = entry.kind() == game::MissionModelKind::Emd
                                      ? static_cast<const void*>(&std::get<game::EmdModel>(entry.model))
                                      : static_cast<const void*>(entry.meshModel());
            EXPECT_TRUE(drew(subject)) << c.name << ": " << stem;
        }
        for (const std::string_view stem : c.notDrawn) {
            EXPECT_FALSE(drew(mesh(stem))) << c.name << ": " << stem;
        }
        TearDown();
    }
    // The loop ends with the fixture torn down, yet the framework calls TearDown once more after
    // the body, so the fixture is set up again to keep the calls paired.
    SetUp();
}

TEST_F(ObjectModelPassTest, MeshesTakeTheCrateGreyOrTheGroundAndDrawOpaqueIntoTheMainTable) {
    drawing_.answers.fireEmitterObject = kFire;
    // Light kind 0 takes its colour from the ground. The expectations for the crate rest on this,
    // so a changed synthetic model stops the test here.
    ASSERT_EQ(model("WEPCRATE").lightKind, 0);
    // These are the ambient terms that crateGrey turns into 38, or 0x26. Repeated in all three
    // channels they give the 0x262626 expected below.
    snapshot_.objects[kCrate].scale = {2048, 1024, 512};
    snapshot_.objects[kCrate].scaleByte = 1;
    // A light kind that keeps its own colour.
    Access::modelEntries(*session_)[modelIndex("LAMP")].lightKind = 2;
    drawObjectModels(frame());

    // For these calls the recorder holds the object index in number and the fallback colour in
    // value. No ground colour is answered in this first half, so the fallback reaches the draw
    // unchanged.
    const auto grounds = calls(Op::ComputeObjectGroundColour);
    const auto crateGround =
        std::find_if(grounds.begin(), grounds.end(), [](const auto& call) { return call.number == kCrate; });
    ASSERT_NE(crateGround, grounds.end());
    EXPECT_EQ(crateGround->value, 0x262626u) << "the crate's grey 38 is the ground's fallback";
    // A model that keeps its own colour must not even ask for the ground beneath it.
    EXPECT_EQ(
        std::count_if(grounds.begin(), grounds.end(), [](const auto& call) { return call.number == kLamp; }),
        0);

    for (const auto& call : calls(Op::DrawObjectModel)) {
        EXPECT_EQ(call.table, tables_->main.data());
        EXPECT_FALSE(call.flag) << "opaque outside the scanner view";
        if (call.subject == mesh("WEPCRATE")) {
            EXPECT_EQ(call.value, 0x262626u);
        } else if (call.subject == mesh("LAMP")) {
            EXPECT_EQ(call.value, 0x808080u);
            EXPECT_EQ(call.number, 2u) << "drawn with its light kind";
        }
    }

    // Starting afresh drops the crate's ambient terms and the lamp's changed light kind, so the
    // second half differs from an authored level only in the answered ground colour.
    SetUp();
    drawing_.answers.fireEmitterObject = kFire;
    drawing_.answers.groundColour = ModelColour{10, 20, 30};
    drawObjectModels(frame());
    const auto draws = calls(Op::DrawObjectModel);
    const auto crate = std::find_if(draws.begin(), draws.end(),
                                    [&](const auto& call) { return call.subject == mesh("WEPCRATE"); });
    ASSERT_NE(crate, draws.end());
    // Colours are packed with red in the low byte: 10, 20, 30 becomes 0x1E140A.
    EXPECT_EQ(crate->value, 10u | 20u << 8 | 30u << 16) << "the ground's colour under the crate";
}

TEST_F(ObjectModelPassTest, FireObjectsFollowTheFrameImportedFlag) {
    // Points into the session's model table, so it holds only while this session lives; the test
    // must not call SetUp again before its last comparison. std::get also throws if the entry is
    // not a frame set.
    const game::SpfxFrameSet* cfire = &std::get<game::SpfxFrameSet>(session_->objectModel(kFire)->model);

    // Before a guest frame is imported the object loop draws the fire from its emitter.
    Access::setFrameImported(*session_, false);
    drawing_.answers.fireEmitterObject = kFire;
    drawObjectModels(frame());
    auto flames = calls(Op::DrawFireEmitterFlames);
    ASSERT_EQ(flames.size(), 1u);
    EXPECT_EQ(flames[0].subject, cfire);
    EXPECT_EQ(flames[0].table, tables_->effect.data());
    EXPECT_EQ(flames[0].value, 2u);

    drawing_.clearCalls();
    // With no emitter to draw from, the active fire is an error and is not silently skipped.
    drawing_.answers.fireEmitterObject.reset();
    EXPECT_TRUE(throwsError([&] { drawObjectModels(frame()); }, ErrorKind::InvalidArgument,
                            "Object is not a CFIRE emitter"));

    // Once imported, only the authored fires that the drawing names are drawn, each from its emitter.
    Access::setFrameImported(*session_, true);
    drawing_.clearCalls();
    drawObjectModels(frame());
    EXPECT_EQ(count(Op::DrawFireEmitterFlames), 0u) << "no authored fire is named";
    // The query covers all session slots, not just the active list, so a fire may be drawn even
    // when its object is inactive.
    EXPECT_EQ(count(Op::ActiveFireObjectModel), session_->objectSlots().size()) << "every object is asked";

    // The three answers must agree: the model to draw, the object that carries it, and the emitter
    // found for that object.
    drawing_.answers.fireObjectModel = cfire;
    drawing_.answers.fireObjectIndex = kFire;
    drawing_.answers.fireEmitterObject = kFire;
    drawing_.clearCalls();
    drawObjectModels(frame());
    flames = calls(Op::DrawFireEmitterFlames);
    ASSERT_EQ(flames.size(), 1u);
    EXPECT_EQ(flames[0].table, tables_->effect.data());

    // The drawing still names the fire object but reports the crate's emitter. A mismatched index
    // must be refused just like a missing one.
    drawing_.answers.fireEmitterObject = kCrate;
    EXPECT_TRUE(throwsError([&] { drawObjectModels(frame()); }, ErrorKind::InvalidArgument,
                            "Object is not a CFIRE emitter"));
}

TEST_F(ObjectModelPassTest, AnActorWithoutStateIsDrawnInTheIdleClipOnlyWhenTheGuestCannotPoseIt) {
    drawing_.answers.fireEmitterObject = kFire;
    const game::HmdAnimation* idle = catalogue_.find("IDLE13.HAN");
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(idle->frames.size(), cx::test::kSyntheticClipFrames);

    drawObjectModels(frame());
    EXPECT_EQ(count(Op::SkinHmdModel), 0u) << "the running guest neither animates nor poses the guard";

    // Without the bridge no guest can pose the guard, so the pass falls back to the idle clip.
    // Before this call the same guard is left undrawn.
    Access::dropBridge(*session_);
    for (const std::uint64_t tick : {3u, 10u, 1000u}) {
        tick_ = tick;
        drawing_.clearCalls();
        drawObjectModels(frame());
        const auto skins = calls(Op::SkinHmdModel);
        ASSERT_EQ(skins.size(), 1u);
        // The clip loops by remainder, and each object index shifts the start by 7 frames so that
        // actors do not move in step. The guard's index is 0, so tick 1000 gives frame 1000 modulo
        // the clip length. Comparing addresses proves the frame comes from the catalogue itself
        // and is not a copy.
        const void* expected = &idle->frames[(tick + 7 * kGuard) % idle->frames.size()];
        EXPECT_EQ(skins[0].poseFrame, expected) << tick;
        const auto bodies = calls(Op::DrawSkinnedActorModel);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0].poseFrame, expected);
        EXPECT_EQ(bodies[0].table, tables_->main.data());
        EXPECT_EQ(bodies[0].value, 0xFF808080u) << "the default grey, the override's flag set";
        EXPECT_EQ(count(Op::DrawActorGroundShadow), 0u) << "neither animated nor with a state: no shadow";
    }
}

TEST_F(ObjectModelPassTest, APoseBlockCoversTheNodesOnlyUpToFifteen) {
    drawing_.answers.fireEmitterObject = kFire;
    animate(kGuard);
    const game::WeaponId weapon = loadedWeapon(*session_);
    ASSERT_TRUE(Access::setHeldWeapon(*session_, kGuard, true, weapon));
    // Any answered matrix means the hand node was found, which the pass needs in order to place
    // the held weapon.
    drawing_.answers.nodeTransform = math::GteMatrix{};
    // Only the address of this int matters: it gives the pass a non-null workspace to hand on.
    // Nothing may read an HmdPoseWorkspace through it.
    static const int workspace = 0;
    drawing_.answers.skinnedNodeMatrices = reinterpret_cast<const HmdPoseWorkspace*>(&workspace);

    // A pose block with a matrix for every node of the figure: skinned in the selected pose, whose node matrices
    // place the weapon.
    snapshot_.objects[kGuard].partPoses.partCount = cx::test::kSyntheticSkinnedParts;
    drawObjectModels(frame());
    auto skins = calls(Op::SkinHmdModel);
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_NE(skins[0].poseFrame, nullptr);
    auto hands = calls(Op::FindModelNodeTransform);
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(hands[0].text, "RightHan");
    EXPECT_TRUE(hands[0].flag) << "the skinning's node matrices are reused";
    EXPECT_EQ(hands[0].poseFrame, skins[0].poseFrame);
    EXPECT_EQ(count(Op::DrawObjectModelDefaultPose), 1u);

    // Sixteen nodes: the block never covers them; the animated actor is skinned at rest while its weapon
    // follows the selected pose.
    SetUp();
    drawing_.answers.fireEmitterObject = kFire;
    animate(kGuard);
    ASSERT_TRUE(Access::setHeldWeapon(*session_, kGuard, true, weapon));
    drawing_.answers.nodeTransform = math::GteMatrix{};
    drawing_.answers.skinnedNodeMatrices = reinterpret_cast<const HmdPoseWorkspace*>(&workspace);
    auto& guard = std::get<game::HmdModel>(Access::modelEntries(*session_)[modelIndex("GUARD")].model);
    // Repeating the last part brings the figure to exactly 16 nodes, one more than the block set
    // below can cover. The change is made in the session's own model and disappears with it.
    while (guard.parts.size() < 16) {
        guard.parts.push_back(guard.parts.back());
    }
    snapshot_.objects[kGuard].partPoses.partCount = 15;
    drawObjectModels(frame());
    skins = calls(Op::SkinHmdModel);
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_EQ(skins[0].poseFrame, nullptr) << "the rest pose";
    hands = calls(Op::FindModelNodeTransform);
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_NE(hands[0].poseFrame, nullptr) << "the weapon follows the selected pose";
    // A workspace is answered here too, yet it must be ignored: it belongs to the rest pose, and
    // reusing it would put the weapon where the resting hand is.
    EXPECT_FALSE(hands[0].flag) << "node matrices of the rest pose are not the weapon's";
    EXPECT_EQ(calls(Op::DrawSkinnedActorModel).at(0).poseFrame, nullptr);
}

// The kind is 0 for night vision and 1 for the scanner. Night vision needs both the optic view and
// mode 3, uses its own table and drops the shadow; the scanner stays in the main table and keeps
// the shadow. Body and weapon must always change together.
TEST_F(ObjectModelPassTest, NightVisionAndTheScannerTurnActorsIntoSilhouettes) {
    struct Case {
        const char* name;
        bool optic;
        std::uint8_t mode;
        bool scanner;
        Op body;
        std::uint32_t kind;
        bool opticTable;
        std::size_t shadows;
        Op weapon;
    };
    const Case cases[] = {
        {"normal view", false, 0, false, Op::DrawSkinnedActorModel, 0, false, 1,
         Op::DrawObjectModelDefaultPose},
        {"night vision", true, 3, false, Op::DrawHmdOpticSilhouette, 0, true, 0,
         Op::DrawObjectOpticSilhouette},
        {"scope, not night vision", true, 2, false, Op::DrawSkinnedActorModel, 0, false, 1,
         Op::DrawObjectModelDefaultPose},
        {"scanner view", false, 0, true, Op::DrawHmdOpticSilhouette, 1, false, 1,
         Op::DrawObjectOpticSilhouette},
        {"night vision wins over the scanner", true, 3, true, Op::DrawHmdOpticSilhouette, 0, true, 0,
         Op::DrawObjectOpticSilhouette},
    };
    for (const Case& c : cases) {
        SetUp();
        drawing_.answers.fireEmitterObject = kFire;
        animate(kGuard);
        ASSERT_TRUE(Access::setHeldWeapon(*session_, kGuard, true, loadedWeapon(*session_)));
        drawing_.answers.nodeTransform = math::GteMatrix{};
        // All three view fields are assigned in each case because SetUp does not reset them; one
        // left out would carry over from the case before.
        snapshot_.opticView = c.optic;
        snapshot_.opticMode = c.mode;
        snapshot_.guestScannerView = c.scanner;
        drawObjectModels(frame());

        const PacketTag* table = c.opticTable ? tables_->opticSubject.data() : tables_->main.data();
        const auto bodies = calls(c.body);
        ASSERT_EQ(bodies.size(), 1u) << c.name;
        EXPECT_EQ(bodies[0].table, table) << c.name;
        const auto weapons = calls(c.weapon);
        ASSERT_EQ(weapons.size(), 1u) << c.name;
        EXPECT_EQ(weapons[0].table, table) << c.name;
        if (c.body == Op::DrawHmdOpticSilhouette) {
            EXPECT_EQ(bodies[0].value, c.kind) << c.name;
            EXPECT_TRUE(bodies[0].flag) << c.name << ": emitted";
            // The number tells whether a list was passed: 0 here, 1 in the recording test, where
            // the emitted flag is reversed as well.
            EXPECT_EQ(bodies[0].number, 0u) << c.name << ": recorded into no list";
            EXPECT_EQ(weapons[0].value, c.kind) << c.name;
            EXPECT_EQ(count(Op::DrawSkinnedActorModel), 0u) << c.name;
        }
        const auto shadows = calls(Op::DrawActorGroundShadow);
        ASSERT_EQ(shadows.size(), c.shadows) << c.name;
        if (!shadows.empty()) {
            EXPECT_EQ(shadows[0].table, tables_->shadow.data());
            EXPECT_EQ(shadows[0].number, kGuard) << "keyed by the object index";
            EXPECT_TRUE(shadows[0].flag) << "with the weapon's mesh";
        }
        TearDown();
    }
    SetUp();
}

class ScannerMissionPassTest : public ObjectPassTest {
protected:
    // Mission 14 is where the spent marker is hidden. In mission 1, the fixture's default, the
    // same marker is drawn as authored.
    ScannerMissionPassTest()
        : ObjectPassTest(14) {}
};

TEST_F(ScannerMissionPassTest, TheSpentMarkerShowsOnlyInTheScannerViewWhereEverythingIsTranslucent) {
    drawing_.answers.fireEmitterObject = kFire;
    // The hiding rule applies to a marker that carries a replacement, which the fixture's template
    // supplies as GDF.GMD.
    ASSERT_NE(snapshot_.objects[kMarker].hasReplacement, 0);
    drawObjectModels(frame());
    EXPECT_FALSE(drew(mesh("GRGLO")));
    EXPECT_TRUE(drew(mesh("WEPCRATE")));
    for (const Op op : {Op::DrawObjectModel, Op::DrawEmdModel}) {
        for (const auto& call : calls(op)) {
            EXPECT_FALSE(call.flag);
        }
    }

    drawing_.clearCalls();
    snapshot_.guestScannerView = true;
    drawObjectModels(frame());
    EXPECT_TRUE(drew(mesh("GRGLO")));
    // Guards the loop below, which would pass without checking anything if no EMD model had been
    // drawn.
    EXPECT_GE(count(Op::DrawEmdModel), 1u);
    for (const Op op : {Op::DrawObjectModel, Op::DrawEmdModel}) {
        for (const auto& call : calls(op)) {
            EXPECT_TRUE(call.flag) << "translucent in the scanner view";
            EXPECT_EQ(call.table, tables_->main.data());
        }
    }

    // Without its spent model the marker is an ordinary object.
    drawing_.clearCalls();
    snapshot_.guestScannerView = false;
    // Cleared in the session alone. The snapshot's copy still has its replacement, so the marker
    // reappearing shows that the session slot decides.
    Access::objectSlot(*session_, kMarker).hasReplacement = 0;
    drawObjectModels(frame());
    EXPECT_TRUE(drew(mesh("GRGLO")));
}

TEST_F(ScannerMissionPassTest, TheScannerRevealsItsTargetOnceAndTheMarkerBesideIt) {
    snapshot_.guestScannerView = true;
    // The marker stands within reach of the target; neither is among the active objects.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        Access::objectSlot(*session_, kMarker).pose.t[axis] =
            Access::objectSlot(*session_, kTarget).pose.t[axis];
    }
    // SetUp leaves the two 400 units apart, the marker at x 2024 and the target at 2424. Now the
    // marker stands at 2474, 50 beyond the target.
    Access::objectSlot(*session_, kMarker).pose.t[0] += 50;
    Access::activeObjects(*session_) = {kCrate};
    drawScannerReveal(frame(), kTarget);
    auto draws = calls(Op::DrawObjectModel);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].subject, mesh("TARGET"));
    EXPECT_EQ(draws[1].subject, mesh("GRGLO"));
    for (const auto& call : draws) {
        EXPECT_EQ(call.table, tables_->scanner.data());
        EXPECT_TRUE(call.flag);
        EXPECT_EQ(call.value, 0x808080u) << "the slot's ambient colour";
    }

    // An active target was drawn by the object pass already; its marker still is revealed.
    drawing_.clearCalls();
    // Drawing the target again would blend it twice, so the pass consults the active list for the
    // target before revealing it.
    Access::activeObjects(*session_) = {kTarget};
    drawScannerReveal(frame(), kTarget);
    draws = calls(Op::DrawObjectModel);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].subject, mesh("GRGLO"));

    // Targets the tables do not hold, and no target at all.
    for (const std::optional<std::uint16_t> target :
         {std::optional<std::uint16_t>{}, std::optional<std::uint16_t>{0xFFFF},
          std::optional<std::uint16_t>(static_cast<std::uint16_t>(session_->objectSlots().size()))}) {
        // The values tried are no target, 0xFFFF, and the slot count, which is one past the last
        // valid index. Each must return before anything is drawn or asked.
        drawing_.clearCalls();
        drawScannerReveal(frame(), target);
        EXPECT_TRUE(drawing_.calls().empty());
    }
    drawing_.clearCalls();
    // Keeps indices 0 to 6, so the marker at 5 is still in the table. It must stay hidden all the
    // same, because it is revealed only through its target.
    snapshot_.objects.resize(kTarget);
    drawScannerReveal(frame(), kTarget);
    EXPECT_TRUE(drawing_.calls().empty()) << "the snapshot's table ends before the target";

    // Outside the scanner view the pass does nothing (and never asks for the target).
    drawing_.clearCalls();
    snapshot_.guestScannerView = false;
    drawVirusScannerTarget(frame());
    EXPECT_TRUE(drawing_.calls().empty());
}

TEST_F(ObjectModelPassTest, NightVisionRecordingOnlyRecords) {
    animate(kGuard);
    // A separate copy, so that the frame's own snapshot stays out of night vision throughout. The
    // recording must follow the latest capture and not the frame.
    RenderSnapshot latest = snapshot_;
    OpticSilhouetteList list;

    drawOpticSilhouettes(frame(), latest, camera_, list);
    EXPECT_TRUE(drawing_.calls().empty()) << "the latest capture is not in night vision";

    latest.opticView = true;
    latest.opticMode = RenderSnapshot::kOpticNightVision;
    ASSERT_TRUE(Access::setHeldWeapon(*session_, kGuard, true, loadedWeapon(*session_)));
    drawing_.answers.nodeTransform = math::GteMatrix{};
    // The fire is active but no emitter is answered: this pass must look at actors alone and never
    // reach the fires.
    drawOpticSilhouettes(frame(), latest, camera_, list);
    const auto bodies = calls(Op::DrawHmdOpticSilhouette);
    ASSERT_EQ(bodies.size(), 1u) << "only the guard is an actor";
    EXPECT_EQ(bodies[0].value, 0u);
    EXPECT_EQ(bodies[0].number, 1u) << "into the list";
    EXPECT_FALSE(bodies[0].flag) << "nothing emitted";
    const auto weapons = calls(Op::DrawObjectOpticSilhouette);
    ASSERT_EQ(weapons.size(), 1u);
    EXPECT_EQ(weapons[0].number, 1u);
    EXPECT_FALSE(weapons[0].flag);
    EXPECT_EQ(count(Op::DrawActorGroundShadow), 0u);
    EXPECT_EQ(count(Op::DrawObjectModel), 0u);
    EXPECT_EQ(count(Op::DrawSkinnedActorModel), 0u);
    // Skinning is still needed, since the silhouette is built from the posed vertices.
    EXPECT_EQ(count(Op::SkinHmdModel), 1u);
    EXPECT_FALSE(calls(Op::SkinHmdModel)[0].flag) << "no normals are needed";

    // An actor that is neither animated nor has a state is not recorded.
    drawing_.clearCalls();
    // Both conditions have to go, as either one is enough to have the actor recorded. No idle clip
    // takes over here.
    Access::animatedSlots(*session_)[kGuard] = false;
    Access::runtimeState(*session_, kGuard).active = 0;
    drawOpticSilhouettes(frame(), latest, camera_, list);
    EXPECT_EQ(count(Op::DrawHmdOpticSilhouette), 0u);
}

} // namespace
} // namespace cx::platform::test
