// Guest RAM in the frame target's layout (three header bytes, the globals window, the item-slot window, the
// record pool, then patches applied between two runs of the drops), written as the frame and drop tests write
// it: a player actor with its display record, the fade words, an object table of enemies with their kinds,
// actors and life records, item slots that name holders, patches that kill the enemies tracked alive, and
// pointers into the I/O window.
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "guest_frame_routines.h"
#include "guest_ram_windows.h"
#include "psx/cpu/r3000_cpu.h"
#include "seeds.h"
#include "support/machine/guest_ram_builder.h"

#include <algorithm>
#include <memory>

namespace {

using namespace cx::fuzz::guest_ram_windows;

constexpr std::uint32_t kPlayer = kPool + 0x100;
constexpr std::uint32_t kDisplay = kPool + 0x200;
constexpr std::uint32_t kObjects = kPool + 0x1000;
constexpr std::uint32_t kKinds = kPool + 0x3000;

constexpr std::uint32_t actorAt(std::uint32_t index) {
    return kPool + 0x4000 + 0x100 * index;
}

const cx::game::LegacyGuestFrameProfile kFrame;
const cx::game::LegacyFrameRoutines kFade;
const cx::game::LegacySubStateLoopProfile kLoop;
const cx::game::LegacyMissionSnapshotProfile kDrops;

// Index of a stubbed routine in the target's list.
std::uint8_t routine(std::uint32_t address) {
    const std::vector<std::uint32_t> all = cx::fuzz::guestFrameRoutines();
    return static_cast<std::uint8_t>(std::find(all.begin(), all.end(), address) - all.begin());
}

// Index in the target's lists of states: {0, 2, 5, 6, 7, 9} and, for the state a routine sets,
// {0, 2, 5, 6, 7, 9, 3, 42}.
std::uint8_t stateIndex(std::uint32_t state) {
    constexpr std::uint32_t kStates[] = {0, 2, 5, 6, 7, 9, 3, 42};
    return static_cast<std::uint8_t>(std::find(std::begin(kStates), std::end(kStates), state) - kStates);
}

class FrameRam {
public:
    FrameRam(std::uint32_t state, std::uint32_t presented)
        : cpu_(std::make_unique<cx::psx::R3000Cpu>())
        , ram(*cpu_)
        , header_{static_cast<std::uint8_t>(stateIndex(state) | stateIndex(presented) << 4), 0xFF, 0xFF} {
        ram.word(kFrame.playerActor, kPlayer);
        ram.word(kFrame.frameCounter, 77);
        ram.half(kFrame.vblankStep, 2);
        ram.word(kPlayer + 8, kDisplay);
        ram.word(kDisplay + 40, 0x12345678);
        ram.byte(kDisplay + 10, 0xFF);
        ram.half(kFade.fadeLevel, 100);
        ram.half(kFade.fadeStep, 5);
        for (std::uint32_t i = 0; i < kDrops.itemSlotCount; ++i) {
            ram.word(kDrops.itemSlotRoomTableAddress + 4 * i, 0xFFFFFFFF);
        }
    }
    // The routine at address sets the game state when called.
    FrameRam& setsState(std::uint32_t address, std::uint32_t state) {
        header_[1] = static_cast<std::uint8_t>(routine(address) | stateIndex(state) << 5);
        return *this;
    }
    FrameRam& refuses(std::uint32_t address) {
        header_[2] = routine(address);
        return *this;
    }
    // Three enemies as the drop tests place them: kinds of behaviour 1, 53 and 2 (the last never tracked).
    FrameRam& enemies(std::uint32_t count = 3) {
        ram.objectTable(kObjects, count);
        ram.actorKindTable(kKinds, 3);
        ram.actorKind(0, 1);
        ram.actorKind(1, 53);
        ram.actorKind(2, 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t a = actorAt(i);
            ram.object(i, {.kindRecord = i % 3, .weaponWord = 0x0104, .actor = a});
            ram.actor(a, {.index = static_cast<std::uint16_t>(i), .link = 1, .life = a + 0x80});
            ram.half(a + 0x80 + 8, 10);
        }
        return *this;
    }
    // Patches between the two runs of the drops.
    FrameRam& lifeAfter(std::uint32_t index, std::int16_t life) {
        return patch(2, actorAt(index) + 0x80 + 8 - kPool, static_cast<std::uint16_t>(life), false);
    }
    FrameRam& objectActorAfter(std::uint32_t index, std::uint32_t actor) {
        return patch(2, kObjects + 76 * index + 52 - kPool, actor, true);
    }
    FrameRam& classAfter(std::uint32_t index, std::uint16_t classWord) {
        return patch(2, kObjects + 76 * index + 36 - kPool, classWord, false);
    }
    FrameRam& slotAfter(std::uint32_t slot, std::uint32_t holder) {
        return patch(1, kDrops.itemSlotRoomTableAddress + 4 * slot - kItemSlots, holder, true);
    }

    // Any patch: in the pool (region 2) unless the region is given.
    FrameRam& patchAfter(std::uint32_t address, std::uint32_t value, bool word = false,
                         std::uint8_t region = 2) {
        const std::uint32_t base = region == 0 ? kGlobals : region == 1 ? kItemSlots : kPool;
        return patch(region, address - base, value, word);
    }

    std::vector<std::uint8_t> input() const {
        std::vector<std::uint8_t> out(header_.begin(), header_.end());
        for (const auto& [at, size] : {std::pair{kGlobals, kGlobalsSize},
                                       std::pair{kItemSlots, kItemSlotsSize}, std::pair{kPool, kPoolSize}}) {
            const auto bytes = cpu_->hostSpan(at, size);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        out.insert(out.end(), patches_.begin(), patches_.end());
        return out;
    }

private:
    FrameRam& patch(std::uint8_t region, std::uint32_t offset, std::uint32_t value, bool word) {
        patches_.push_back(static_cast<std::uint8_t>(region | (word ? 4 : 0)));
        cx::fuzz::appendLe(patches_, offset, 2);
        cx::fuzz::appendLe(patches_, value, 4);
        return *this;
    }

    std::unique_ptr<cx::psx::R3000Cpu> cpu_;

public:
    cx::test::GuestRamBuilder ram;

private:
    std::array<std::uint8_t, 3> header_;
    std::vector<std::uint8_t> patches_;
};

} // namespace

CX_FUZZ_SEEDS(guest_frame_fuzz) {
    // Gameplay frames: enemies tracked alive, then killed in each of the ways the drops know.
    for (const std::uint32_t state : {0u, 5u}) {
        FrameRam frame(state, state);
        frame.enemies().lifeAfter(0, 0).objectActorAfter(0, 0).lifeAfter(1, -3).classAfter(1, 0);
        seeds.add("gameplay-" + std::to_string(state) + "-enemies-die", frame.input());
    }
    {
        FrameRam frame(0, 0);
        frame.enemies(3).ram.word(kDrops.itemSlotRoomTableAddress + 8, actorAt(0));
        frame.lifeAfter(0, 0).classAfter(0, 0).objectActorAfter(1, actorAt(7)).lifeAfter(1, 0);
        frame.slotAfter(4, actorAt(1));
        seeds.add("gameplay-item-holders", frame.input());
    }
    {
        // A dead holder in the slots before any enemy is tracked; the renderer does not return.
        FrameRam frame(5, 5);
        frame.enemies(2).ram.half(actorAt(1) + 0x80 + 8, 0);
        frame.ram.word(kDrops.itemSlotRoomTableAddress, actorAt(1));
        frame.refuses(kFrame.rendererRoutine);
        seeds.add("gameplay-dead-holder-renderer-refuses", frame.input());
    }
    {
        FrameRam frame(7, 7);
        frame.setsState(kFrame.state7Routine, 3);
        seeds.add("state7-moves-on", frame.input());
    }
    {
        FrameRam frame(7, 7);
        frame.ram.half(kFade.fadeLevel, 255);
        frame.ram.word(kFade.fadeCompletionArmed, 1);
        seeds.add("state7-fade-complete", frame.input());
    }
    {
        FrameRam frame(9, 9);
        frame.ram.half(kFrame.displayFlags, 0x0007);
        frame.ram.half(kFade.fadeStep, static_cast<std::uint16_t>(-7));
        frame.ram.half(kFade.fadeLevel, 3);
        seeds.add("state9-fade-down", frame.input());
    }
    {
        FrameRam frame(9, 9);
        frame.ram.byte(kFade.fadeResetRequest, 1);
        seeds.add("state9-fade-reset", frame.input());
    }
    {
        FrameRam frame(6, 5);
        seeds.add("state6-transition", frame.input());
    }
    {
        FrameRam frame(5, 5);
        frame.setsState(kFrame.gameplayRoutine, 7);
        seeds.add("gameplay-to-state7", frame.input());
    }
    {
        FrameRam frame(0, 0);
        frame.setsState(kFrame.frameBeginRoutine, 42);
        seeds.add("unknown-state", frame.input());
    }
    {
        // A routine of each path that does not return.
        const std::pair<std::uint32_t, std::uint32_t> refusals[] = {
            {0, kFrame.frameBeginRoutine}, {0, kFrame.gameplayRoutine}, {5, kFrame.playerRoutine},
            {7, kFrame.state7Routine},     {7, kFrame.settleRoutine},   {9, kFrame.state9PlayerRoutine},
            {9, kFrame.state9Routine},     {6, kFade.tickRoutine},      {2, kLoop.enterRoutine},
            {2, kLoop.resumeRoutine}};
        for (const auto& [state, address] : refusals) {
            FrameRam frame(state, state);
            frame.refuses(address).ram.byte(kLoop.subState, 5);
            seeds.add("refused-" + std::to_string(state) + "-" + std::to_string(routine(address)),
                      frame.input());
        }
        FrameRam reset(7, 7);
        reset.setsState(kFrame.state7Routine, 2).refuses(kFrame.state7ResetRoutine);
        seeds.add("refused-state7-reset", reset.input());
        FrameRam six(6, 5);
        six.refuses(kFrame.state6Routine);
        seeds.add("refused-state6", six.input());
        FrameRam drops(0, 0);
        drops.enemies().lifeAfter(0, 0).lifeAfter(1, 0).objectActorAfter(1, 0).refuses(
            kDrops.itemSlotRoutineA);
        seeds.add("refused-item-routine-a", drops.input());
        FrameRam holder(0, 0);
        holder.enemies()
            .slotAfter(0, actorAt(0))
            .lifeAfter(0, 0)
            .classAfter(0, 0)
            .refuses(kDrops.itemSlotRoutineB);
        seeds.add("refused-item-routine-b", holder.input());
    }
    {
        // Transitions with no player, a player outside RAM and a display record outside RAM.
        const std::uint32_t players[] = {0, 0x1F000000, kPlayer};
        for (std::size_t i = 0; i < std::size(players); ++i) {
            FrameRam frame(5, 0);
            frame.ram.word(kFrame.playerActor, players[i]);
            frame.ram.word(kPlayer + 8, i == 2 ? 0x1F000000 : kDisplay);
            seeds.add("transition-player-" + std::to_string(i), frame.input());
        }
    }
    {
        // Tables the drops refuse: counts below 0 and over the limits, a kind record at an odd address,
        // item holders and actors outside RAM.
        const std::pair<std::uint32_t, std::uint32_t> counts[] = {
            {0xFFFFFFFF, 3}, {3, 0xFFFFFFFF}, {2049, 3}, {3, 1025}};
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            FrameRam frame(0, 0);
            frame.enemies();
            frame.ram.word(kDrops.actorCountAddress, counts[i].first);
            frame.ram.word(kDrops.actorKindCountAddress, counts[i].second);
            seeds.add("drop-counts-" + std::to_string(i), frame.input());
        }
        FrameRam odd(0, 0);
        odd.enemies().ram.word(kDrops.actorKindTablePointerAddress, kKinds + 1);
        seeds.add("drop-odd-kind-table", odd.input());
        FrameRam outside(0, 0);
        outside.enemies().ram.word(kDrops.itemSlotRoomTableAddress, 0xFFFFFF00);
        outside.ram.word(outside.ram.objectAddress(1) + 52, 0x9FFFFF00);
        outside.ram.word(kDrops.actorTablePointerAddress + 0, kObjects);
        outside.objectActorAfter(0, 0x1F000000).lifeAfter(2, 0);
        seeds.add("drop-outside-ram", outside.input());
        FrameRam gone(0, 0);
        gone.enemies()
            .objectActorAfter(0, 0)
            .patchAfter(actorAt(0) + 2, 9)
            .objectActorAfter(1, 0)
            .lifeAfter(1, 0);
        gone.patchAfter(actorAt(1) + 24, 0, true);
        seeds.add("drop-records-change", gone.input());
        FrameRam shrink(0, 0);
        shrink.enemies().patchAfter(kDrops.actorCountAddress, 1, true, 0);
        seeds.add("drop-table-shrinks", shrink.input());
        // Pointers into the I/O window (I_STAT at 0x1F801070, directly and through KSEG0's view of it): an
        // object table, an item holder, an enemy's actor after tracking, and a transition display record.
        FrameRam io(0, 0);
        io.enemies().patchAfter(kDrops.actorTablePointerAddress, 0x1F801070 - 36, true, 0);
        seeds.add("drop-io-object-table", io.input());
        FrameRam ioHolder(5, 5);
        ioHolder.enemies().slotAfter(3, 0x9F801070 - 24);
        seeds.add("drop-io-item-holder", ioHolder.input());
        FrameRam ioActor(0, 0);
        ioActor.enemies().objectActorAfter(0, 0x9F801070 - 24).lifeAfter(1, 0);
        seeds.add("drop-io-actor", ioActor.input());
        FrameRam ioDisplay(5, 0);
        ioDisplay.ram.word(kPlayer + 8, 0x1F801068);
        seeds.add("transition-io-display", ioDisplay.input());
    }
    {
        // The level-transition loop: sub-states 2, 5 and another, and a routine that ends the loop.
        for (const std::uint8_t subState : {2, 5, 1}) {
            FrameRam frame(2, 2);
            frame.ram.byte(kLoop.subState, subState);
            seeds.add("loop-substate-" + std::to_string(subState), frame.input());
        }
        FrameRam ends(2, 2);
        ends.setsState(kLoop.enterRoutine, 0);
        seeds.add("loop-ends", ends.input());
    }
}
