#pragma once

// A booted synthetic level for the world passes, drawn with the recording model drawing: the default level's
// player, guard, weapon crate, lift and lamp, and four more objects in room 0 that the passes have rules for
// (a pad that turns into a keycard, a scanner marker with its spent model, an authored fire and a scanner
// target). Every object of room 0 and the guard are active and stand in front of the camera.

#include "../submit/submit_fixture.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/passes/world_pass_frame.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_packet_store.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_models.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace cx::platform::test {

using Access = game::GameplaySessionTestAccess;
using Op = cx::test::ModelDrawingOperation;

// Over room 0 of the synthetic level (x 0..4096, z -2048..2048, its floor at y = 0), looking along +z.
inline constexpr CameraPose kPassCamera{.eye = {2048, -500, -1500}, .target = {2048, -200, 0}};

// The session's object slots (the player is not among them).
enum PassObject : std::uint16_t {
    kGuard = 0,
    kCrate = 1,
    kLift = 2,
    kLamp = 3,
    kPad = 4,    // class 99, "PAD.GMD", swapping to "KEYCARD.GMD"
    kMarker = 5, // class 111, "GRGLO.GMD" carrying "GDF.GMD"
    kFire = 6,   // class 48, the authored fire "CFIREA.GMD"
    kTarget = 7, // class 89, "TARGET.GMD"
};

class ObjectPassTest : public SubmitTest {
protected:
    explicit ObjectPassTest(std::uint32_t missionIndex = 1)
        : missionIndex_(missionIndex) {}

    void SetUp() override {
        SubmitTest::SetUp();
        cx::test::SyntheticMission mission(missionIndex_, 3);
        mission.templates.push_back({99, "PAD.GMD", "KEYCARD.GMD"});
        mission.templates.push_back({111, "GRGLO.GMD", "GDF.GMD"});
        mission.templates.push_back({48, "CFIREA.GMD", ""});
        mission.templates.push_back({89, "TARGET.GMD", ""});
        for (std::uint32_t t = 5; t <= 8; ++t) {
            mission.objects.push_back(
                {.templateIndex = t, .room = 0, .position = {512 + 400 * std::int32_t(t - 5), 0, 0}});
        }
        package_ = std::make_unique<game::MissionPackage>(mission.package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        residency_ = std::make_unique<game::MissionTextureResidency>(*package_);
        catalogue_ = game::loadActorAnimationCatalog(package_->playerAnimationArchive,
                                                     cx::test::kSyntheticSkinnedParts);
        tables_ = std::make_unique<WorldOrderingTables>();
        store_ = std::make_unique<WorldPacketStore>();

        const std::size_t slots = session_->objectSlots().size();
        Access::activeObjects(*session_) = {kGuard, kCrate, kLift, kLamp, kPad, kMarker, kFire, kTarget};
        Access::swappedSlots(*session_).assign(slots, false);
        Access::removedSlots(*session_).assign(slots, false);
        Access::animatedSlots(*session_).assign(slots, false);
        // No object starts with a runtime state: the tests give the actors theirs.
        for (std::size_t i = 0; i < slots; ++i) {
            Access::runtimeState(*session_, i).active = 0;
        }
        // Everything stands in front of the camera, spread along x.
        for (std::size_t i = 0; i < slots; ++i) {
            game::MissionObjectSlot& slot = Access::objectSlot(*session_, i);
            slot.pose.t[0] = static_cast<std::int32_t>(1024 + 200 * i);
            slot.pose.t[1] = 0;
            slot.pose.t[2] = 500;
            slot.partPoses = {}; // no pose block until a test gives one
        }
        snapshot_.guestFrame = 7;
        snapshot_.camera = kPassCamera;
        snapshot_.guestCamera = kPassCamera;
        snapshot_.objects.assign(session_->objectSlots().begin(), session_->objectSlots().end());
        camera_ = buildGteCameraMatrix(kPassCamera);
        beginCameraFrame(camera_, kPassCamera);
        drawing_.clearCalls();
        drawing_.answers = {};
        // The actors' skinned bodies stand where the guard does.
        drawing_.answers.skinnedVertices = {{1024, -100, 500}, {1034, -300, 500}, {1044, -100, 510}};
    }

    WorldPassFrame frame() {
        return {.session = *session_,
                .catalogue = catalogue_,
                .residency = *residency_,
                .animationTick = tick_,
                .sessionTick = 5,
                .alpha = 0.5,
                .snapshot = snapshot_,
                .camera = camera_,
                .tables = *tables_,
                .groundColours = groundColours_,
                .store = *store_,
                .drawing = drawing_,
                .stats = stats_};
    }

    // The index of the model registered under `stem` (first of them).
    const game::MissionModelEntry& model(std::string_view stem) const {
        const auto models = session_->modelEntries();
        const auto found = std::find_if(models.begin(), models.end(),
                                        [&](const game::MissionModelEntry& m) { return m.name == stem; });
        EXPECT_NE(found, models.end()) << stem;
        return *found;
    }
    std::uint16_t modelIndex(std::string_view stem) const {
        return static_cast<std::uint16_t>(&model(stem) - session_->modelEntries().data());
    }

    std::vector<cx::test::ModelDrawingCall> calls(Op operation) const {
        std::vector<cx::test::ModelDrawingCall> found;
        for (const cx::test::ModelDrawingCall& call : drawing_.calls()) {
            if (call.operation == operation) {
                found.push_back(call);
            }
        }
        return found;
    }
    std::size_t count(Op operation) const { return calls(operation).size(); }

    // The models the pass drew as meshes or EMD models, in order.
    std::vector<const void*> drawnModels() const {
        std::vector<const void*> drawn;
        for (const cx::test::ModelDrawingCall& call : drawing_.calls()) {
            if (call.operation == Op::DrawObjectModel || call.operation == Op::DrawEmdModel) {
                drawn.push_back(call.subject);
            }
        }
        return drawn;
    }
    bool drew(const void* subject) const {
        const std::vector<const void*> drawn = drawnModels();
        return std::find(drawn.begin(), drawn.end(), subject) != drawn.end();
    }
    const void* mesh(std::string_view stem) const { return model(stem).meshModel(); }

    // Makes the object an actor the guest animates, with a runtime state.
    void animate(std::size_t object, bool withState = true) {
        Access::animatedSlots(*session_).at(object) = true;
        if (withState) {
            Access::runtimeState(*session_, object).active = 1;
        }
    }

    std::uint32_t missionIndex_;
    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    game::ActorAnimationCatalog catalogue_;
    std::unique_ptr<WorldOrderingTables> tables_;
    std::unique_ptr<WorldPacketStore> store_;
    ObjectGroundColourCache groundColours_;
    cx::test::RecordingModelDrawing drawing_;
    RenderSnapshot snapshot_;
    math::GteMatrix camera_{};
    WorldFrameStats stats_{.enabled = true};
    std::uint64_t tick_ = 3;
};

} // namespace cx::platform::test
