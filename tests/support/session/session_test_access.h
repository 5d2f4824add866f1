#pragma once

// Puts a session into situations that only a running mission reaches through its public operations: a mode
// and its tick count, a player body in a chosen pose, the host's aim request and the aim anchor. For tests
// and benchmarks only; each setter writes the one member it names and nothing derived from it.

#include "game/session/gameplay_session.h"

#include <cstdint>

namespace cx::game {

struct GameplaySessionTestAccess {
    static void setMode(GameplaySession& session, GameplayMode mode, std::uint32_t ticks) {
        session.mode_ = mode;
        session.modeTicks_ = ticks;
    }
    static PlayerLocomotion& locomotion(GameplaySession& session) { return session.locomotion_; }
    static void setAim(GameplaySession& session, bool requested, double strafe) {
        session.aimRequested_ = requested;
        session.aimStrafe_ = strafe;
    }
    static void engageAimAnchor(GameplaySession& session, const GuestCameraPlacement& anchor) {
        session.aimAnchor_ = anchor;
        session.aimAnchorEngaged_ = true;
    }
};

} // namespace cx::game
