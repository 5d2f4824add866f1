// Inputs in the Agent mission-rule target's layout (agent_mission_rules_fuzz.cpp) that reach the rules' deep
// paths: each mission's Agent enemies where the weapon-word rules find them, Agent timers before and while
// they run, and aiming enemies with the player's grenade in flight. The guest records are written by the
// tests' guest RAM builder into a core's RAM and copied out region by region.
#include "agent_mission_rules_fuzz.h"
#include "psx/cpu/r3000_cpu.h"
#include "seeds.h"
#include "support/machine/guest_ram_builder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace cx::fuzz::agent_mission_rules;

// The pool is split by hand: object table at 0, kind table at 0x3800, actors at 0x4000, state
// records at 0x5000, life records at 0x6000. With 76-byte objects, as in the flame seeds, 183 of
// them take 0x3654 bytes and end before the kind table, so a larger table would run into it.
constexpr std::uint32_t kTable = kPool;
constexpr std::uint32_t kKinds = kPool + 0x3800;
constexpr std::uint32_t kAgentMode = 1u << 6; // the VM's Agent mode
constexpr std::uint32_t kAgentOn = 1u << 5;   // the overrides switch Agent on

// One input under construction. The constructor sets defaults that each seed then overrides,
// enemy() writes guest records into the core's RAM, actor() fills snapshot records in the input
// itself, and serialise() joins them.
struct Seed {
    Seed() {
        header[kSwitches] = kAgentMode;
        // The low half reads as -1, so nothing is tracked and the next four words are ignored.
        header[kTrackedIndex] = 0xFFFF;
        // Six halfwords of 0xFFFF; left at zero they would read as actor index 0 six times.
        header[kTrackedActors] = header[kTrackedActors + 1] = header[kTrackedActors + 2] = 0xFFFFFFFF;
        // Indices 0 to 182; the mission 12 seed uses the last one.
        ram.objectTable(kTable, 183);
        ram.actorKindTable(kKinds, 60);
        // Every kind record gets kind 1, so whichever record an enemy names leads to the handler
        // word written below.
        for (std::uint32_t k = 0; k < 60; ++k) {
            ram.actorKind(k, 1);
        }
        ram.word(ram.profile().actorKindHandlers + 4, 0x80061874);
        ram.half(ram.profile().timerCaption, 0xFFFF);
    }
    // Object i in slot s of the pool's actors, living, with its state record.
    void enemy(std::uint32_t slot, std::uint32_t i, std::uint32_t kindRecord,
               std::array<std::int32_t, 3> placement, std::uint16_t weaponWord) {
        // Slot 1, for example, has its actor at pool + 0x4040, its state at 0x5080 and its life
        // record at 0x6010. State records are 0x80 apart in 0x1000 bytes, so slots from 32 up
        // would run into the life records.
        const std::uint32_t actor = kPool + 0x4000 + 0x40 * slot;
        const std::uint32_t life = kPool + 0x6000 + 0x10 * slot;
        // Object and actor refer to each other: the object holds the actor's address and the actor
        // holds the object's index i.
        ram.object(
            i, {.kindRecord = kindRecord, .placement = placement, .weaponWord = weaponWord, .actor = actor});
        ram.actor(
            actor,
            {.index = static_cast<std::uint16_t>(i), .life = life, .state = kPool + 0x5000 + 0x80 * slot});
        ram.half(life + 8, 60);
    }
    // Fills one 48-byte snapshot record. The slot must be below kActorSlots, and the index must
    // not be negative, because the actor and state addresses are computed from it with the spacing
    // enemy() uses. No guest RAM is written here.
    void actor(std::size_t slot, std::int32_t index, std::uint16_t word36) {
        std::uint8_t* r = actors.data() + slot * kActorBytes;
        // Lowest byte first whatever the host's order: 0x100C in two bytes becomes 0C 10.
        const auto put = [r](std::size_t offset, std::uint32_t value, unsigned bytes) {
            for (unsigned b = 0; b < bytes; ++b) {
                r[offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
            }
        };
        put(0, static_cast<std::uint32_t>(index), 4);
        put(4, kPool + 0x4000 + 0x40 * static_cast<std::uint32_t>(index), 4);
        put(8, kPool + 0x7000, 4);
        put(12, kPool + 0x5000 + 0x80 * static_cast<std::uint32_t>(index), 4);
        put(16, 40, 2);
        r[19] = 3; // a target, state bit 9
        put(20, 0x80061874, 4);
        put(24, 0, 2); // aiming at the player, index 0
        put(26, word36, 2);
        put(28, 1, 4);
        put(32, 0x200, 4);
    }
    // The order has to match the target's layout: 14 header words (56 bytes), 24 actors of 48
    // bytes (1152), then the regions (36872), 38080 bytes in all.
    std::vector<std::uint8_t> serialise() const {
        std::vector<std::uint8_t> out;
        for (const std::uint32_t word : header) {
            cx::fuzz::appendLe(out, word, 4);
        }
        // All 24 slots go out even when kActorCount is lower, since the regions must start at a
        // fixed offset.
        out.insert(out.end(), actors.begin(), actors.end());
        // Only these regions are copied, so a guest record written elsewhere in RAM would be lost
        // from the seed.
        for (const Region& region : kRegions) {
            const auto bytes = cpu->hostSpan(region.address, region.size);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    }

    std::array<std::uint32_t, kHeaderWords> header{};
    std::array<std::uint8_t, kActorSlots * kActorBytes> actors{};
    std::unique_ptr<cx::psx::R3000Cpu> cpu = std::make_unique<cx::psx::R3000Cpu>();
    // Must stay declared after cpu, which it is bound to: members are initialised in declaration
    // order.
    cx::test::GuestRamBuilder ram{*cpu};
};

} // namespace

CX_FUZZ_SEEDS(agent_mission_rules_fuzz) {
    {
        Seed s;
        s.header[kSwitches] |= kAgentOn;
        s.enemy(0, 174, 53, {}, 0xC109);
        seeds.add("mission-0-enemy", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] |= kAgentOn | 3;
        s.enemy(0, 48, 11, {5825, 0, 15855}, 0x2314);
        seeds.add("mission-3-enemy", s.serialise());
    }
    {
        Seed s;
        // The overrides leave Agent off here, while the constructor's kAgentMode bit stays set.
        s.header[kSwitches] |= 7;
        s.enemy(0, 98, 38, {-817, 0, -7044}, 0xD109);
        seeds.add("mission-7-enemy-agent-off", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] |= kAgentOn | 12;
        s.enemy(0, 179, 28, {}, 0x8308);
        s.enemy(1, 181, 28, {}, 0x8105);
        s.enemy(2, 182, 28, {}, 0x8107);
        seeds.add("mission-12-enemies", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] |= kAgentOn | 15;
        for (std::uint32_t i = 0; i < 8; ++i) {
            // Objects 10 to 17 get the weapon words 0x0005, 0x1005, 0x2005 and 0x3005, twice over.
            s.enemy(i, 10 + i, 1, {}, static_cast<std::uint16_t>(0x1000 * (i % 4) + 5));
        }
        seeds.add("mission-15-enemies", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] |= 3;
        s.header[kHitCount] = 2;
        s.ram.half(s.ram.profile().timerCaption, 0x0102);
        s.ram.word(0x80116698, 0x80146A64);
        s.ram.word(s.ram.profile().missionTimer, 20000);
        seeds.add("mission-3-timer-running-with-hits", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] |= 10;
        s.ram.word(0x801166A4, 0x80148824);
        s.ram.word(0x8011669C, 180);
        seeds.add("mission-10-timer-set-up", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] |= 1u << 9; // a grenade in flight
        s.header[kProjectile] = 19u << 8 | 20;
        s.header[kActorCount] = 8;
        s.header[kPreviousRecords] = 8;
        // The first two halfwords become 3 and 5, the same actors that get the different word36
        // below; the other four stay 0xFFFF.
        s.header[kTrackedActors] = 3u | 5u << 16;
        s.ram.word(s.ram.profile().frameCounter, 1000);
        for (std::int32_t i = 0; i < 8; ++i) {
            s.actor(static_cast<std::size_t>(i), i, i == 3 || i == 5 ? 0x100C : 0x0002);
        }
        seeds.add("aiming-enemies-and-a-grenade", s.serialise());
    }
}
