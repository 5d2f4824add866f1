/*
 * Boots a retail mission inside a guest VM, publishes its first frame, and gives the bridge its
 * shared stop path, frame readers and audio services. Control enters through the constructors,
 * which meet in construct; a refused step there calls halt and returns, and an exception reaches
 * haltOnException, which stores a stop text and then halts. Readers go through currentFrame and
 * get pointers that share the frame's ownership, so a later publication does not pull data from
 * under them. The sequence counter, the running, stopped and ended flags and the published frame
 * are the state that halt and a successful construct both settle.
 */
#include "game/bridge/legacy_native_mission_bridge.h"

#include "core/thread_id.h"
#include "game/mission/mission_package.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/frame/guest_callbacks.h"
#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <ostream>
#include <utility>

namespace cx::game {

namespace {

// The mission routine that mission index 0 calls once after its boot, with its argument and budget.
constexpr std::uint32_t kFirstMissionSetupRoutine = 0x8005fd04;
constexpr std::uint32_t kFirstMissionSetupArgument = 6;
constexpr std::uint64_t kFirstMissionSetupBudget = 1'000'000;
// The actor record whose health ends the intro of mission index 0.
constexpr std::size_t kIntroActor = 35;
constexpr std::size_t kStopTextBuffer = 192;
constexpr int kStageNameLimit = 32;

} // namespace

// The pointer taken by value keeps the image alive for the whole boot. A null one is passed on as
// it is, and the private constructor turns it into a halted bridge.
LegacyNativeMissionBridge::LegacyNativeMissionBridge(const MissionPackage& package,
                                                     std::shared_ptr<const LegacyMissionImage> image,
                                                     bool agent) noexcept
    : LegacyNativeMissionBridge(static_cast<std::int32_t>(package.mission.index),
                                package.mission.guestMissionNumber, image.get(), agent) {}

LegacyNativeMissionBridge::LegacyNativeMissionBridge(std::int32_t index, std::int32_t guestMissionNumber,
                                                     const LegacyMissionImage& image, bool agent) noexcept
    : LegacyNativeMissionBridge(index, guestMissionNumber, &image, agent) {}

// Both public constructors end here. The two members are set before construct runs because
// construct chooses its boot steps by missionIndex. An exception at any depth still leaves a
// usable object: halt checks vm before touching it, so it also works when the failure came before
// the VM was made.
LegacyNativeMissionBridge::LegacyNativeMissionBridge(std::int32_t index, std::int32_t guestMissionNumber,
                                                     const LegacyMissionImage* image, bool agent) noexcept {
    agentMode = agent;
    missionIndex = index;
    try {
        if (image == nullptr) {
            halt();
        } else {
            construct(guestMissionNumber, *image, agent);
        }
    } catch (...) {
        haltOnException("construction");
    }
}

LegacyNativeMissionBridge::~LegacyNativeMissionBridge() = default;

// The order matters: the disc is made before the VM calls are bound to it, the mission is booted
// before its setup routine and pad write, and a frame must run before there is anything to publish
// or checkpoint. Each refused step halts and returns at once, so the later steps can rely on the
// earlier ones.
void LegacyNativeMissionBridge::construct(std::int32_t guestMissionNumber, const LegacyMissionImage& image,
                                          bool agent) {
    virtualCd = LegacyVirtualCd::create(image);
    vm = std::make_unique<LegacyGameplayVm>(image.storage().executable, 1, 1);
    vm->bindRetailHostCalls();
    vm->bindCorvaneUsaV11VirtualCdCalls(virtualCd);

    vm->agentMode = agent;
    if (!agent) {
        resetAgentActorRuleState();
        vm->agentHitTickSeen = false;
        vm->agentHitCount = 0;
    }
    if (guestMissionNumber < 0) {
        halt();
        return;
    }
    const LegacyFrameRoutines frameRoutines;
    const LegacyBootResult boot = vm->bootToMission(guestMissionNumber, missionIndex == 0, LegacyBootProfile{},
                                                    frameRoutines, LegacyBootCallProfile{});
    // Both conditions are needed: a boot that got to stage 14 is still refused when a guest access
    // failed on the way.
    if (boot.stage != 14 || boot.accessFailed) {
        halt();
        return;
    }
    if (!vm->setGuestVibrationMode(true)) {
        halt();
        return;
    }
    if (missionIndex == 0) {
        const std::array<std::uint32_t, 1> arguments{kFirstMissionSetupArgument};
        const LegacyGuestRunResult setup =
            vm->callGuest(kFirstMissionSetupRoutine, arguments, kFirstMissionSetupBudget, true);
        if (!setup.returnedToHost()) {
            halt();
            return;
        }
    }
    const LegacyNativeMissionBridgeProfile profile;
    // No button pressed and all four axes at 0x80, the same resting values that padButtons and
    // padAxes start with, so the first guest frame sees an untouched pad.
    if (!vm->writeGuestPad(0, {0x80, 0x80, 0x80, 0x80}, profile)) {
        halt();
        return;
    }
    // What the boot left in the audio output and the frame lists is dropped here, before the first
    // frame runs, so that frame starts with empty lists.
    vm->resetGuestAudioOutput();
    clearFrameLists();

    const LegacyGuestFrameResult frame = vm->runGuestFrame(LegacyGuestFrameProfile{}, frameRoutines);
    // Only 0 and 5, the two play states of guest_game_states.h, are accepted. A first frame that
    // ends in, say, state 9 (a movie) halts the bridge even though the frame itself succeeded.
    if (!frame.succeeded() || (frame.stateAfter != 0 && frame.stateAfter != 5)) {
        describeOuterFrameFailure(frame);
        halt();
        return;
    }
    if (!refreshPresentation()) {
        halt();
        return;
    }
    // Taken after the refresh so that the checkpoint and missionStartFrame describe the same
    // moment, the end of the first guest frame. A restart needs the two to match.
    missionStartCheckpoint = vm->captureCheckpoint();
    missionStartFrame = publishedFrame.load();

    // Set last: until here running is false, so operations that check it, such as
    // runGuestSoundUpdate, refuse a mission that is still being built.
    running = true;
    stopped = false;
    faultKind = LegacyFaultKind::None;
    ended = false;
    playerControlReady = playerControlRule(currentSnapshot().get());
}

// Both conditions must hold for the held frame. While a step runs elsewhere, the launching thread
// keeps seeing one stable frame, and any other thread, the stepping one included, sees the newest.
LegacyNativeMissionBridge::FramePointer LegacyNativeMissionBridge::currentFrame() const noexcept {
    if (heldFrameActive.load() && launchingThreadId.load() == core::currentThreadId()) {
        return heldFrame.load();
    }
    return publishedFrame.load();
}

// Both share the frame's ownership (the aliasing constructor): the record lives as long as the frame does.
std::shared_ptr<const LegacyMissionSnapshot> LegacyNativeMissionBridge::currentSnapshot() const noexcept {
    // The slot is read once, so the null checks and the returned pointer concern the same frame
    // even if another is published meanwhile. The raw address is taken before the frame is moved
    // into the result.
    FramePointer frame = currentFrame();
    if (!frame || !frame->snapshot) {
        return nullptr;
    }
    const LegacyMissionSnapshot* snapshot = &frame->snapshot->snapshot;
    return {std::move(frame), snapshot};
}

std::shared_ptr<const LegacyMissionStatus> LegacyNativeMissionBridge::currentStatus() const noexcept {
    FramePointer frame = currentFrame();
    if (!frame || !frame->status) {
        return nullptr;
    }
    const LegacyMissionStatus* status = &frame->status->status;
    return {std::move(frame), status};
}

std::ostream& operator<<(std::ostream& out, const LegacyNativeMissionBridge::TextSlot& slot) {
    return out << slot.load();
}

// Mission index 0 withholds control until the intro actor's health is 0 or less. The size test
// needs at least 36 actors, since index 35 is read; a null snapshot or a shorter list answers
// false.
bool LegacyNativeMissionBridge::playerControlRule(const LegacyMissionSnapshot* snapshot) const noexcept {
    if (missionIndex != 0) {
        return true;
    }
    return snapshot != nullptr && snapshot->actors.size() > kIntroActor && snapshot->actors[kIntroActor].health <= 0;
}

// Dereferences vm without a check, so the caller must know that it exists; halt tests it first. An
// index of -1 means that no actor is tracked.
void LegacyNativeMissionBridge::resetAgentActorRuleState() noexcept {
    vm->agentActorRecords.clear();
    vm->trackedActorIndex = -1;
    vm->trackedActorInstance = 0;
    vm->trackedActorStateRecord = 0;
    vm->trackedActorWeapon = 0;
    vm->trackedActorDeadline = 0;
}

void LegacyNativeMissionBridge::clearFrameLists() noexcept {
    vm->weaponEvents.clear();
    vm->clearCapturedText();
}

// The exchange succeeds only from None: a fault already recorded as RendererBridge stays, while a
// plain halt becomes GuestExecution. The frame is published before the flags change, so a thread
// that sees stopped set here no longer finds the last play frame in the published slot.
void LegacyNativeMissionBridge::halt() noexcept {
    LegacyFaultKind none = LegacyFaultKind::None;
    faultKind.compare_exchange_strong(none, LegacyFaultKind::GuestExecution);
    if (vm) {
        resetAgentActorRuleState();
        clearFrameLists();
    }
    retailCheckpointReached = false;
    pendingOutcome = 0;
    movieArmed = false;

    // Stays at the maximum instead of wrapping to 0, which would put the terminal frame below the
    // earlier ones. Normally 41 becomes 42.
    const std::uint64_t next = sequence == std::numeric_limits<std::uint64_t>::max() ? sequence : sequence + 1;
    try {
        auto frame = std::make_shared<LegacyPresentationFrame>();
        frame->sequence = next;
        frame->guestFrameCounter = guestFrameCounter;
        frame->addEvent(LegacyFrameEventCode::BridgeHalted);
        publishedFrame.store(std::move(frame));
    } catch (...) {
        // Without memory for a terminal frame the slot is emptied, so readers get null and not a
        // stale frame that looks live.
        publishedFrame.store(nullptr);
    }
    sequence = next;

    running = false;
    stopped = true;
    playerControlReady = true;
    ended = true;
}

// snprintf returns the length it wanted, not the length it wrote: for a count of 250 and a
// capacity of 192, 191 characters are copied. A count of 0 or a negative one, its error result,
// leaves out alone.
void LegacyNativeMissionBridge::assignPrinted(std::string& out, const char* text, int count,
                                              std::size_t capacity) noexcept {
    if (count <= 0) {
        return;
    }
    try {
        out.assign(text, std::min(static_cast<std::size_t>(count), capacity - 1));
    } catch (...) {
        // Left as it was, as when nothing could be printed.
    }
}

// Rethrows the exception in flight to learn its type, so every caller can use a plain catch-all.
// With no exception being handled the rethrow would end the program.
void LegacyNativeMissionBridge::haltOnException(std::string_view stage) noexcept {
    const char* what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& error) {
        // The pointer outlives this inner handler because the caller's own catch block still holds
        // the same exception object.
        what = error.what();
    } catch (...) {
        // An exception of no standard type says nothing more.
    }
    char text[kStopTextBuffer] = {};
    const int count = std::snprintf(text, sizeof(text), "stage=%.*s stop=exception detail=%s",
                                    static_cast<int>(std::min<std::size_t>(stage.size(), kStageNameLimit)),
                                    stage.data(), what != nullptr ? what : "");
    try {
        std::string detail;
        assignPrinted(detail, text, count, sizeof(text));
        // An empty result does not overwrite a stop text stored earlier.
        if (!detail.empty()) {
            faultDetail.store(std::move(detail));
        }
    } catch (...) {
        // The text stays as it was; the halt happens regardless.
    }
    // Comes after the text is stored, so a thread that sees the bridge stopped can already read
    // the reason.
    halt();
}

void LegacyNativeMissionBridge::formatGuestStopDetail(std::string& out, std::string_view stage,
                                                      const LegacyGuestRunResult& result) noexcept {
    const std::string_view stop = psx::runStateName(result.state);
    char text[kStopTextBuffer] = {};
    // The names are string views without a guaranteed terminator, so each is printed with an
    // explicit length.
    const int count = std::snprintf(
        text, sizeof(text), "stage=%.*s stop=%.*s pc=0x%08x instruction=0x%08x budget=%llu",
        static_cast<int>(std::min<std::size_t>(stage.size(), kStageNameLimit)), stage.data(),
        static_cast<int>(stop.size()), stop.data(), result.pc, result.instruction,
        static_cast<unsigned long long>(result.instructions));
    assignPrinted(out, text, count, sizeof(text));
}

// A false from the guest routine is only passed on; just an exception halts the bridge here.
bool LegacyNativeMissionBridge::runGuestSoundUpdate() noexcept {
    if (!running || ended || stopped || !vm) {
        return false;
    }
    try {
        return vm->runGuestRoutine(LegacyGuestCallbackProfile{});
    } catch (...) {
        haltOnException("sound-update");
    }
    return false;
}

// With no volumes chosen there is nothing to apply, which counts as success even without a VM.
// Once they are set, a missing VM is a failure.
bool LegacyNativeMissionBridge::applyPendingAudioVolumes() noexcept {
    if (!audioVolumes.set) {
        return true;
    }
    if (!vm) {
        return false;
    }
    return vm->applyRetailAudioVolumes(audioVolumes.volumes, LegacyGuestCallbackProfile{});
}

std::optional<LegacyGuestAudioDiagnostics> LegacyNativeMissionBridge::readGuestAudioDiagnostics() const noexcept {
    if (!vm) {
        return std::nullopt;
    }
    const psx::PsxMachine& machine = vm->machine;
    const psx::SpuState& spu = *machine.spu.state;
    const psx::CdRomControllerState& cd = machine.cdrom.state;
    LegacyGuestAudioDiagnostics d;
    // The VM keeps no cycle offset of its own: machine cycles are its scheduler's time.
    d.machineTick = machine.scheduler.now;
    d.audioTick = vm->callbackClock;
    d.spuSample = spu.rateAccumulator;
    d.mixed = spu.sampleCounter;
    d.pcmDropped = machine.spu.droppedFrames;
    d.cdLba = cd.position;
    d.pcmQueued = machine.spu.frameCount;
    d.cdQueued = spu.cdRingCount;
    d.voices = static_cast<std::uint32_t>(
        std::count_if(spu.voices.begin(), spu.voices.end(), [](const psx::SpuVoice& v) { return v.active; }));
    // The register constant is a byte offset and the table holds halfwords, hence the division by
    // 2.
    d.spucnt = spu.registers[psx::spu_reg::kControl / 2];
    std::uint16_t status = d.spucnt & psx::spu_reg::kStatusControlBits;
    if (spu.irqFlag) {
        status |= 0x40; // SPUSTAT bit 6: IRQ
    }
    if (spu.dmaBusy) {
        status |= 0x400; // SPUSTAT bit 10: data transfer busy
    }
    const unsigned transfer = (d.spucnt >> 4) & 3;
    if (transfer == 2) {
        status |= 0x280; // DMA write request and transfer direction
    } else if (transfer == 3) {
        status |= 0x180; // DMA read request and transfer direction
    }
    d.spustat = status;
    d.cdMode = cd.mode;
    d.cdRead = cd.reading ? 1 : 0;
    d.cdMute = cd.muted ? 1 : 0;
    d.adpcmMute = cd.adpcmMuted ? 1 : 0;
    d.xaSet = (cd.mode & 0x08) != 0 ? 1 : 0;
    d.xaFile = cd.filterFile;
    d.xaChannel = cd.filterChannel;
    d.audioTickInit = vm->callbackClockStarted;
    return d;
}

} // namespace cx::game
