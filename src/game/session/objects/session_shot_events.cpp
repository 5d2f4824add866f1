// The session's muzzle events: a bounded list, oldest first, numbered by a counter that never restarts within
// the session, so a reader can tell a new event from one it has already seen.

#include "game/session/gameplay_session.h"

namespace cx::game {

void GameplaySession::addShotEvent(const std::array<double, 3>& position,
                                   const std::array<double, 3>& direction, double intensity) {
    if (shotEvents_.size() >= ShotEvent::kMaxListed) {
        shotEvents_.erase(shotEvents_.begin(),
                          shotEvents_.begin() +
                              static_cast<std::ptrdiff_t>(shotEvents_.size() - ShotEvent::kMaxListed + 1));
    }
    ShotEvent event;
    event.kind = ShotEvent::kShot;
    event.position = position;
    event.direction = direction;
    event.intensity = intensity;
    event.life = 1;
    event.secondWord = 1;
    event.shotNumber = shotSequence_++;
    shotEvents_.push_back(event);
}

} // namespace cx::game
