/*
 * Gathers guest bytes in a map keyed by address and lays them out as one PS-X EXE. The placing
 * calls fill the map, a later byte replacing an earlier one at the same address, and nothing is
 * laid out until exeBytes runs, so they can come in any order unless they overlap. The stub makers
 * return MIPS words meant for place, and the log readers fetch from guest RAM what the argument
 * log routine stored there.
 */
#include "support/machine/guest_image.h"

#include "psx/cpu/r3000_cpu.h"
#include "support/disc/psx_exe_image.h"
#include "support/machine/mips_code.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace cx::test {

GuestImage& GuestImage::place(std::uint32_t address, std::span<const std::uint32_t> words) {
    EXPECT_EQ(address & 3u, 0u) << std::hex << address;
    for (const std::uint32_t word : words) {
        // Least significant byte first, as the guest reads words: 0x12345678 is stored as 78 56 34
        // 12.
        for (std::uint32_t i = 0; i < 4; ++i) {
            bytes_[address + i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
        address += 4;
    }
    return *this;
}

GuestImage& GuestImage::placeProgram(const char* path) {
    const psx::PsxExecutable program = psx::parsePsxExecutable(readFile(path));
    const std::span<const std::uint8_t> text = program.text();
    for (std::uint32_t i = 0; i < text.size(); ++i) {
        bytes_[program.textAddress + i] = text[i];
    }
    return *this;
}

GuestImage& GuestImage::entry(std::uint32_t pc) {
    entry_ = pc;
    entrySet_ = true;
    return *this;
}

GuestImage& GuestImage::stack(std::uint32_t base, std::uint32_t size) {
    stackBase_ = base;
    stackSize_ = size;
    return *this;
}

std::vector<std::uint8_t> GuestImage::exeBytes() const {
    constexpr std::uint32_t kSector = 2048; // disc executables are whole sectors
    // Rounded down to a word, since a placed program's text address is not checked for alignment
    // here.
    const std::uint32_t first = bytes_.empty() ? 0x80010000 : bytes_.begin()->first & ~3u;
    // One past the highest byte; with nothing placed it equals first, which gives an empty text.
    const std::uint32_t last = bytes_.empty() ? first : bytes_.rbegin()->first + 1;
    // Rounds up to whole sectors: 2049 bytes become 4096, the tail staying zero.
    std::vector<std::uint8_t> text((last - first + kSector - 1) / kSector * kSector, 0);
    for (const auto& [address, byte] : bytes_) {
        text[address - first] = byte;
    }
    PsxExeHeaderFields fields;
    fields.initialPc = entrySet_ ? entry_ : first;
    fields.textAddress = first;
    fields.textSize = static_cast<std::uint32_t>(text.size());
    fields.stackAddress = stackBase_;
    fields.stackSize = stackSize_;
    return makePsxExe(fields, text);
}

psx::PsxExecutable GuestImage::executable() const {
    return psx::parsePsxExecutable(exeBytes());
}

std::vector<std::uint32_t> returnValueStub(std::uint32_t value) {
    using namespace mips;
    // ORI zero-extends its immediate, so the upper half needs no correction when bit 15 of value
    // is set.
    return {lui(v0, value >> 16), jr(ra), ori(v0, v0, value & 0xFFFF)};
}

std::vector<std::uint32_t> argumentLogStub(std::uint32_t ring) {
    using namespace mips;
    // The count before this call, masked to a slot and times 16, gives the entry's offset; the
    // mask works because the capacity is a power of two. With a count of 17 the slot is 1, t2 is
    // ring + 16 and a0 goes to ring + 20. The routine overwrites t0 to t2 as well as v0, which the
    // delay slot sets.
    return {
        lui(t0, ring >> 16),
        ori(t0, t0, ring & 0xFFFF),
        lw(t1, 0, t0),
        nop, // load delay
        andi(t2, t1, kArgumentLogCapacity - 1),
        sll(t2, t2, 4),
        addu(t2, t2, t0),
        sw(a0, 4, t2),
        sw(a1, 8, t2),
        sw(a2, 12, t2),
        sw(a3, 16, t2),
        addiu(t1, t1, 1),
        sw(t1, 0, t0),
        jr(ra),
        move(v0, t1),
    };
}

std::uint32_t argumentLogCount(psx::R3000Cpu& cpu, std::uint32_t ring) {
    std::uint32_t count = 0;
    EXPECT_TRUE(cpu.readWord(ring, count));
    return count;
}

std::vector<std::array<std::uint32_t, 4>> readArgumentLog(psx::R3000Cpu& cpu, std::uint32_t ring) {
    const std::uint32_t count = argumentLogCount(cpu, ring);
    const std::uint32_t kept = std::min(count, kArgumentLogCapacity);
    std::vector<std::array<std::uint32_t, 4>> calls;
    // After 20 calls n runs from 4 to 19, reading slots 4 to 15 and then 0 to 3, which keeps the
    // calls in order.
    for (std::uint32_t n = count - kept; n < count; ++n) {
        std::array<std::uint32_t, 4> arguments{};
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(cpu.readWord(ring + 4 + 16 * (n % kArgumentLogCapacity) + 4 * i, arguments[i]));
        }
        calls.push_back(arguments);
    }
    return calls;
}

} // namespace cx::test
