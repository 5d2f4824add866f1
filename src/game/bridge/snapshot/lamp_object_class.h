#pragma once

#include <cstdint>

namespace cx::game {

// Mission-object classes of the lamps: objects whose light the effect drawing treats as a lamp's. Any other
// class, negative ones included, is not a lamp. A pure function of the class: the snapshot reader marks the
// lamps' effects with it, and the session's model classes sort the lamps' models by it.
constexpr bool isLampObjectClass(std::int16_t objectClass) noexcept {
    switch (objectClass) {
    case 19:
    case 21:
    case 22:
    case 51:
    case 52:
    case 70:
    case 71:
        return true;
    default:
        return false;
    }
}

} // namespace cx::game
