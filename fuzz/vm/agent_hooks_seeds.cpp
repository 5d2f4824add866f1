// Inputs in the Agent hook target's layout (agent_hooks_fuzz.cpp) that reach the hooks' deep paths: an enemy
// shot at the player that the native test vetoes, with the enemy's sighting and attack at the same time, and
// an enemy choosing its next waypoint while it evades a grenade and while it fights.
#include "agent_hooks_fuzz.h"
#include "seeds.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace cx::fuzz::agent_hooks;

struct Seed {
    std::uint32_t switches = 0;
    std::array<std::uint32_t, 15> registers{}; // v0 v1 a0 a1 a2 a3 s0..s7 ra
    std::uint32_t stackOffset = 0x3000;
    std::vector<std::vector<std::uint8_t>> memory;

    Seed() {
        for (const Region& region : kRegions) {
            memory.emplace_back(region.size, 0);
        }
    }
    void reg(std::size_t index, std::uint32_t value) {
        static constexpr std::array<std::size_t, 15> kOrder{2,  3,  4,  5,  6,  7,  16, 17,
                                                            18, 19, 20, 21, 22, 23, 31};
        for (std::size_t i = 0; i < kOrder.size(); ++i) {
            if (kOrder[i] == index) {
                registers[i] = value;
            }
        }
    }
    void bytes(std::uint32_t address, const void* data, std::uint32_t length) {
        for (std::size_t r = 0; r < kRegions.size(); ++r) {
            if (address >= kRegions[r].address &&
                address + length <= kRegions[r].address + kRegions[r].size) {
                std::memcpy(memory[r].data() + (address - kRegions[r].address), data, length);
                return;
            }
        }
    }
    void word(std::uint32_t address, std::uint32_t value) { bytes(address, &value, 4); }
    void half(std::uint32_t address, std::uint16_t value) { bytes(address, &value, 2); }
    void byte(std::uint32_t address, std::uint8_t value) { bytes(address, &value, 1); }
    std::uint32_t stack() const { return kPool + stackOffset; }

    std::vector<std::uint8_t> serialise() const {
        std::vector<std::uint8_t> out;
        cx::fuzz::appendLe(out, switches, 4);
        for (const std::uint32_t r : registers) {
            cx::fuzz::appendLe(out, r, 4);
        }
        cx::fuzz::appendLe(out, stackOffset, 4);
        for (int i = 0; i < 7; ++i) { // the hit tick, hit count and tracked actor: all zero, index -1
            cx::fuzz::appendLe(out, i == 2 ? 0xFFFFFFFFu : 0u, 4);
        }
        for (const auto& region : memory) {
            out.insert(out.end(), region.begin(), region.end());
        }
        return out;
    }
};

constexpr std::uint32_t kTable = kPool + 0x1000;
constexpr std::uint32_t kPlayer = kPool + 0x100;
constexpr std::uint32_t kEnemy = kPool + 0x200;
constexpr std::uint32_t kState = kPool + 0x300;
constexpr std::uint32_t kTarget = kPool + 0x400;
constexpr std::uint32_t kLife = kPool + 0x480;
constexpr std::uint32_t kKinds = kPool + 0x2000;
constexpr std::uint32_t kWaypoints = kPool + 0x2400;

// A player (index 5) and an enemy (index 3, weapon 5) in combat with it, in a build with the enemy handler.
Seed scene() {
    Seed s;
    s.switches = 1 | 4; // Agent on, the native test installed and answering "hidden"
    s.word(0x80115CCC, kTable);
    s.word(0x80116A5C, 20);
    s.word(0x80116B98, kKinds);
    s.word(0x80116B14, 8);
    s.word(0x80116B9C, kPlayer);
    s.word(0x801028A8, 0x80061874);
    s.half(kKinds + 20, 1);
    s.half(kPlayer + 2, 5);
    s.word(kPlayer + 12, kPlayer + 0x40);
    s.word(kTable + 76 * 5 + 52, kPlayer);
    s.half(kEnemy + 2, 3);
    s.word(kEnemy + 12, kEnemy + 0x40);
    s.word(kEnemy + 20, kTarget);
    s.word(kEnemy + 24, kLife);
    s.word(kEnemy + 28, kState);
    s.word(kTable + 76 * 3, 1);
    s.half(kTable + 76 * 3 + 36, 5);
    s.word(kTable + 76 * 3 + 52, kEnemy);
    s.half(kTarget, 5);
    s.word(kTarget + 4, 2);
    s.half(kLife + 8, 50);
    s.word(kState + 32, 0x200);
    s.byte(kState + 71, 1);
    s.byte(kState + 72, 2);
    return s;
}

// A waypoint table of four: C = 0 with neighbours east, north and west.
void waypoints(Seed& s) {
    const std::int16_t xz[4][2] = {{0, 0}, {100, 0}, {0, 100}, {-100, 0}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        s.half(kWaypoints + 12 * i, static_cast<std::uint16_t>(xz[i][0]));
        s.half(kWaypoints + 12 * i + 4, static_cast<std::uint16_t>(xz[i][1]));
        for (std::uint32_t n = 0; n < 3; ++n) {
            s.byte(kWaypoints + 12 * i + 8 + n, i == 0 ? static_cast<std::uint8_t>(n + 1) : 0x80);
        }
    }
    s.word(s.stack() + 96, kWaypoints);
    s.word(s.stack() + 88, kEnemy);
    s.byte(kState + 68, 9);
    s.reg(22, kState); // s6
    s.reg(2, 3);       // the retail choice
}

} // namespace

CX_FUZZ_SEEDS(agent_hooks_fuzz) {
    Seed shot = scene();
    shot.reg(2, 2);       // v0: the retail sighting saw the player
    shot.reg(4, 3);       // a0: the enemy shoots
    shot.reg(5, 0xFFFF);  // a1
    shot.reg(6, 5);       // a2: the player is hit
    shot.reg(7, 8);       // a3: damage
    shot.reg(16, 30);     // s0: the attack countdown
    shot.reg(18, kEnemy); // s2: the sighting enemy
    shot.reg(19, 0);      // s3: attacker slot 0
    shot.word(shot.stack() + 16, 16);
    shot.half(0x8010C396 + 32 * 5, 16);
    shot.half(0x8011BA00, 3);
    seeds.add("shot-sighting-attack", shot.serialise());

    Seed evade = scene();
    waypoints(evade);
    evade.byte(0x8011691C, 1);
    evade.word(0x801169D8, kPool + 0x500);
    evade.word(kPool + 0x500 + 12, static_cast<std::uint32_t>(-50));
    evade.reg(21, 1920); // s5: evading
    seeds.add("waypoint-evading-a-grenade", evade.serialise());

    Seed fight = scene();
    waypoints(fight);
    fight.half(kTable + 76 * 3 + 36, 2);
    fight.reg(20, kPool + 0x600); // s4: the player's point
    fight.word(kPool + 0x600, 1800);
    fight.reg(21, 100);        // s5: fighting
    fight.reg(23, 0);          // s7 = C
    fight.reg(31, 0x80059DF4); // the combat call
    seeds.add("waypoint-in-combat", fight.serialise());
}
