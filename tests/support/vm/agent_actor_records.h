#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/vm/agent/agent_mission_rules.h"

#include <cstdint>

namespace cx::test {

// A snapshot actor that the Agent actor rules track: an enemy of the retail kind aiming its weapon 12 at the
// player. The snapshot's tracked-actor list must still name it.
inline game::LegacyActorRecord aimingAgentEnemy(std::int32_t index, std::int32_t player) {
    game::LegacyActorRecord a;
    a.index = index;
    a.instance = 0x80100000 + 0x100 * static_cast<std::uint32_t>(index);
    a.instancePointer20 = 0x80120000;
    a.instancePointer28 = 0x80140000 + 0x100 * static_cast<std::uint32_t>(index);
    a.health = 40;
    a.instanceByte = 3;
    a.hasTarget = true;
    a.kindValue = game::kRetailEnemyHandler;
    a.targetActor = player;
    a.stateBit9 = true;
    a.targetWord212 = 0x0001;
    a.stateWord32 = 0x200;
    a.instanceBytes = {0, 0, 0, 0xFD};
    a.targetWord4 = 0xFB;
    a.word36 = 0x100C;
    return a;
}

} // namespace cx::test
