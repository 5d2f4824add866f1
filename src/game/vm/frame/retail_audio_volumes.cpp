// The retail volume routine sets the game's music, effects and speech volumes from guest code. It runs
// outside any frame, inside a checkpoint: its change stays only when it touched nothing but guest RAM and the
// SPU, so that applying a setting can never disturb play.

#include "game/vm/frame/guest_callbacks.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace cx::game {

namespace {

constexpr std::uint64_t kVolumeBudget = 1'000'000; // per call of the volume routine
constexpr std::uint8_t kMaxVolume = 0x7F;

// The lists that the volume calls must not change, whatever the hooks saw during them.
struct KeptLists {
    std::vector<LegacyWeaponEvent> weaponEvents;
    std::vector<LegacyTextRecordOriginal> textRecordOriginals;
    std::vector<LegacyGuestTextRecord> capturedTexts;
};

} // namespace

bool LegacyGameplayVm::applyRetailAudioVolumes(const std::array<std::uint8_t, 3>& volumes,
                                               const LegacyGuestCallbackProfile& profile) noexcept {
    if (std::any_of(volumes.begin(), volumes.end(), [](std::uint8_t v) { return v > kMaxVolume; }) ||
        profile.volumeRoutine == 0 || profile.volumeWord == 0) {
        return false;
    }
    std::optional<KeptLists> kept;
    std::optional<LegacyVmCheckpoint> before;
    const auto putListsBack = [&]() noexcept {
        if (kept) {
            weaponEvents = std::move(kept->weaponEvents);
            textRecordOriginals = std::move(kept->textRecordOriginals);
            capturedTexts = std::move(kept->capturedTexts);
        }
    };
    const auto rollBack = [&]() noexcept {
        if (before) {
            try {
                restoreCheckpoint(*before);
            } catch (...) {
                // Only an allocation failure while copying the lists can land here; they are put back below.
            }
        }
        putListsBack();
        return false;
    };

    try {
        kept.emplace(KeptLists{weaponEvents, textRecordOriginals, capturedTexts});
        if (machine.pendingCycles != 0) {
            machine.advance(0); // hands the pending cycles over first
        }
        before.emplace(captureCheckpoint());
        for (std::uint32_t index = 0; index < volumes.size(); ++index) {
            const std::array<std::uint32_t, 2> arguments{index, volumes[index]};
            if (!callGuest(profile.volumeRoutine, arguments, kVolumeBudget, false).returnedToHost()) {
                return rollBack();
            }
        }
        if (!machineStatesEqualExceptSpu(machine.captureState(), before->machine)) {
            return rollBack();
        }
        // Guest RAM and the SPU keep the routine's work; the core and the scratchpad go back to the caller's.
        restoreCoreState(cpu, *before);
        putListsBack();
        return true;
    } catch (...) {
        return rollBack();
    }
}

} // namespace cx::game
