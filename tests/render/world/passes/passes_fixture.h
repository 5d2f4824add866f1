#pragma once

// A world pass's frame without the world build: a synthetic level's session and residency, a snapshot the
// tests shape, a camera registered as the precise camera, cleared tables, a locked packet store with room for
// every buffer, the recording model drawing, and the precise-vertex list emptied.

#include "game/mission/mission_package.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/pgxp.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/passes/guest_primitives.h"
#include "render/world/snapshot/render_snapshot.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::platform::test {

using cx::test::DumpedPacket;

// A guest xy word: x in the low and y in the high signed 16 bits.
constexpr std::uint32_t xy(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint16_t>(x) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16;
}

// Packets of a table in drawing order, those of one kind only when `kind` is given.
inline std::vector<DumpedPacket> packetsOf(const WorldOrderingTables::Table& table,
                                           std::string_view kind = {}) {
    std::vector<DumpedPacket> all = cx::test::walkOrderingTable(table.data());
    std::erase_if(all, [&](const DumpedPacket& p) { return !kind.empty() && p.kind != kind; });
    return all;
}

class PassTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kBudget = 64;

    void SetUp() override {
        PGXP_ResetFrame();
        worldNearDistance = 34.0;
        game::gTexturePageRemap = {};
        game::gClutRowRemap = {};
        package_ = std::make_unique<game::MissionPackage>(cx::test::SyntheticMission(1, 3).package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        residency_ = std::make_unique<game::MissionTextureResidency>(*package_);
        snapshot_.guestFrame = 7;
        snapshot_.camera.eye = {0, 0, 0};
        snapshot_.camera.target = {0, 0, 1000};
        snapshot_.camera.projectionDistance = 256;
        snapshot_.guestCamera = snapshot_.camera;
        snapshot_.objects.assign(session_->objectSlots().size(), game::MissionObjectSlot{});
        beginFrame();
    }
    void TearDown() override { PGXP_ResetFrame(); }

    // Tables cleared, the store emptied, reserved and locked, the camera registered again.
    void beginFrame() {
        for (WorldOrderingTables::Table* table : {&tables_.main, &tables_.effect, &tables_.guestPrimitive}) {
            Hal_ClearOrderingTableReverse(table->data());
        }
        store_.beginFrame();
        store_.forEachBuffer([](auto& buffer) { buffer.reserve(kBudget); });
        store_.forEachBuffer([](auto& buffer) { buffer.lock(); });
        camera_ = buildGteCameraMatrix(snapshot_.camera);
        registerPreciseCamera(&camera_, snapshot_.camera);
        stats_ = {};
        stats_.enabled = true;
    }

    GuestPrimitiveInputs inputs() {
        return {.session = *session_,
                .residency = *residency_,
                .snapshot = snapshot_,
                .catalogue = catalogue_,
                .cameraSprites = cameraSprites_,
                .cameraPrimitives = cameraPrimitives_,
                .camera = camera_,
                .tables = tables_,
                .store = store_,
                .stats = stats_,
                .drawing = drawing_};
    }

    // The world point that the snapshot camera sees at screen (sx, sy) and view depth `depth`.
    math::PrecisePoint pointAt(double sx, double sy, double depth) const {
        const CameraBasis b = buildLookAtBasis(snapshot_.camera);
        const double h = snapshot_.camera.projectionDistance;
        const double rx = (sx - 192.0) * depth / h;
        const double uy = (sy - 120.0) * depth / h;
        const math::PrecisePoint& e = snapshot_.camera.eye;
        return {e.x + b.forward.x * depth + b.right.x * rx + b.up.x * uy,
                e.y + b.forward.y * depth + b.right.y * rx + b.up.y * uy,
                e.z + b.forward.z * depth + b.right.z * rx + b.up.z * uy};
    }

    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    game::ActorAnimationCatalog catalogue_;
    RenderSnapshot snapshot_;
    std::vector<game::LegacyEffectRecordView> cameraSprites_;
    std::vector<game::LegacyPrimitiveView> cameraPrimitives_;
    math::GteMatrix camera_;
    WorldOrderingTables tables_;
    WorldPacketStore store_;
    WorldFrameStats stats_;
    cx::test::RecordingModelDrawing drawing_;
};

} // namespace cx::platform::test
