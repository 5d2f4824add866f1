#pragma once

// The fixture of the session tests that play the retail-shaped mission: its package built once per suite,
// sessions started from it, and the program's count of the gameplay frames it has run. Header only: it reads
// the program's path from CX_GUEST_RETAIL_MISSION, which the test targets that use the program define.

#include "game/session/gameplay_session.h"
#include "support/bridge/stub_bridge.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

namespace cx::test {

class RetailShapedSessionTest : public ::testing::Test {
protected:
    static constexpr int kStepLimit = 200; // more steps than the program's script has frames

    static void SetUpTestSuite() {
        mission_ = std::make_unique<RetailShapedPackage>(readFile(CX_GUEST_RETAIL_MISSION));
    }
    static void TearDownTestSuite() { mission_.reset(); }

    static const game::MissionPackage& package() { return mission_->package(); }

    static std::unique_ptr<game::GameplaySession> startSession() {
        auto session = std::make_unique<game::GameplaySession>(mission_->package(), false);
        EXPECT_TRUE(session->bridge().running) << session->bridge().faultDetail;
        return session;
    }

    // The gameplay frames the program has run (its report block); no step may be in flight.
    static std::uint32_t gameplayFrames(game::GameplaySession& session) {
        return readWord(session.bridge(),
                        RETAIL_MISSION_REPORT_ADDRESS + offsetof(RetailMissionReport, gameplayFrames));
    }

private:
    static inline std::unique_ptr<RetailShapedPackage> mission_;
};

} // namespace cx::test
