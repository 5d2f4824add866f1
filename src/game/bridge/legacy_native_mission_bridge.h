#pragma once

#include "game/bridge/campaign_carry_state.h"
#include "game/bridge/legacy_bridge_save_state.h"
#include "game/bridge/presentation/legacy_mission_status.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/bridge/presentation/presentation_frame_recycler.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/profiles/legacy_inventory_record.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "game/vm/frame/legacy_guest_frame_records.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cx::game {

class LegacyMissionImage;
class LegacyVirtualCd;
class MissionPackage;

// Why the bridge stopped. The session shows GuestExecution with the stop text, RendererBridge by the snapshot
// reader's renderer fault name, the other two by their own names.
enum class LegacyFaultKind : std::uint32_t {
    None = 0,
    GuestExecution = 1,       // a guest call or write failed; the stop text says where
    RendererBridge = 2,       // the snapshot reader refused the guest's renderer state
    MissionBridge = 3,        // the status record could not be read
    PresentationContract = 4, // a frame could not be built
};

// The bits of the bridge's outcome sets.
namespace legacy_outcome {
inline constexpr std::uint8_t kMovieDue = 0x01;
inline constexpr std::uint8_t kMissionComplete = 0x02;
inline constexpr std::uint8_t kMissionFailed = 0x04;
} // namespace legacy_outcome

// The three retail audio volumes (each below 0x80) that the front end's options set.
struct LegacyBridgeAudioVolumes {
    std::array<std::uint8_t, 3> volumes{};
    bool set = false; // never cleared: the volumes are applied again after every sub-state loop and restore
};

// An inventory that a cheat keeps, with its flag (active, or captured).
struct LegacyCheatInventory {
    LegacyInventoryRecord inventory;
    bool engaged = false;
};

// The guest audio path's counters for the gameplay loop's audio diagnostics log, in the log's order (its
// field names in brackets).
struct LegacyGuestAudioDiagnostics {
    std::uint64_t machineTick = 0;  // [machine_tick] machine cycles
    std::uint64_t audioTick = 0;    // [audio_tick] the guest callback clock
    std::uint64_t spuSample = 0;    // [spu_sample] the SPU's rate accumulator
    std::uint64_t mixed = 0;        // [mixed] frames the SPU produced
    std::uint64_t pcmDropped = 0;   // [pcm_dropped] output frames lost to a full ring
    std::uint32_t cdLba = 0;        // [cd_lba] the drive's next sector
    std::uint64_t pcmQueued = 0;    // [pcm_queued] output frames waiting
    std::uint32_t cdQueued = 0;     // [cd_queued] CD-audio frames waiting
    std::uint32_t voices = 0;       // [voices] active SPU voices of 24
    std::uint16_t spucnt = 0;       // [spucnt]
    std::uint16_t spustat = 0;      // [spustat] derived from SPUCNT and the two status flags
    std::uint8_t cdMode = 0;        // [cd_mode]
    std::uint8_t cdRead = 0;        // [cd_read]
    std::uint8_t cdMute = 0;        // [cd_mute]
    std::uint8_t adpcmMute = 0;     // [adpcm_mute]
    std::uint8_t xaSet = 0;         // [xa_set] the XA filter is on (Setmode bit 3)
    std::uint8_t xaFile = 0;        // [xa_file]
    std::uint8_t xaChannel = 0;     // [xa_channel]
    bool audioTickInit = false;     // [audio_tick_init]

    bool operator==(const LegacyGuestAudioDiagnostics&) const = default;
};

// Where the host's first-person movement puts the player: the new and the previous position in guest world
// units, y pointing down as on the native side. Without a previous position the new one stands for both. A y
// of kAbsentY marks a position that is not there.
struct LegacyPlayerPositionRequest {
    static constexpr std::int32_t kAbsentY = static_cast<std::int32_t>(0x80000000u);

    std::array<std::int32_t, 3> position{};
    std::array<std::int32_t, 3> previousPosition{};
    bool hasPreviousPosition = false;
};

// The one object between a running retail mission and the native side. It owns the guest's virtual CD and
// the gameplay VM, boots the retail program to the mission when it is made, runs one retail frame per
// runFrame and publishes an immutable LegacyPresentationFrame after each. Every failure ends in halt: the
// guest is no longer stepped, faultKind and faultDetail say why, and a terminal frame (event 6) is
// published. No operation throws to its caller.
//
// Threads: everything but the frame slots, the flags and the fault fields is used by the one thread that steps
// the mission. The slots follow the launching-thread rule (see currentFrame); the frames in them are immutable
// and shared by reference. The flags, faultKind and faultDetail may be read from any thread at any time.
class LegacyNativeMissionBridge {
public:
    using LineOfSightCallback = std::function<bool(const LegacyNativePoint&, const LegacyNativePoint&, bool)>;
    using FramePointer = std::shared_ptr<const LegacyPresentationFrame>;

    // A frame pointer that one thread replaces while others copy it. A plain mutex rather than
    // std::atomic<std::shared_ptr>: the library's lock-bit implementation of that is invisible to
    // ThreadSanitizer, and a copy or a store happens once per frame, so the lock costs nothing measurable.
    class FrameSlot {
    public:
        FramePointer load() const {
            const std::lock_guard lock(mutex_);
            return frame_;
        }
        void store(FramePointer frame) {
            FramePointer old;
            {
                const std::lock_guard lock(mutex_);
                old = std::exchange(frame_, std::move(frame));
            }
            // The old frame, possibly the last reference, is released outside the lock.
        }

    private:
        mutable std::mutex mutex_;
        FramePointer frame_;
    };

    // A text that the stepping thread replaces while other threads read copies of it.
    class TextSlot {
    public:
        std::string load() const {
            const std::lock_guard lock(mutex_);
            return text_;
        }
        void store(std::string text) {
            const std::lock_guard lock(mutex_);
            text_.swap(text); // the old text is freed outside the lock
        }
        // The text itself, without a copy or the lock: valid only while no thread stores, that is on the
        // thread that steps the mission with no guest step in flight, and until the next store.
        std::string_view viewWhileStill() const noexcept { return text_; }
        friend std::ostream& operator<<(std::ostream& out, const TextSlot& slot);

    private:
        mutable std::mutex mutex_;
        std::string text_;
    };

    // The most consecutive frames that reuse the previous snapshot while the guest's renderer state reads
    // as invalid.
    static constexpr std::uint8_t kMaxSnapshotReuse = 8;
    // The most frames one runFrame adds while an armed in-mission movie plays (state 9).
    static constexpr std::uint32_t kMaxExtraMovieFrames = 64;

    // Boots the package's mission on a VM of its own. A failure leaves a halted bridge.
    LegacyNativeMissionBridge(const MissionPackage& package, std::shared_ptr<const LegacyMissionImage> image,
                              bool agent) noexcept;
    // The same from the parts of a package that the bridge uses: the campaign mission index, the retail
    // program's mission number and the disc data of the guest's CD and executable.
    LegacyNativeMissionBridge(std::int32_t missionIndex, std::int32_t guestMissionNumber,
                              const LegacyMissionImage& image, bool agent) noexcept;
    ~LegacyNativeMissionBridge();
    LegacyNativeMissionBridge(const LegacyNativeMissionBridge&) = delete;
    LegacyNativeMissionBridge& operator=(const LegacyNativeMissionBridge&) = delete;

    // The current frame by the slot rule: heldFrame for the thread whose id is launchingThreadId while
    // heldFrameActive is set, publishedFrame for every other caller. Safe from any thread.
    FramePointer currentFrame() const noexcept;
    // The current frame's snapshot and status, or null. Each shares the ownership of its frame, so it stays
    // valid for as long as the caller keeps it, whatever the stepping thread publishes meanwhile.
    std::shared_ptr<const LegacyMissionSnapshot> currentSnapshot() const noexcept;
    std::shared_ptr<const LegacyMissionStatus> currentStatus() const noexcept;

    // One guest update: pad, one retail frame (more while an armed movie plays), then a new or republished
    // frame. The callback is the VM's native line-of-sight test for that frame only.
    void runFrame(LineOfSightCallback lineOfSight) noexcept;
    // Reads the snapshot and status and publishes a frame of them (an unreadable snapshot is replaced by
    // the previous one up to kMaxSnapshotReuse times). False with faultKind set.
    bool refreshPresentation() noexcept;
    bool publishFrame(const LegacyMissionSnapshot& snapshot, const LegacyMissionStatus& status) noexcept;
    // Publishes the previous frame's snapshot and status again under the next sequence, with the pending
    // events.
    bool republishFrame(const FramePointer& previous) noexcept;
    static FramePointer rebuildFrameFrom(const FramePointer& previous, std::uint64_t lastSequence,
                                         std::uint64_t guestFrameCounter,
                                         std::span<const LegacyFrameEventCode> codes) noexcept;
    // The pending events for the next frame: 2, 3, 4, 5 as their flags are set, in that order.
    std::vector<LegacyFrameEventCode> collectPresentationEvents() const;
    // Raises the movie, complete and failed outcomes from a change of the guest game state.
    void updateMissionOutcome(std::uint32_t stateBefore, std::uint32_t stateAfter,
                              const LegacyMissionStatus& status) noexcept;
    // Stops the bridge: keeps the first fault kind (GuestExecution when none), publishes the terminal frame.
    void halt() noexcept;
    // Writes the stop text of a failed guest frame into faultDetail.
    void describeOuterFrameFailure(const LegacyGuestFrameResult& result) noexcept;
    // "stage=%.*s stop=%.*s pc=0x%08x instruction=0x%08x budget=%llu", the stage cut to 32 characters and the
    // whole to 191; out is left alone when nothing could be printed.
    static void formatGuestStopDetail(std::string& out, std::string_view stage,
                                      const LegacyGuestRunResult& result) noexcept;

    // Audio services that the session calls between steps.
    bool runGuestSoundUpdate() noexcept;
    bool applyPendingAudioVolumes() noexcept;
    std::optional<LegacyGuestAudioDiagnostics> readGuestAudioDiagnostics() const noexcept;

    // Host input that bypasses the pad (bridge_host_input.cpp), called between steps. Each answers false
    // without any effect when the bridge is not running, has ended or has no VM (the first, second and
    // fourth also when it was stopped); past that, every failure halts and answers false.
    //
    // Writes the player's position and previous position, and the translation x and z of its transform.
    bool writePlayerPosition(const LegacyPlayerPositionRequest& request) noexcept;
    // Turns the player's rotation to face heading (4096 units per turn).
    bool writePlayerHeading(std::int32_t heading) noexcept;
    // Runs the retail weapon-cycle routine with the pressed flag and the direction.
    bool stepWeaponCycle(bool pressed, std::int32_t direction) noexcept;
    // Switches the retail first-person aim mode; turning it on first writes the pad without R1, and drops R1
    // from extraButtons, so that the button that asked for the mode does not also fire.
    bool setHostFirstPersonAim(bool on) noexcept;

    // Save states, restarts and the campaign carry (bridge_save_states.cpp).
    //
    // Captures a save state into slot (autoCheckpoint or quickSave) in a calm moment of play only: running,
    // a fresh current frame, the guest in a play state, nothing pending, no movie armed, no mission-end
    // status. A refusal answers false and changes nothing; a refused guest read or a failed capture halts.
    bool captureSaveState(std::optional<LegacyBridgeSaveState>& slot) noexcept;
    // Puts the save state back (the guest's pending fade callback run first when asked) and publishes a new
    // frame above every earlier sequence; leaves the bridge running, also a halted one. Failure halts.
    bool restoreSaveState(const LegacyBridgeSaveState& state, bool runFadeCallback) noexcept;
    // Back to the mission-start checkpoint with the pad, cheats, counters and outcomes reset and the
    // automatic checkpoint dropped. Failure halts.
    void restartFromMissionStart() noexcept;
    // Writes the carried weapons (slots 0..21), health and armour into the guest and takes the mission-start
    // checkpoint again. A refused carry changes nothing; a failure rolls the guest, the published frame and
    // the sequence back and answers false (halting only when the rollback fails).
    bool applyCampaignCarry(const CampaignCarryState& carry) noexcept;
    // Merges the carried weapons into the guest after a checkpoint restart, keeping a held weapon of slots
    // 22..25; health and armour stay. Refusal and rollback as applyCampaignCarry.
    bool restoreInventory(const CampaignCarryState& carry) noexcept;

    // Agent mode and the cheats (bridge_agent_cheats.cpp).
    //
    // Switches the Agent difficulty during the mission. False without effect unless the bridge is running, not
    // ended, not stopped and has a VM. A refused step or an exception puts the guest, the VM's Agent flag and
    // agentMode back as they were (false); a rollback that fails halts the bridge. park2Meter changes only
    // when the switch succeeded.
    bool setAgentDifficulty(bool on) noexcept;
    // The two Agent steps of runFrame, which let a host call's exception pass to it (it halts with its text).
    // The VM's Agent mission timer; true at once while agentMode is clear.
    bool applyAgentMissionTimer();
    // The Agent bomb meter of mission index 4, filled by the player's shots; when it fills, the retail routine
    // that sets off the bomb runs once. False only when that routine did not return.
    bool updateAgentPark2BombMeter();
    // Runs the retail all-weapons routine and keeps the inventory it gives in allWeaponsInventory. Guarded as
    // setAgentDifficulty; past that every failure halts.
    bool activateAllWeaponsCheat() noexcept;
    // Re-applies the retail cheats (all weapons, weak enemies) to guest memory after a guest frame, then the
    // overlay cheats. False when a guest access was refused.
    bool applyRetailCheats(const LegacyMissionStatus& status) noexcept;
    // Infinite health, armour, ammunition and timer by overlayCheatSettings. False when a guest write was
    // refused.
    bool applyOverlayCheats(const LegacyMissionStatus& status) noexcept;

    std::shared_ptr<LegacyVirtualCd> virtualCd;
    std::unique_ptr<LegacyGameplayVm> vm; // null when construction failed before it was made
    std::optional<LegacyVmCheckpoint> missionStartCheckpoint;
    FramePointer missionStartFrame;
    std::optional<LegacyBridgeSaveState> autoCheckpoint;
    std::optional<LegacyBridgeSaveState> quickSave;
    // The newest frame, written only by the thread that runs the bridge's operations, read by any.
    FrameSlot publishedFrame;
    // The session's copy of publishedFrame while an asynchronous step runs, with its flag and its thread.
    FrameSlot heldFrame;
    std::atomic<bool> heldFrameActive{false};
    std::atomic<std::uint32_t> launchingThreadId{0};
    std::uint16_t padButtons = 0; // bit set = pressed
    std::array<std::uint8_t, 4> padAxes{0x80, 0x80, 0x80, 0x80}; // left x, left y, right x, right y
    std::uint16_t extraButtons = 0; // OR'ed into padButtons for the next guest frame only
    std::uint64_t guestFrameCounter = 0;
    std::uint64_t sequence = 0; // of the last frame published; 0 before the first
    std::uint8_t reuseCount = 0;
    std::optional<std::uint32_t> retailCheckpointWord;
    LegacyBridgeAudioVolumes audioVolumes;
    LegacyCheatInventory allWeaponsInventory;
    bool weakEnemies = false;
    LegacyCheatInventory infiniteAmmoBaseline;
    std::int16_t healthHighWater = 0;
    std::uint16_t timerHighWater = 0; // the mission timer's low halfword, unsigned
    bool agentMode = false;
    std::uint8_t park2Meter = 0; // 0..100
    bool retailCheckpointReached = false;
    std::uint8_t pendingOutcome = 0;  // legacy_outcome bits for the next frame
    std::uint8_t reportedOutcome = 0; // complete and failed, once raised
    std::uint64_t movieCounter = 0;
    std::optional<std::uint64_t> pendingMovie;
    bool movieArmed = false;
    std::int32_t missionIndex = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> stopped{false};
    std::atomic<LegacyFaultKind> faultKind{LegacyFaultKind::None};
    TextSlot faultDetail; // the stop text of the last guest fault, or empty
    std::atomic<bool> playerControlReady{false};
    std::atomic<bool> ended{false};

private:
    LegacyNativeMissionBridge(std::int32_t missionIndex, std::int32_t guestMissionNumber,
                              const LegacyMissionImage* image, bool agent) noexcept;
    void construct(std::int32_t guestMissionNumber, const LegacyMissionImage& image, bool agent);
    void runFrameSteps(LineOfSightCallback& lineOfSight);
    // One retail frame with the line-of-sight callback installed for it only; false (halted) when a host
    // call threw.
    bool runOuterGuestFrame(LegacyGuestFrameResult& result, LineOfSightCallback lineOfSight);
    bool publishBuiltFrame(FramePointer frame);
    void clearFrameLists() noexcept;
    void resetAgentActorRuleState() noexcept;
    bool playerControlRule(const LegacyMissionSnapshot* snapshot) const noexcept;
    // out = the first count characters that snprintf printed into a buffer of capacity bytes, at most
    // capacity - 1; out is left alone when nothing was printed or it cannot be allocated.
    static void assignPrinted(std::string& out, const char* text, int count, std::size_t capacity) noexcept;
    // describeOuterFrameFailure's text into detail (left empty when no step of the frame failed).
    static void describeFrameFailure(std::string& detail, const LegacyGuestFrameResult& result) noexcept;
    // Halts with a stop text naming the stage and the exception being handled; call it only inside a catch
    // block, for exceptions that reach an operation.
    void haltOnException(std::string_view stage) noexcept;

    // refreshPresentation with previousFrame (when not null) in place of the published frame as the frame
    // whose snapshot an unreadable one reuses: a restore refreshes over its saved frame without showing that
    // older frame to the other threads.
    bool refreshPresentationOver(const FramePointer* previousFrame) noexcept;
    // Save-state helpers (bridge_save_states.cpp).
    void resetHostAimState() noexcept;
    // The current frame when a carry of these values may be applied (running, a status to merge into, a
    // carry within its limits), else null.
    FramePointer campaignCarryFrame(const CampaignCarryState& carry) const noexcept;

    // Storage of the frame update, kept from frame to frame so that a step allocates only the frame it
    // publishes once these have grown to the mission's lists.
    //
    // The Agent actor table a refresh builds, swapped with the VM's.
    std::vector<LegacyAgentActorRecord> agentActorScratch;
    // The snapshot a refresh reads, and the status that a refresh and the bomb meter read.
    LegacyMissionSnapshot snapshotScratch;
    LegacyMissionStatus statusScratch;
    // runFrame's own status read, which it still uses after a refresh in the same step.
    LegacyMissionStatus stepStatus;
    // The outer guest frame's result, whose call list keeps its storage.
    LegacyGuestFrameResult guestFrameScratch;
    // The published frames that their last reader let go, filled again by the next publication.
    PresentationFrameRecycler frameRecycler;
};

} // namespace cx::game
