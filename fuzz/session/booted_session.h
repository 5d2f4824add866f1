#pragma once

// A synthetic mission's session on its real bridge, booted once for a fuzz target's whole run (booting the guest
// takes a while), with its first frame's snapshot and status, from which every input starts again.

#include "fuzz_check.h"
#include "game/session/gameplay_session.h"
#include "support/session/synthetic_mission.h"

#include <memory>

namespace cx::fuzz {

struct BootedSession {
    game::MissionPackage package;
    std::unique_ptr<game::GameplaySession> session; // on the package above, so the record stays where it is made
    game::LegacyMissionSnapshot booted;
    game::LegacyMissionStatus bootedStatus;
};

inline std::unique_ptr<BootedSession> bootSession(const test::SyntheticMission& mission) {
    auto entry = std::make_unique<BootedSession>(BootedSession{mission.package(), nullptr, {}, {}});
    entry->session = std::make_unique<game::GameplaySession>(entry->package, false);
    const auto snapshot = entry->session->bridge().currentSnapshot();
    const auto status = entry->session->bridge().currentStatus();
    check(snapshot != nullptr && status != nullptr);
    entry->booted = *snapshot;
    entry->bootedStatus = *status;
    return entry;
}

} // namespace cx::fuzz
