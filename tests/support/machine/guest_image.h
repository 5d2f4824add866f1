#pragma once

#include "psx/executable/psx_executable.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <vector>

namespace cx::psx {
class R3000Cpu;
}

namespace cx::test {

// A synthetic PS-X EXE whose text is made of guest routines placed at exact addresses: hand-encoded words
// (see mips_code.h and the stubs below) and the text of compiled guest programs (cx_guest_program). The text
// spans from the lowest to the highest placed byte; gaps are zero (nop).
class GuestImage {
public:
    // Places words at a word-aligned guest address (KSEG0), over anything placed there before.
    GuestImage& place(std::uint32_t address, std::span<const std::uint32_t> words);
    GuestImage& place(std::uint32_t address, std::initializer_list<std::uint32_t> words) {
        return place(address, std::span<const std::uint32_t>(words.begin(), words.size()));
    }
    // Places the text of the PS-X EXE at path at its own text address.
    GuestImage& placeProgram(const char* path);
    // The executable's initial PC (default: the lowest placed address) and stack (default: SP 0x801FFFF0).
    GuestImage& entry(std::uint32_t pc);
    GuestImage& stack(std::uint32_t base, std::uint32_t size);

    std::vector<std::uint8_t> exeBytes() const;
    psx::PsxExecutable executable() const;

private:
    std::map<std::uint32_t, std::uint8_t> bytes_;
    std::uint32_t entry_ = 0;
    bool entrySet_ = false;
    std::uint32_t stackBase_ = 0x801FFF00;
    std::uint32_t stackSize_ = 0xF0;
};

// A routine that returns value in v0 (lui, jr ra, ori in the delay slot).
std::vector<std::uint32_t> returnValueStub(std::uint32_t value);

// The argument log: a ring in guest RAM of kArgumentLogCapacity entries of a0..a3. Word 0 counts the calls
// ever logged; entry n (modulo the capacity) is at ring + 4 + 16 n.
inline constexpr std::uint32_t kArgumentLogCapacity = 16;
inline constexpr std::uint32_t kArgumentLogBytes = 4 + 16 * kArgumentLogCapacity;
// A routine that appends a0..a3 to the ring at ring (a KSEG0 address) and returns with v0 = the new count.
std::vector<std::uint32_t> argumentLogStub(std::uint32_t ring);
// The calls logged, oldest first (at most the capacity, the latest ones).
std::vector<std::array<std::uint32_t, 4>> readArgumentLog(psx::R3000Cpu& cpu, std::uint32_t ring);
std::uint32_t argumentLogCount(psx::R3000Cpu& cpu, std::uint32_t ring);

} // namespace cx::test
