#pragma once

#include <cstdint>

namespace cx::game {

class LegacyGameplayVm;

// The retail routines and words behind the guest's rate callbacks and audio volumes, and the rate of the
// guest callback clock. The gameplay session and the bridge build it with these defaults (the supported
// build).
struct LegacyGuestCallbackProfile {
    std::uint32_t clearSlotsRoutine = 0x800e4184; // clears the callback slots (hooked by the bootstrap calls)
    std::uint32_t setSlotRoutine = 0x800e41b4;    // registers a callback slot (hooked by the bootstrap calls)
    std::uint32_t expectedSlotRoutine = 0x800f6574; // the only routine delivered from `slot`; 0 accepts any
    std::uint32_t soundUpdateRoutine = 0x800c6058;  // what runGuestRoutine calls
    std::uint32_t volumeRoutine = 0x8006b824;       // (index, volume), called by applyRetailAudioVolumes
    std::uint32_t volumeWord = 0x80116020;          // must be non-zero for applyRetailAudioVolumes
    std::uint32_t rate = 120;                       // callback slices per second of guest time
    std::uint8_t slot = 6;                          // index into guestCallbackSlots of the rate callback

    bool operator==(const LegacyGuestCallbackProfile&) const = default;
};

// The time of the guest callback clock: machine time plus the cycles the run loop executed but has not
// handed over yet, saturating.
constexpr std::uint64_t guestCallbackTime(std::uint64_t machineTime, std::uint64_t pendingCycles) noexcept {
    return pendingCycles > ~machineTime ? ~std::uint64_t{0} : machineTime + pendingCycles;
}

// One delivery of the guest callbacks, as the pump makes it at a slice boundary: a data-ready interrupt of
// the CD-ROM drive goes to the guest's CD callback with its response bytes, then the rate callback of
// profile.slot runs. Both run as nested guest calls with hardware timing off; the guest registers are the
// same afterwards as before, also when a host call throws. False when a guest access is refused, a callback
// does not return, or the slot holds a routine other than the expected one (which then does not run).
bool deliverGuestCallbacks(LegacyGameplayVm& vm, const LegacyGuestCallbackProfile& profile);

} // namespace cx::game
