/*
 * Walks guest strings through the CPU's byte accesses until a match, a 0 byte, a refused access or
 * kGuestBlockLimit bytes ends the loop.
 */
#include "game/vm/core/guest_strings.h"

#include "game/vm/core/guest_host_bytes.h"

namespace cx::game {

GuestStringScan scanGuestString(psx::R3000Cpu& cpu, std::uint32_t address, std::uint8_t wanted) {
    for (std::uint32_t i = 0; i < kGuestBlockLimit; ++i) {
        std::uint8_t byte = 0;
        if (!cpu.readByte(address + i, byte)) {
            return {GuestStringEnd::Refused, i};
        }
        // Comes before the 0 test, so a wanted 0 gives Found, never Terminator.
        if (byte == wanted) {
            return {GuestStringEnd::Found, i};
        }
        if (byte == 0) {
            return {GuestStringEnd::Terminator, i};
        }
    }
    return {GuestStringEnd::TooLong, kGuestBlockLimit};
}

GuestStringCopy copyGuestString(psx::R3000Cpu& cpu, std::uint32_t destination, std::uint32_t source) {
    for (std::uint32_t i = 0; i < kGuestBlockLimit; ++i) {
        std::uint8_t byte = 0;
        // A refused read skips the write. With destination = source + 1, a non-empty string
        // overwrites its own terminator before reading it.
        if (!cpu.readByte(source + i, byte) || !cpu.writeByte(destination + i, byte)) {
            return GuestStringCopy::Refused;
        }
        if (byte == 0) {
            return GuestStringCopy::Copied;
        }
    }
    return GuestStringCopy::TooLong;
}

} // namespace cx::game
