#include "core/error.h"
#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "render/models/model_drawing.h"
#include "render/world/camera/camera_pose.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "support/expect_error.h"
#include "support/render/recording_model_drawing.h"

#include <array>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace cx::test {
namespace {

using platform::HeldWeaponPose;
using platform::ModelDrawing;
using Op = ModelDrawingOperation;

// A world pass as the actor passes use the drawing, written only against the interface: skin the body, look
// for the right hand, draw the body, gather its shadow mesh and draw the weapon when the hand was found.
struct ActorDrawing {
    const game::HmdModel& body;
    const game::GmdModel& weapon;
    game::MissionObjectSlot slot;
};

void drawActor(ModelDrawing& drawing, const ActorDrawing& actor, platform::OrderingTableSpan mainTable,
               platform::WorldPacketStore& store, platform::WorldFrameStats& stats) {
    const math::GteMatrix camera{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 0}};
    const platform::CameraPose cameraPose;
    auto& scratch = store.modelScratch;
    const platform::HmdPoseWorkspace* nodes = drawing.skinHmdModel(
        actor.body, actor.slot, nullptr, scratch.skinnedVertices, &scratch.skinnedNormals);
    HeldWeaponPose held;
    if (const std::optional<math::GteMatrix> hand =
            drawing.findModelNodeTransform(actor.body, actor.slot, nullptr, "RightHan", nodes)) {
        held = {.weaponModel = &actor.weapon, .placement = *hand, .present = true};
    }
    drawing.drawSkinnedActorModel(actor.body, actor.slot, nullptr, 1, camera, mainTable, store, stats,
                                  0x01204060, scratch.skinnedVertices, scratch.skinnedNormals, false,
                                  nullptr);
    drawing.buildActorShadowMesh(actor.body, scratch.skinnedVertices, held.present ? &held : nullptr, store);
    if (held.present) {
        drawing.drawObjectModelDefaultPose(held, actor.slot, cameraPose, camera, mainTable, store, stats,
                                           false);
    }
}

class RecordingModelDrawingTest : public ::testing::Test {
protected:
    RecordingModelDrawing drawing;
    platform::WorldPacketStore store;
    platform::WorldFrameStats stats;
    std::array<PacketTag, kOrderingTableEntries> mainTable{};
    game::HmdModel body;
    game::GmdModel weapon;
};

// The pass sees what the fake answers: with a right hand the weapon is drawn with the hand's placement,
// without one it is not, and the skinned vertices the fake wrote reach the body's drawing.
TEST_F(RecordingModelDrawingTest, APassDrawsThroughTheInterface) {
    const math::GteMatrix hand{{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}, {5, -6, 7}};
    for (const bool handFound : {true, false}) {
        SCOPED_TRACE(handFound);
        drawing.clearCalls();
        drawing.answers.skinnedVertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        drawing.answers.nodeTransform = handFound ? std::optional(hand) : std::nullopt;
        drawActor(drawing, {.body = body, .weapon = weapon}, mainTable, store, stats);

        std::vector<Op> expected{Op::SkinHmdModel, Op::FindModelNodeTransform, Op::DrawSkinnedActorModel,
                                 Op::BuildActorShadowMesh};
        if (handFound) {
            expected.push_back(Op::DrawObjectModelDefaultPose);
        }
        EXPECT_EQ(drawing.operations(), expected);
        const auto& calls = drawing.calls();
        EXPECT_EQ(calls[0],
                  (ModelDrawingCall{.operation = Op::SkinHmdModel, .subject = &body, .flag = true}));
        EXPECT_EQ(calls[1].text, "RightHan");
        EXPECT_EQ(calls[2], (ModelDrawingCall{.operation = Op::DrawSkinnedActorModel,
                                              .subject = &body,
                                              .table = mainTable.data(),
                                              .number = 3,
                                              .value = 0x01204060,
                                              .bank = 1}));
        EXPECT_EQ(calls[3].flag, handFound); // the shadow mesh includes the weapon
        EXPECT_EQ(store.modelScratch.skinnedNormals.size(), 3u);
        if (handFound) {
            EXPECT_EQ(calls[4].subject, &weapon);
            EXPECT_EQ(calls[4].table, mainTable.data());
        }
    }
}

// A failing operation fails the pass at that call, after it was recorded; nothing after it runs.
TEST_F(RecordingModelDrawingTest, AFailureStopsThePass) {
    drawing.answers.nodeTransform = math::GteMatrix{};
    drawing.answers.failOn = Op::DrawSkinnedActorModel;
    EXPECT_EQ(
        thrownError([&] { drawActor(drawing, {.body = body, .weapon = weapon}, mainTable, store, stats); }),
        invalidData("recorded failure"));
    EXPECT_EQ(drawing.operations(),
              (std::vector<Op>{Op::SkinHmdModel, Op::FindModelNodeTransform, Op::DrawSkinnedActorModel}));
}

// State the drawing owns is answered as configured: the fire emitter of one object only, the shards, and the
// queries' none by default.
TEST_F(RecordingModelDrawingTest, OwnedStateAndQueriesAnswerAsConfigured) {
    const ModelDrawing& asInterface = drawing;
    EXPECT_TRUE(asInterface.activeFireEmitterParticles(4).empty());
    EXPECT_TRUE(asInterface.glassShards().empty());
    drawing.answers.fireEmitterObject = 4;
    drawing.answers.fireParticles[1].family = 3;
    drawing.answers.glassShards.resize(2);
    ASSERT_EQ(asInterface.activeFireEmitterParticles(4).size(), 2u);
    EXPECT_EQ(asInterface.activeFireEmitterParticles(4)[1].family, 3);
    EXPECT_TRUE(asInterface.activeFireEmitterParticles(5).empty());
    EXPECT_EQ(asInterface.glassShards().size(), 2u);

    platform::ModelColour light{0, 0, 0};
    EXPECT_EQ(asInterface.computeGlowTint({10, 20, 30}, light), platform::GlowTint{});
    EXPECT_EQ(asInterface.muzzleFlashKind(12), 0);
    drawing.answers.muzzleFlashKind = 2;
    EXPECT_EQ(asInterface.muzzleFlashKind(12), 2);
    EXPECT_EQ(drawing.calls().back(), (ModelDrawingCall{.operation = Op::MuzzleFlashKind, .number = 12}));
    EXPECT_EQ(drawing.calls()[0], (ModelDrawingCall{.operation = Op::ComputeGlowTint, .value = 0x1E140A}));
}

} // namespace
} // namespace cx::test
