// Guest RAM in the target's layout (64 bytes of arguments, the globals window, then the record pool) as the
// guest-memory tests build it: an object table whose objects hold actors that confirm their index, the player
// among them with its position, transform link and life record, a crouching actor, a string, and arguments
// that point at them.
#include "guest_ram_windows.h"
#include "psx/cpu/r3000_cpu.h"
#include "seeds.h"
#include "support/machine/guest_ram_builder.h"

#include <cstring>
#include <memory>

namespace {

using namespace cx::fuzz::guest_ram_windows;

constexpr std::uint32_t kObjects = kPool;          // object records
constexpr std::uint32_t kActors = kPool + 0x4000;  // actor records, 0x40 apart
constexpr std::uint32_t kRecords = kPool + 0x8000; // positions, links, life and crouch words
constexpr std::uint32_t kText = kPool + 0xC000;
constexpr std::uint32_t kMatrix = kPool + 0xD000;

struct Arguments {
    std::uint32_t objectIndex = 0;
    std::uint32_t positionActor = 0;
    std::uint32_t crouchActor = 0;
    std::uint32_t maxLength = 0;
    std::uint32_t text = 0;
    std::uint32_t lba = 0;
    std::uint32_t matrix = 0; // odd: an offset into the pool
    std::uint32_t heading = 0;
    std::uint32_t modeWord = 0;
    std::uint32_t callback = 0;
};

// A blank guest RAM that the builder writes, then read back in the target's layout.
class Ram {
public:
    Ram()
        : cpu_(std::make_unique<cx::psx::R3000Cpu>())
        , builder(*cpu_) {}

    std::vector<std::uint8_t> input(const Arguments& a) const {
        std::vector<std::uint8_t> out;
        for (const std::uint32_t word : {a.objectIndex, a.positionActor, a.crouchActor, a.maxLength, a.text,
                                         a.lba, a.matrix, a.heading, a.modeWord, a.callback}) {
            cx::fuzz::appendLe(out, word, 4);
        }
        out.resize(64, 0);
        const auto globals = cpu_->hostSpan(kGlobals, kGlobalsSize);
        const auto pool = cpu_->hostSpan(kPool, kPoolSize);
        out.insert(out.end(), globals.begin(), globals.end());
        out.insert(out.end(), pool.begin(), pool.end());
        return out;
    }
    void text(std::uint32_t at, const char* value) {
        std::memcpy(cpu_->hostSpan(at, static_cast<std::uint32_t>(std::strlen(value) + 1)).data(), value,
                    std::strlen(value) + 1);
    }

private:
    std::unique_ptr<cx::psx::R3000Cpu> cpu_;

public:
    cx::test::GuestRamBuilder builder;
};

constexpr std::uint32_t actorAt(std::uint32_t index) {
    return kActors + 0x40 * index;
}
constexpr std::uint32_t recordsOf(std::uint32_t index) {
    return kRecords + 0x40 * index;
}

// Objects 0..count-1, each with its own actor (index confirmed), position, link, crouch word and life record;
// the player is object `player`.
void mission(Ram& ram, std::uint32_t count, std::uint32_t player, bool crouching) {
    auto& b = ram.builder;
    b.objectTable(kObjects, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t r = recordsOf(i);
        b.object(
            i,
            {.kindRecord = i % 3, .placement = {100, -200, 300}, .weaponWord = 0x0104, .actor = actorAt(i)});
        b.actor(actorAt(i), {.index = static_cast<std::uint16_t>(i),
                             .link = r + 0x10,
                             .position = r,
                             .crouchWord = r + 0x20,
                             .life = r + 0x28});
        b.point(r, static_cast<std::int32_t>(1000 * i), -500, -static_cast<std::int32_t>(20 * i));
        b.word(r + 0x10 + 12, r + 0x30); // the link's transform
        b.word(r + 0x20, crouching && i == player ? 0x00100000 : 0x00000001);
        b.half(r + 0x28 + 8, 50);
    }
    b.playerActor(actorAt(player));
    b.actorKindTable(kRecords + 0x7000, 3);
    for (std::uint32_t k = 0; k < 3; ++k) {
        b.actorKind(k, static_cast<std::uint16_t>(k + 1));
    }
}

} // namespace

CX_FUZZ_SEEDS(guest_memory_fuzz) {
    {
        Ram ram;
        mission(ram, 4, 2, true);
        ram.text(kText, "BIN\\MISSION1.DAT");
        seeds.add("player-crouching", ram.input({.objectIndex = 2,
                                                 .positionActor = actorAt(2),
                                                 .crouchActor = actorAt(2),
                                                 .maxLength = 64,
                                                 .text = kText,
                                                 .lba = 150 + 75 * 60 + 12,
                                                 .matrix = 1 + (kMatrix - kPool),
                                                 .heading = 1024,
                                                 .modeWord = 0x00010005,
                                                 .callback = 0x80012340}));
    }
    {
        // The player last in a longer table; the string longer than its limit; a position marked absent.
        Ram ram;
        mission(ram, 40, 39, false);
        ram.builder.point(recordsOf(5), 7, static_cast<std::int32_t>(0x80000000u), 9);
        ram.text(kText, "A STRING THAT RUNS PAST THE LIMIT THE CALLER GAVE");
        seeds.add("player-last-long-text", ram.input({.objectIndex = 39,
                                                      .positionActor = actorAt(5),
                                                      .crouchActor = actorAt(1),
                                                      .maxLength = 8,
                                                      .text = kText,
                                                      .lba = 449999,
                                                      .matrix = kMatrix,
                                                      .heading = 0xFFFFF800,
                                                      .modeWord = 0x00000003,
                                                      .callback = 0x801FFFFC}));
    }
    {
        // An actor that names another index, an object whose actor is outside RAM, a text at RAM's end.
        Ram ram;
        mission(ram, 3, 0, false);
        ram.builder.actor(actorAt(1), {.index = 7, .position = recordsOf(1)});
        ram.builder.word(ram.builder.objectAddress(2) + 52, 0x1F801000);
        seeds.add("mismatched-actors", ram.input({.objectIndex = 1,
                                                  .positionActor = 0x801FFFF0,
                                                  .crouchActor = 0x801FFFEC,
                                                  .maxLength = 0x1FFF,
                                                  .text = 0x801FFFFE,
                                                  .lba = 450000,
                                                  .matrix = 0x801FFFF0,
                                                  .heading = 0x7FFFFFFF,
                                                  .modeWord = 0x0001FFFF,
                                                  .callback = 0x1F800000}));
    }
    {
        // The player's actor without a transform link or life record.
        Ram ram;
        mission(ram, 2, 1, false);
        ram.builder.word(actorAt(1) + 24, 0);
        ram.builder.word(recordsOf(1) + 0x10 + 12, 0);
        seeds.add("player-without-records", ram.input({.objectIndex = 0, .positionActor = actorAt(0)}));
    }
}
