// Inputs in the bridge cheat target's layout (bridge_cheats_fuzz.cpp) that reach each cheat's writes: a
// player whose records the status reader and the cheats find, enemies that the weak-enemies cheat weakens,
// the all-weapons inventory, a running timer, shots that fill the bomb meter and an Agent switch of a timed
// mission. The guest records are written by the tests' guest RAM builder into a core's RAM and copied out
// region by region.
#include "bridge_cheats_fuzz.h"
#include "psx/cpu/r3000_cpu.h"
#include "seeds.h"
#include "support/machine/guest_ram_builder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace cx::fuzz::bridge_cheats;

// The pool is split by hand: the object table at its base, actors from 0x1000, life records from
// 0x2000 in steps of 0x10, then the link, transform and position records. The offsets must stay
// below kPoolSize (0x4000) and apart from each other, because serialise() copies only the kRegions
// ranges and a record placed elsewhere would be missing from the seed.
constexpr std::uint32_t kTable = kPool;
constexpr std::uint32_t kActors = kPool + 0x1000; // actor i at kActors + 0x40 i
constexpr std::uint32_t kLife = kPool + 0x2000;
constexpr std::uint32_t kLink = kPool + 0x2100;
constexpr std::uint32_t kTransform = kPool + 0x2200;
constexpr std::uint32_t kPosition = kPool + 0x2300;

struct Seed {
    // Four objects in the pool; object 0 is the player with health 90 and armour 40.
    Seed() {
        ram.objectTable(kTable, 4);
        for (std::uint32_t i = 0; i < 4; ++i) {
            ram.object(i, {.actor = kActors + 0x40 * i});
            // All four actors share one link and one position record; only the life record is
            // their own, so writing the player's health leaves the others' alone.
            ram.actor(kActors + 0x40 * i, {.index = static_cast<std::uint16_t>(i),
                                           .link = kLink,
                                           .position = kPosition,
                                           .life = kLife + 0x10 * i});
            ram.half(ram.objectAddress(i) + 64, 100);
        }
        ram.word(kLink + 12, kTransform);
        ram.playerActor(kActors);
        // The header repeats the health and armour written here, so the player has the same values
        // whether a seed takes the status from guest RAM or from the header. kPlayer packs index 0
        // in the low half and 90 in the high half.
        ram.half(kLife + 6, 40);
        ram.half(kLife + 8, 90);
        header[kPlayer] = 0 | (90u << 16);
        header[kArmour] = 40;
    }
    // Fills one slot but does not raise the actor count: the seed must set byte 0 of kCounts
    // itself. The slot is not checked and must be below kActorSlots.
    void actor(std::size_t slot, std::int32_t index, std::int16_t target) {
        std::uint8_t* r = actors.data() + slot * kActorBytes;
        const std::uint32_t state = kPool + 0x3000;
        const std::int16_t health = 100;
        std::memcpy(r, &index, 4);
        std::memcpy(r + 4, &state, 4);
        std::memcpy(r + 8, &health, 2);
        std::memcpy(r + 10, &target, 2);
    }
    // The shooter half stays 0, which is also the player index in the header. The event count in
    // byte 1 of kCounts is set by the seed.
    void event(std::size_t slot, std::uint8_t kind, std::uint8_t weapon) {
        events[slot * kEventBytes] = kind;
        events[slot * kEventBytes + 1] = weapon;
    }
    // The order must match the layout in the header file, since nothing in the bytes marks where a
    // part starts. Unused actor and event slots are written too, so each part keeps its fixed
    // offset whatever the counts say.
    std::vector<std::uint8_t> serialise() const {
        std::vector<std::uint8_t> out;
        for (const std::uint32_t word : header) {
            cx::fuzz::appendLe(out, word, 4);
        }
        for (const cx::game::LegacyInventoryRecord* inventory : {&status, &allWeapons, &baseline}) {
            // The record is copied as it lies in memory, so a change to the layout of
            // LegacyInventoryRecord moves everything behind it and the seeds must be made again.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(inventory);
            out.insert(out.end(), bytes, bytes + kInventoryBytes);
        }
        out.insert(out.end(), actors.begin(), actors.end());
        out.insert(out.end(), events.begin(), events.end());
        for (const Region& region : kRegions) {
            const auto bytes = cpu->hostSpan(region.address, region.size);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    }

    std::array<std::uint32_t, kHeaderWords> header{};
    cx::game::LegacyInventoryRecord status;
    cx::game::LegacyInventoryRecord allWeapons;
    cx::game::LegacyInventoryRecord baseline;
    std::array<std::uint8_t, kActorSlots * kActorBytes> actors{};
    std::array<std::uint8_t, kEventSlots * kEventBytes> events{};
    // Must be declared before ram: members are initialised in declaration order, and ram is built
    // from *cpu.
    std::unique_ptr<cx::psx::R3000Cpu> cpu = std::make_unique<cx::psx::R3000Cpu>();
    cx::test::GuestRamBuilder ram{*cpu};
};

} // namespace

CX_FUZZ_SEEDS(bridge_cheats_fuzz) {
    {
        Seed s;
        s.header[kSwitches] = 0xF | kStatusFromGuest;
        // Both marks lie above the current values: health 120 against 90, timer 2000 against 1000.
        s.header[kHighWaters] = 120u | (2000u << 16);
        s.ram.word(s.ram.profile().weaponMask, 0x6);
        // Pairs are 4 bytes apart, so this is the pair of slot 1, a slot that mask 0x6 (bits 1 and
        // 2) includes.
        s.ram.half(s.ram.profile().inventoryPairs + 4 * 1, 50);
        s.ram.half(s.ram.profile().inventoryPairs + 4 * 1 + 2, 10);
        s.baseline.weaponMask = 0x6;
        s.baseline.ammo[1] = 30;
        s.baseline.maximum[1] = 50;
        s.header[kSwitches] |= 64;
        s.ram.word(s.ram.profile().missionTimer, 1000);
        seeds.add("overlay-cheats-on-a-guest-player", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] = 16;
        s.header[kCounts] = 4;
        s.actor(0, 0, -1);
        // Actors 1 and 2 target the player, while actor 3 targets actor 2, so the input holds both
        // kinds of target.
        s.actor(1, 1, 0);
        s.actor(2, 2, 0);
        s.actor(3, 3, 2);
        seeds.add("weak-enemies", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] = 32;
        // 0x3E sets bits 1 to 5, the same slots that the loop fills.
        s.allWeapons.weaponMask = 0x3E;
        for (std::size_t i = 1; i <= 5; ++i) {
            s.allWeapons.ammo[i] = 99;
            s.allWeapons.maximum[i] = 99;
        }
        seeds.add("all-weapons", s.serialise());
    }
    {
        Seed s;
        s.header[kSwitches] = 128 | (4u << 16);
        s.header[kMeter] = 40;
        // Byte 1 holds the event count, so 3 << 8 means three events and no actors.
        s.header[kCounts] = 3u << 8;
        s.event(0, 0, 4);
        s.event(1, 0, 9);
        s.event(2, 1, 20);
        seeds.add("bomb-meter-fills", s.serialise());
    }
    {
        Seed s;
        // Both bits are needed: bit 8 asks for the switch and bit 9 gives the mode to switch to.
        // The mission index 3 goes into bits 16-20.
        s.header[kSwitches] = kSwitchAgent | kSwitchAgentOn | (3u << 16);
        s.ram.half(s.ram.profile().timerCaption, 0x0203);
        s.ram.word(0x80116698, 0x80146A64);
        s.ram.word(s.ram.profile().missionTimer, 22800);
        seeds.add("agent-on-with-a-running-timer", s.serialise());
    }
}
