#pragma once

// The submission reads and writes process-wide state: the host GTE's registers, the precise-geometry tables
// and list, the near distance, the depth-cue parameters and the remap tables. Every test starts from a frame
// as the frame renderer leaves it before the world build: a camera at the origin looking along +z (its matrix
// the identity, so a point (x, y, z) lands at (192 + 320 x / z, 120 + 320 y / z)) loaded into the GTE with
// its precise form active, the guest screen's centre as the screen offset, H = 320, no fog, and remap tables
// that leave every word as it is.

#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/clip_vertex.h"
#include "render/world/submit/near_plane_submit.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace cx::platform::test {

// The far colour that a full depth cue pulls towards, per channel as the GTE holds it (x 16).
inline void setFarColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    namespace gte = psx::gte;
    auto& control = Hal_GetGTERegisters().control;
    control[gte::RFC] = std::uint32_t{r} * 16;
    control[gte::GFC] = std::uint32_t{g} * 16;
    control[gte::BFC] = std::uint32_t{b} * 16;
}

// Remap tables that send every page to its own slot and every CLUT row to itself.
inline void identityRemapTables() {
    game::BankPageTable identity{};
    for (std::size_t bank = 0; bank < 2; ++bank) {
        for (std::int32_t i = 0; i < 32; ++i) {
            identity[bank][static_cast<std::size_t>(i)] = i;
        }
    }
    game::publishRemapTables(identity, identity);
}

// The state of a test's start and end: registers and tables cleared, the near distance 34, no fog, and remap
// tables that leave every word as it is.
inline void resetSubmitState() {
    Hal_GetGTERegisters() = {};
    PGXP_ResetFrame();
    PGXP_GetFifo() = {};
    depthCueParameters = {};
    worldNearDistance = 34.0;
    identityRemapTables();
}

// The camera at the origin looking along +z: its matrix is the identity.
inline constexpr CameraPose kStraightCamera{.eye = {0.0, 0.0, 0.0}, .target = {0.0, 0.0, 100.0}};

// A new frame's precise state for `camera` (which must stay at its address): the list emptied, the camera
// registered, loaded into the GTE and made active; the guest screen's centre as the screen offset, H = 320.
inline void beginCameraFrame(const math::GteMatrix& camera, const CameraPose& pose = kStraightCamera) {
    PGXP_ResetFrame();
    registerPreciseCamera(&camera, pose);
    loadCameraIntoGte(camera);
    Hal_GteSetScreenOffset(192, 120);
    Hal_GteSetProjectionDistance(320);
}

class SubmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSubmitState();
        camera_ = buildGteCameraMatrix(kStraightCamera);
        beginFrame();
    }

    void TearDown() override { resetSubmitState(); }

    void beginFrame() { beginCameraFrame(camera_); }

    math::GteMatrix camera_{};
};

} // namespace cx::platform::test
