#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

// The one rule for reading guest data through guest pointers while only observing: the value must lie wholly
// in the 2 MB of RAM seen through KSEG0, at its natural alignment. Nothing else is ever read, so a stray
// pointer cannot reach (and so disturb) a device register. Addresses are taken 64 bits wide, so that a
// pointer plus an offset can never wrap around into RAM.
namespace cx::game {

inline constexpr std::uint32_t kGuestRamBase = psx::R3000Cpu::kKseg0; // KSEG0 view of the 2 MB of guest RAM
inline constexpr std::uint32_t kGuestRamEnd = kGuestRamBase + psx::R3000Cpu::kRamSize;

// A record of length bytes (at least one) that starts word-aligned and lies wholly in KSEG0 RAM.
constexpr bool isGuestRamRecord(std::uint64_t address, std::uint64_t length) noexcept {
    constexpr std::uint64_t base = kGuestRamBase;
    constexpr std::uint64_t end = kGuestRamEnd;
    return (address & 3u) == 0 && address >= base && address <= end && length >= 1 && length <= end - address;
}

// Checked reads of guest RAM under the rule above; a failed read returns false and leaves the value alone.
class GuestRamView {
public:
    explicit GuestRamView(std::span<const std::uint8_t> ram) noexcept
        : ram_(ram) {}
    explicit GuestRamView(const psx::R3000Cpu& cpu) noexcept
        : ram_(cpu.ramBytes()) {}

    template <class T>
    bool read(std::uint64_t address, T& value) const noexcept {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        if ((address & (sizeof(T) - 1)) != 0 || address < kBase || address + sizeof(T) > kEnd) {
            return false;
        }
        std::memcpy(&value, ram_.data() + (address - kBase), sizeof(T));
        return true;
    }
    template <class T>
    std::optional<T> read(std::uint64_t address) const noexcept {
        T value{};
        if (!read(address, value)) {
            return std::nullopt;
        }
        return value;
    }
    // length bytes of RAM from address, or an empty span when they do not all lie in RAM.
    std::span<const std::uint8_t> bytes(std::uint64_t address, std::uint64_t length) const noexcept {
        if (address < kBase || address > kEnd || length > kEnd - address) {
            return {};
        }
        return ram_.subspan(static_cast<std::size_t>(address - kBase), static_cast<std::size_t>(length));
    }

private:
    static constexpr std::uint64_t kBase = kGuestRamBase; // 64 bits wide, so that no sum with it wraps
    static constexpr std::uint64_t kEnd = kGuestRamEnd;

    std::span<const std::uint8_t> ram_;
};

} // namespace cx::game
