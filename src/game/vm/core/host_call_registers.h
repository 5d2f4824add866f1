#pragma once

#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_host_call.h"
#include "psx/cpu/r3000_cpu.h"

#include <cstddef>
#include <cstdint>

// The registers through which a host call meets the guest routine it replaces or observes.
namespace cx::game {

// General register numbers beyond the argument, result, stack and return registers.
inline constexpr std::size_t kGuestT1 = 9; // the function number of a BIOS vector call
inline constexpr std::size_t kGuestS0 = 16;
inline constexpr std::size_t kGuestS2 = 18;
inline constexpr std::size_t kGuestS4 = 20;

inline std::uint32_t guestRegister(const psx::R3000Cpu& cpu, std::size_t index) noexcept {
    return cpu.registers().words[index];
}
// Argument n of the guest call: a0 for 0 up to a3 for 3.
inline std::uint32_t guestArgument(const psx::R3000Cpu& cpu, std::size_t n) noexcept {
    return guestRegister(cpu, psx::R3000Registers::kA0 + n);
}
// Returns value to the guest in v0, winning over a delayed load into v0.
inline void returnToGuest(psx::R3000Cpu& cpu, std::uint32_t value) noexcept {
    writeGuestRegister(cpu, psx::R3000Registers::kV0, value);
}
inline void returnToGuest(LegacyHostCallContext& context, std::uint32_t value) noexcept {
    returnToGuest(context.vm->cpu, value);
}

// The register block of the guest that nested guest calls interrupt, put back (register 0 forced to 0) on
// request and when the scope ends, an exception included.
class SavedGuestRegisters {
public:
    explicit SavedGuestRegisters(psx::R3000Cpu& cpu)
        : cpu_(cpu)
        , saved_(cpu.registers()) {}
    ~SavedGuestRegisters() { restore(); }
    SavedGuestRegisters(const SavedGuestRegisters&) = delete;
    SavedGuestRegisters& operator=(const SavedGuestRegisters&) = delete;

    void restore() noexcept {
        cpu_.registers() = saved_;
        cpu_.registers().words[0] = 0;
    }

private:
    psx::R3000Cpu& cpu_;
    const psx::R3000Registers saved_;
};

} // namespace cx::game
