#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "lighting_fixture.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/snapshot/render_snapshot.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/retail_shaped_session_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The frame lighting of the retail-shaped mission as the loop runs it: the real guest program on the real
// bridge and session, each step captured into a render snapshot and lit; only the model drawing's answers
// (the muzzle point of a shot) come from the recording seam.

namespace cx::platform {
namespace {

class FrameLightingOnRetailMission : public test::RetailShapedSessionTest {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        game::test::resetFrameLighting();
        gFrameEyePoint = {};
    }
};

TEST_F(FrameLightingOnRetailMission, AfterTheShotTheSceneHoldsTheLampTheProjectedLightAndTheShot) {
    const std::unique_ptr<game::GameplaySession> session = startSession();
    for (int step = 0; step < kStepLimit && session->mode() == game::GameplayMode::Intro; ++step) {
        session->update({});
        session->finishGuestUpdate();
    }
    ASSERT_EQ(session->mode(), game::GameplayMode::Gameplay);

    game::ActorAnimationCatalog catalogue;
    test::RecordingModelDrawing drawing;
    const math::PrecisePoint muzzle{150, -120, 400};
    drawing.answers.muzzlePoint = muzzle;
    drawing.answers.muzzleFlashKind = 1; // the pistol's flash
    FrameLightingState state;
    RenderSnapshot snapshot;
    std::uint64_t serial = 0;
    std::vector<game::LegacyWeaponEvent> weaponEvents;

    // Step by step, as the loop lights each presented frame, until the frame of the shot.
    for (int step = 0; step < kStepLimit && gameplayFrames(*session) < RETAIL_MISSION_SHOT_FRAME; ++step) {
        ASSERT_TRUE(session->update({}));
        session->runGuestUpdate();
        session->finishGuestUpdate();
        ASSERT_FALSE(session->faulted()) << session->faultReason();
        captureRenderSnapshot(*session, snapshot, ++serial);
        const auto frame = session->presentationFrame();
        ASSERT_TRUE(frame && frame->snapshot);
        weaponEvents = frame->snapshot->snapshot.weaponEvents;
        buildFrameLighting(*session, catalogue, snapshot, weaponEvents, {}, {}, drawing, state);
        ASSERT_TRUE(state.valid);
        EXPECT_EQ(state.lastFrameSequence, snapshot.guestFrame);
    }
    ASSERT_EQ(gameplayFrames(*session), RETAIL_MISSION_SHOT_FRAME);
    ASSERT_FALSE(weaponEvents.empty()) << "the shot frame carries the player's shot";

    // The lamp's record is the frame's one world light, projected as the guest keeps it.
    ASSERT_EQ(gWorldLights.size(), 1u);
    const game::WorldLight& projected = gWorldLights[0];
    EXPECT_EQ(projected.lightPosition[0], RETAIL_MISSION_LAMP_X);
    EXPECT_EQ(projected.lightPosition[1], -RETAIL_MISSION_LAMP_LIGHT_HEIGHT);
    EXPECT_EQ(projected.lightPosition[2], RETAIL_MISSION_LAMP_Z);
    EXPECT_EQ(projected.brightness, RETAIL_MISSION_LAMP_LIGHT_BRIGHTNESS);
    EXPECT_EQ(gWorldLightProjectionDistance, snapshot.guestProjectionDistance);
    EXPECT_EQ(gFrameEyePoint, snapshot.camera.eye);

    // The scene set: the lamp's white beam beside the class-22 lamp, and the shot's muzzle flash.
    const game::NativeLightSet& scene = game::gSceneLightSet;
    const auto begin = scene.lights.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(scene.count);
    const auto lamp = std::find_if(begin, end, [](const game::NativeLight& l) {
        return l.isSpot != 0 && l.kind == game::kLightKindLampSpot;
    });
    ASSERT_NE(lamp, end) << "the lamp's spot light";
    EXPECT_EQ(lamp->position, (math::PrecisePoint{RETAIL_MISSION_LAMP_X, -RETAIL_MISSION_LAMP_LIGHT_HEIGHT,
                                                  RETAIL_MISSION_LAMP_Z}));
    EXPECT_EQ(lamp->direction, (math::PrecisePoint{0, 1, 0})); // straight down
    const auto shot = std::find_if(begin, end, [&](const game::NativeLight& l) {
        return l.isEffect != 0 && l.kind == game::kLightKindMuzzle && l.position == muzzle;
    });
    ASSERT_NE(shot, end) << "the shot's muzzle flash";
    EXPECT_EQ(shot->sourceId, 0x80000000u | static_cast<std::uint16_t>(weaponEvents.front().shooterIndex));

    // A floor vertex under the lamp is lit brighter than one across the room, by the world light alone and
    // with the native lights too.
    const math::PrecisePoint under{RETAIL_MISSION_LAMP_X, 0, RETAIL_MISSION_LAMP_Z};
    const math::PrecisePoint across{3584, 0, -1536};
    const math::PrecisePoint up{0, -1, 0};
    const game::VertexColour base{64, 64, 64};
    for (const std::uint8_t guestFrame : {std::uint8_t{1}, std::uint8_t{0}}) {
        SCOPED_TRACE(int(guestFrame));
        gHasGuestFrame = guestFrame;
        const game::VertexColour lit = lightVertexColour(base, under, scene, up);
        const game::VertexColour far = lightVertexColour(base, across, scene, up);
        EXPECT_GT(lit.r + lit.g + lit.b, far.r + far.g + far.b);
        EXPECT_GT(lit.r, base.r);
    }
}

} // namespace
} // namespace cx::platform
