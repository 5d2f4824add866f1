#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <cstdint>

// 0-terminated guest strings walked byte by byte through the memory map, as the library routines that the
// host calls replace would walk them, and never further than the longest block a routine touches (2 MB).
namespace cx::game {

enum class GuestStringEnd : std::uint8_t {
    Found,      // the wanted byte
    Terminator, // a 0 byte before the wanted one
    Refused,    // a byte that cannot be read
    TooLong,    // neither within 2 MB
};

struct GuestStringScan {
    GuestStringEnd end = GuestStringEnd::TooLong;
    std::uint32_t offset = 0; // from the string's address to the byte that ended the scan
};

// Reads from address until a byte equal to wanted (a wanted 0 finds the terminator) or a 0 byte.
GuestStringScan scanGuestString(psx::R3000Cpu& cpu, std::uint32_t address, std::uint8_t wanted);

enum class GuestStringCopy : std::uint8_t {
    Copied,  // the string and its terminator
    Refused, // a byte that cannot be read or written; the bytes before it stay copied
    TooLong, // no terminator within 2 MB; that much stays copied
};

// Copies the string at source, its terminator included, to destination, one byte at a time (a byte read, then
// written), so that overlapping strings behave as in the guest's own routine.
GuestStringCopy copyGuestString(psx::R3000Cpu& cpu, std::uint32_t destination, std::uint32_t source);

} // namespace cx::game
