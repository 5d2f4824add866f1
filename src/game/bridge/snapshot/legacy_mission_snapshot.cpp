/*
 * Checks a snapshot's room numbers against the room count the caller expects; one bad number fails
 * the whole check.
 */
#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <bitset>

namespace cx::game {
namespace {

bool indicesBelowWithoutRepeats(const std::vector<std::uint16_t>& rooms, std::uint32_t count) {
    std::bitset<LegacyMissionSnapshot::kMaxRooms> seen;
    for (const std::uint16_t room : rooms) {
        // The range test comes first because test throws on a bit outside the set; the caller has
        // already limited count to kMaxRooms.
        if (room >= count || seen.test(room)) {
            return false;
        }
        seen.set(room);
    }
    return true;
}

} // namespace

bool LegacyMissionSnapshot::hasValidIndexLists(std::uint32_t count) const {
    if (count == 0 || count > kMaxRooms || roomCount != count) {
        return false;
    }
    // With a count of 5, -1 and 0 to 4 pass.
    if (currentRoom != -1 && (currentRoom < 0 || static_cast<std::uint32_t>(currentRoom) >= count)) {
        return false;
    }
    return indicesBelowWithoutRepeats(neighbourRooms, count) &&
           indicesBelowWithoutRepeats(visibleRooms, count);
}

} // namespace cx::game
