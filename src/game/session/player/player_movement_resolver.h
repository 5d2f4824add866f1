#pragma once

namespace cx::game {

class PlayerLocomotion;

// What the native player body asks before it moves: may it stand at (x, z), and where then. The body never
// moves by itself; every proposed position goes through here. No state of its own.
class PlayerMovementResolver {
public:
    virtual ~PlayerMovementResolver() = default;

    // Places the body at (x, floor height, z) and answers true, or refuses and leaves the body as it was.
    virtual bool tryMove(PlayerLocomotion& body, double x, double z) = 0;

protected:
    PlayerMovementResolver() = default;
    PlayerMovementResolver(const PlayerMovementResolver&) = default;
    PlayerMovementResolver& operator=(const PlayerMovementResolver&) = default;
};

} // namespace cx::game
