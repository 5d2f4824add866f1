#pragma once

// What the effects tests share: the submission's frame state (the straight camera at the origin looking along
// +z, so a point (x, y, z) lands at (192 + 320 x / z, 120 + 320 y / z)), an ordering table and a packet store
// whose effect buffers are reserved and locked, and a floor that a test places and tilts.

#include "game/session/gameplay_session.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/models/effects/actor_ground_shadow.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"
#include "render/world/submit/submit_fixture.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::platform::test {

// A plane through `point` with `normal`, in one room; nothing outside |x|, |z| < reach.
class PlaneShadowFloor final : public ShadowFloor {
public:
    math::PrecisePoint point{0, 100, 0};
    math::PrecisePoint normal{0, -1, 0}; // up, as y grows downwards
    double reach = 100000;

    game::FloorHit findFloor(double x, double z, double) const override {
        if (std::abs(x) > reach || std::abs(z) > reach) {
            return {};
        }
        // The plane's height at (x, z): n . (p - point) = 0 solved for y.
        const double height = point.y - (normal.x * (x - point.x) + normal.z * (z - point.z)) / normal.y;
        return {.height = height, .room = 0, .normal = {normal.x, normal.y, normal.z}};
    }
    std::size_t roomCount() const override { return 1; }
};

class EffectsTest : public SubmitTest {
protected:
    void SetUp() override {
        SubmitTest::SetUp();
        game::gPlayerLightSet = {};
        game::gSceneLightSet = {};
        gWorldLights.clear();
        gHasGuestFrame = 1; // lit colours stay the base: no native lights
        Hal_ClearOrderingTableReverse(table.data());
        store = std::make_unique<WorldPacketStore>();
        store->dynamicActorShadows.reserve(4096);
        store->opticSubjectSilhouettes.reserve(4096);
        store->opticMotionTrails.reserve(4096);
        store->objectTriangles.reserve(4096);
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
    }
    void TearDown() override {
        gHasGuestFrame = 0;
        SubmitTest::TearDown();
    }

    std::span<PacketTag, kOrderingTableEntries> span() { return *table.entries; }
    std::vector<cx::test::DumpedPacket> packets() { return cx::test::walkOrderingTable(table.data()); }

    cx::test::OrderingTable table;
    std::unique_ptr<WorldPacketStore> store;
    WorldFrameStats stats{.enabled = true};
};

} // namespace cx::platform::test
