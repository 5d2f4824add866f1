#pragma once

#include "game/vm/frame/legacy_guest_frame_records.h"
#include "game/vm/core/legacy_guest_run_result.h"
#include "game/vm/hooks/legacy_guest_text_record.h"
#include "game/vm/core/legacy_host_call.h"
#include "game/vm/core/legacy_vm_records.h"
#include "game/vm/hooks/legacy_weapon_event.h"
#include "psx/cpu/r3000_block_engine.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/psx_machine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cx::psx {
struct PsxExecutable;
}

namespace cx::game {

class LegacyVirtualCd;
struct LegacyGuestCallbackProfile;
struct LegacyMissionSnapshotProfile;
struct LegacyNativeMissionBridgeProfile;
struct LegacyInventoryRecord;
struct LegacyHostAimRayProfile;
struct LegacyPark2FlameLosProfile;
struct LegacyVmCheckpoint;
struct LegacyAgentEnemyAimProfile;
struct LegacyAgentGrenadeAwarenessProfile;
struct LegacyWeaponEventHookProfile;
struct LegacyGameplayTextHookProfile;

// The guest computer on which the retail MIPS executable runs: the R3000 core with its 2 MB of RAM, the
// machine built over it, and the host-call table through which host code replaces or observes guest routines
// by guest address. It also holds the few values that the hook families, the run loop and the bridge share.
//
// One VM per running mission. It has no locks: everything here, host calls included, runs on the one thread
// that currently steps the mission, and the fields below are written by others only between guest runs. Not
// copyable or movable: host calls and the machine hold its address.
class LegacyGameplayVm {
public:
    static constexpr std::size_t kGuestCallbackSlotCount = 11;

    // Loads the executable over zeroed memories, with the machine running at the given CPU clock scale.
    // Throws cx::core::Error: InvalidArgument "Invalid PSX CPU clock scale" for a zero part, InvalidData when
    // the executable's text does not fit guest RAM.
    LegacyGameplayVm(const psx::PsxExecutable& executable, std::uint32_t clockNumerator,
                     std::uint32_t clockDenominator);
    ~LegacyGameplayVm();
    LegacyGameplayVm(const LegacyGameplayVm&) = delete;
    LegacyGameplayVm& operator=(const LegacyGameplayVm&) = delete;

    // Binds the call at the guest address, replacing any call bound there; an empty call unbinds. Safe from
    // inside a running host call, for its own address too: the running call stays alive until it returns.
    void bindHostCall(std::uint32_t address, LegacyHostCall call);
    // Removes the call bound at the address; true when there was one. Safe from inside a running host call.
    bool unbindHostCall(std::uint32_t address);
    // The call bound at pc, or null; valid until that address is bound again or unbound. For a word-aligned
    // KSEG0 RAM address this is one table read.
    const LegacyHostCall* findHostCall(std::uint32_t pc) const noexcept {
        const HostCallSlot* slot = findHostCallSlot(pc);
        return slot != nullptr ? slot->get() : nullptr;
    }

    // Runs the guest from its current PC (set up by cpu.prepareCall, or where a run stopped) until it returns
    // to the call sentinel, the budget of iterations is spent, a fault or a host call stops it, or, when a
    // stop address is given, the guest reaches it with a host call bound there. With hardwareTiming the
    // machine's time moves with the instructions and interrupts are taken; without, no time passes and DMA
    // completes after every instruction. An exception thrown by a host call propagates, the guest left as the
    // call left it.
    LegacyGuestRunResult runGuest(std::optional<std::uint32_t> stopAddress, std::uint64_t budget,
                                  bool hardwareTiming);
    // The core under runGuest: Block runs pre-decoded blocks of instructions, Run runs of many steps, both
    // between the loop's looks at host calls, budget and time; Step, the reference, takes one step per loop
    // iteration. All give the same results to the instruction.
    enum class GuestEngine : std::uint8_t { Step, Run, Block };
    GuestEngine guestEngine = GuestEngine::Block;
    // A guest call: prepares a call of target with the argument words and runs it. When the core refuses the
    // call (stack arguments that do not fit) nothing runs and the result is a memory fault at target.
    LegacyGuestRunResult callGuest(std::uint32_t target, std::span<const std::uint32_t> arguments,
                                   std::uint64_t budget, bool hardwareTiming);

    // Binds every host call of the supported build but the virtual CD's, in the order of the retail hook table,
    // and sets the default pad actuator watch (retail_host_binding.cpp). Called once, right after construction.
    void bindRetailHostCalls();

    // Host-call families that stand in for the retail program's library and platform routines, each bound at
    // its fixed guest addresses of the supported build (defined in the files named for them).
    void bindPsxBiosRandomCalls();
    void bindPsxLibcStringCalls();
    void bindPsxVideoTimingCall();
    void bindPsxCriticalSectionCalls();
    void bindPsxGpuSubmissionCall();
    void bindCorvaneUsaV11BootstrapPlatformCalls();

    // The Agent difficulty's hook families (agent_damage_hooks.cpp, agent_behaviour_hooks.cpp). Each hook keeps
    // a copy of its profile; all of them observe (the retail instruction runs after them).
    //
    // The line-of-sight veto on enemy shots and sightings (whenever lineOfSight is installed) and the Agent
    // damage rules, at the profile's damage routine and two fixed sites. Bound by the constructor.
    void bindAgentDifficultyDamageHook(const LegacyNativeMissionBridgeProfile& profile);
    // Harder enemy aim, and wider grenade awareness with evasion and combat movement (Agent mode only).
    void bindCorvaneUsaV11AgentEnemyAimHooks(const LegacyAgentEnemyAimProfile& profile);
    void bindCorvaneUsaV11AgentGrenadeAwarenessHook(const LegacyAgentGrenadeAwarenessProfile& profile);
    // Agent weapons for chosen enemies as they spawn, and a faster Veskov (Agent mode only). Bound by the
    // constructor.
    void bindCorvaneUsaV11AgentMissionNpcSpawnHook(const LegacyNativeMissionBridgeProfile& profile);
    void bindCorvaneUsaV11AgentVeskovSpeedHook();
    // Observing families of the player's shots and the guest's on-screen texts (weapon_event_hooks.cpp,
    // gameplay_text_hooks.cpp): each hook lets the retail routine run unchanged and records into
    // weaponEvents, capturedTexts or textRecordOriginals. Each hook keeps its own copy of the profile.
    void bindCorvaneUsaV11WeaponEventHooks(const LegacyWeaponEventHookProfile& profile);
    void bindCorvaneUsaV11GameplayTextHooks(const LegacyGameplayTextHookProfile& profile);

    // Host-driven CD-ROM commands (legacy_vm_cd_commands.cpp): the CD host calls move disc data through the
    // emulated drive and DMA channel 3 from host code, dispatching the drive's scheduled responses and
    // sectors at once, so no guest instruction runs and machine time does not move. None throws; failure is
    // the result.
    //
    // A byte to a drive register (0x1F801800..3): the machine's bus, else the I/O backing array.
    bool writeCdRegister(std::uint32_t address, std::uint8_t value);
    bool readCdRegister(std::uint32_t address, std::uint8_t& value);
    // Brings on the drive's pending response or sector until an interrupt is flagged (at most 16 events);
    // true when the flagged interrupt is the expected one (1 data ready, 2 second, 3 first response, 5
    // error).
    bool waitCdInterrupt(std::uint8_t expected);
    // Acknowledges the flagged interrupt when it is the expected one: drains the response FIFO, clears the
    // drive's flags and the CD-ROM bit of I_STAT. True when no interrupt is flagged afterwards.
    bool acknowledgeCdInterrupt(std::uint8_t expected);
    // Stops DMA channel 3 and resets the drive, so that the retail library can retry.
    void abortCdTransfer();
    // One drive command with at most 16 parameter bytes, through its first response and, when asked, its
    // second. Refused while an interrupt is still flagged.
    bool issueCdCommand(std::uint8_t command, std::span<const std::uint8_t> parameters,
                        bool waitSecondResponse);
    // Reads count (at most 1024) sectors from lba into guest memory at destination with the Setmode byte
    // `mode`, 2048 user-data bytes per sector, then pauses the drive. A failure resets the drive; sectors
    // already transferred stay.
    bool readCdSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t destination, std::uint8_t mode);

    // With a CD: puts it in the drive, enables the drive's interrupts and binds the replacements of the
    // retail CD library's file and sector routines, each holding a share of the CD
    // (legacy_virtual_cd_calls.cpp). With an empty pointer: unbinds them and empties the drive.
    void bindCorvaneUsaV11VirtualCdCalls(std::shared_ptr<LegacyVirtualCd> cd);

    // Boot and the retail frame (guest_boot.cpp, guest_frame.cpp): the host drives the retail program routine
    // by routine. None throws on guest behaviour (a host call's exception passes through); every failure is in
    // the result.
    //
    // Resets the registers to the entry and calls the retail routines that initialise the game and load the
    // mission; stage 14 without accessFailed is a mission in its first gameplay state.
    LegacyBootResult bootToMission(std::int32_t mission, bool firstMission, const LegacyBootProfile& boot,
                                   const LegacyFrameRoutines& frame, const LegacyBootCallProfile& calls);
    // The four calls that bring the first campaign mission up, each made only after the previous returned;
    // hardware timing on.
    std::array<LegacyGuestRunResult, 4> runFirstMissionBootCalls(const LegacyBootCallProfile& calls,
                                                                 std::uint64_t budget);
    // One step of the screen fade that the retail vblank handler would make; hardware timing off.
    LegacyGuestFadeStepResult runGuestFadeStep(const LegacyFrameRoutines& frame, std::uint64_t budget);
    // One retail frame as a series of guest calls chosen by the game-state word.
    LegacyGuestFrameResult runGuestFrame(const LegacyGuestFrameProfile& profile, const LegacyFrameRoutines& frame);
    // The same into a result the caller keeps: its call list's storage is reused.
    void runGuestFrame(const LegacyGuestFrameProfile& profile, const LegacyFrameRoutines& frame,
                       LegacyGuestFrameResult& result);
    // The bounded loop of level-transition calls run while the game state is 2.
    LegacyGuestSubStateLoopResult runGuestSubStateLoop(const LegacySubStateLoopProfile& profile);
    // The gameplay frame's item drops for enemies that died (dead_actor_drops.cpp): tracks living enemies in
    // deadActorDrops and calls the retail item routines for those found dead. False at a refused guest access
    // or a guest call that did not return.
    bool dropDeadActorItems(const LegacyMissionSnapshotProfile& profile, std::uint64_t budget);

    // Host input into guest RAM (guest_pad_input.cpp), through the bridge profile's locations. None throws but
    // for a host call's exception passing through a weapon routine; a refused access ends the operation with
    // false and leaves what it wrote so far.
    //
    // The port-1 pad buffer, port 2's status and the controller-state record from the host's button word
    // (bit set = pressed, LegacyPadButton) and axis bytes (left x, left y, right x, right y; 0x80 centre).
    bool writeGuestPad(std::uint16_t buttons, const std::array<std::uint8_t, 4>& axes,
                       const LegacyNativeMissionBridgeProfile& profile);
    // The weapon slot (low byte), weapon mask and ammunition; false when the player's object is not found.
    bool writeGuestInventory(const LegacyInventoryRecord& inventory, const LegacyNativeMissionBridgeProfile& profile);
    // Writes the inventory and, when the slot differs from the guest's, runs the retail routines that switch
    // the player's weapon, with the registers restored afterwards. Refuses slot 26 and above before writing.
    bool selectGuestWeapon(const LegacyInventoryRecord& inventory, const LegacyNativeMissionBridgeProfile& profile);
    // Writes the retail vibration option (0 also stops the rumble bytes) and re-arms the actuator watch on the
    // retail actuator bytes with one sample. Always true.
    bool setGuestVibrationMode(std::uint8_t mode);

    // The host aim ray and Park2 flame line-of-sight hooks (aim_and_flame_hooks.cpp).
    void bindCorvaneUsaV11Park2FlameLosHook(const LegacyPark2FlameLosProfile& profile);
    void bindCorvaneUsaV11HostAimRayHook(const LegacyHostAimRayProfile& profile);
    // Guest callbacks and the guest clock (guest_callbacks.cpp): nested guest calls with hardware timing off,
    // budget 5,000,000, the guest registers saved around them where the guest was interrupted. None throws on
    // guest behaviour.
    //
    // Advances the machine to the callback clock's next slice boundary (or catches up with the latest one
    // already passed) and delivers the guest callbacks once. False for a rate that does not divide the
    // machine's cycles per second, a slot beyond the callback slots, or a delivery that failed.
    bool pumpGuestCallbacks(const LegacyGuestCallbackProfile& profile);
    // Calls the retail fade routine for the pending fade record, when one is pending; true when none is or
    // the call returned.
    bool runGuestFadeCallback();
    // Calls profile.soundUpdateRoutine once between frames; true only when it returned.
    bool runGuestRoutine(const LegacyGuestCallbackProfile& profile);

    // Empties the SPU output ring and restarts the callback clock at the current machine time.
    void resetGuestAudioOutput() noexcept;
    // Checkpoints and retail audio volumes (legacy_vm_checkpoint.cpp, retail_audio_volumes.cpp).
    //
    // A copy of the whole guest; throws only when it cannot allocate.
    LegacyVmCheckpoint captureCheckpoint() const;
    // Puts a checkpoint of this VM back. Every rule is checked first: a refused checkpoint (false) changes
    // nothing. Empties weaponEvents and resets the Agent actor-rule state. An allocation failure while the
    // hook lists are copied, the last step, propagates.
    bool restoreCheckpoint(const LegacyVmCheckpoint& checkpoint);
    // Calls the retail volume routine for the three volumes (each at most 0x7F) and keeps the change only
    // when the calls returned and touched nothing of the machine but the SPU; anything else is rolled back.
    // Never throws.
    bool applyRetailAudioVolumes(const std::array<std::uint8_t, 3>& volumes,
                                 const LegacyGuestCallbackProfile& profile) noexcept;
    // The Agent mission rules (agent_mission_rules.cpp), called by the bridge between guest runs. Guest records
    // are checked as they are followed; a miss changes nothing and is no failure. None throws but for a host
    // call's exception passing through a guest call.
    //
    // The Agent weapon words and reaction bytes of chosen enemies of the mission with agent on; with it off,
    // the words that the rules can turn back. False only when a needed guest write was refused.
    bool applyAgentMissionNpcOverrides(std::int32_t mission, bool agent,
                                       const LegacyNativeMissionBridgeProfile& profile);
    // In Agent mode, the mission's shorter timer: its starting value before it runs, else the running
    // countdown, less 30 seconds per counted mission-3 hit. False when a read or write was refused or the
    // retail timer routine did not return.
    bool applyAgentMissionTimer(std::int32_t mission, const LegacyNativeMissionBridgeProfile& profile);
    // Forgets the Agent actor records and the tracked actor.
    void resetAgentActorRules() noexcept;
    // No actor is tracked any more (its records stay).
    void releaseTrackedActor() noexcept;

    // What the bridge clears and installs around each guest frame.
    void clearCapturedText() noexcept { capturedTexts.clear(); }
    // Replaces the native line-of-sight test by the given one; an empty function removes it.
    void setLineOfSightCallback(
        std::function<bool(const LegacyNativePoint&, const LegacyNativePoint&, bool)> callback) noexcept {
        lineOfSight = std::move(callback);
    }

    psx::R3000Cpu cpu;
    psx::PsxMachine machine;

private:
    // A bound call lives in a shared block so that a call that rebinds or unbinds its own address keeps
    // running on its own copy; the map's node holds the block and never moves while the address is bound.
    using HostCallSlot = std::shared_ptr<const LegacyHostCall>;
    static constexpr std::uint32_t kDirectBase = 0x80000000;                     // KSEG0 RAM
    static constexpr std::uint32_t kDirectEntries = psx::R3000Cpu::kRamSize / 4; // one per word

    // The slot bound at pc, or null: the direct table for a word-aligned KSEG0 RAM address, else the map
    // (skipped while nothing outside the direct range is bound).
    const HostCallSlot* findHostCallSlot(std::uint32_t pc) const noexcept {
        if (isDirectAddress(pc)) {
            return directHostCalls_[(pc - kDirectBase) >> 2];
        }
        return mappedOnlyCalls_ == 0 ? nullptr : findMappedHostCall(pc);
    }
    const HostCallSlot* findMappedHostCall(std::uint32_t pc) const noexcept;
    // The gameplay hook families, bound between the bootstrap family's first calls and the rest of them.
    void bindCorvaneUsaV11GameplayHookFamilies();
    // A word-aligned KSEG0 RAM address: one with an entry in the direct table.
    static constexpr bool isDirectAddress(std::uint32_t address) noexcept {
        return ((address - kDirectBase) & ~(psx::R3000Cpu::kRamMask & ~3u)) == 0;
    }

    template <bool HardwareTiming, bool Profiling>
    LegacyGuestRunResult runLoop(std::optional<std::uint32_t> stopAddress, std::uint64_t budget);
    struct HostCallOutcome {
        bool ok = true;
        bool runOriginal = false;
    };
    HostCallOutcome callHostCall(const HostCallSlot& slot);
    void returnFromReplacedRoutine() noexcept;

    std::unordered_map<std::uint32_t, HostCallSlot> hostCalls_;
    std::unique_ptr<const HostCallSlot*[]> directHostCalls_; // kDirectEntries entries into hostCalls_
    // One byte per direct entry, 1 when it is bound: the run loop's test for retail code, which keeps an
    // eighth of the pointer table's footprint in the cache beside the code it runs.
    std::unique_ptr<std::uint8_t[]> directBound_;
    std::size_t mappedOnlyCalls_ = 0; // bound addresses that only the map can find
    // The Block engine's decoded code; binding or unbinding a host call drops the blocks that hold its
    // address.
    psx::R3000BlockEngine blocks_{cpu};

public:
    std::shared_ptr<LegacyVirtualCd> virtualCd; // the guest's CD; set and cleared by its binder
    std::uint32_t entryPc = 0;                  // the executable's entry, for the boot
    std::uint32_t vsyncBase = 0;                // guest vblank count last consumed by the VSync replacement
    bool vsyncBaseValid = false;
    std::uint64_t callbackClock = 0; // machine cycle of the guest callback clock's last slice boundary
    bool callbackClockStarted = false;
    std::array<std::uint32_t, kGuestCallbackSlotCount> guestCallbackSlots{}; // registered guest routines
    LegacyHostAimRay hostAimRay;
    bool flameLosOverride = false; // the flame hook's line-of-sight answer, when present
    bool flameLosOverridePresent = false;
    // Native line-of-sight test (observer, target, target crouching) -> visible, installed for a guest frame.
    std::function<bool(const LegacyNativePoint&, const LegacyNativePoint&, bool)> lineOfSight;
    std::uint32_t levelLoadMarker = 0; // end of a guest table of 36-byte records, left by the level load
    std::vector<LegacyWeaponEvent> weaponEvents; // captured since the bridge last emptied the list
    // The pad actuator (rumble) bytes watched in guest RAM: the last pair seen and how often it changed.
    std::array<std::uint8_t, 2> actuatorLastBytes{};
    std::uint64_t actuatorChangeCount = 0;
    std::uint32_t actuatorWatchAddress = 0;
    std::uint32_t actuatorWatchLength = 0;
    std::vector<LegacyTextRecordOriginal> textRecordOriginals;
    std::vector<LegacyGuestTextRecord> capturedTexts; // text draws since the bridge last emptied the list
    std::vector<LegacyDeadActorDrop> deadActorDrops;
    LegacyRendererFault rendererFault;
    bool agentMode = false;
    // Agent damage state.
    std::uint32_t agentHitTick = 0;
    bool agentHitTickSeen = false;
    std::uint32_t agentHitCount = 0;
    // Agent actor-rule state; trackedActorIndex -1 = no tracked actor.
    std::vector<LegacyAgentActorRecord> agentActorRecords;
    std::int16_t trackedActorIndex = -1;
    std::uint32_t trackedActorInstance = 0;
    std::uint32_t trackedActorStateRecord = 0;
    std::uint8_t trackedActorWeapon = 0;
    std::uint32_t trackedActorDeadline = 0;
};

} // namespace cx::game
