// Coverage: src/psx/executable/psx_executable.cpp src/psx/cpu/r3000_cpu.cpp:loadExecutable
// PS-X EXE parsing, then loading into a fresh core and reading through the memory map from the loaded state.
#include "core/byte_reader.h"
#include "core/error.h"
#include "psx/executable/psx_executable.h"
#include "psx/cpu/r3000_cpu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

void parseAndLoad(std::span<const std::uint8_t> file) {
    cx::psx::PsxExecutable exe;
    try {
        exe = cx::psx::parsePsxExecutable(file);
    } catch (const cx::core::Error&) {
        return;
    }
    if (exe.bytes.size() != file.size() || exe.initialPc < exe.textAddress ||
        exe.initialPc - exe.textAddress >= exe.textSize) {
        std::abort(); // a parsed value breaks its invariants
    }
    // Loading clears every memory and resets every register first, so one core serves as a fresh one.
    static cx::psx::R3000Cpu cpu;
    try {
        cpu.loadExecutable(exe);
    } catch (const cx::core::Error&) {
        return;
    }
    if (cpu.registers().words[cx::psx::R3000Registers::kPc] != exe.initialPc) {
        std::abort();
    }
    // The entry byte is reachable through the map whenever loading succeeded, and holds its text byte unless
    // a text longer than RAM has wrapped over it.
    std::uint8_t byte = 0;
    if (!cpu.readByte(exe.initialPc, byte) || (exe.textSize <= cx::psx::R3000Cpu::kRamSize &&
                                               byte != exe.text()[exe.initialPc - exe.textAddress])) {
        std::abort();
    }
    std::uint32_t word = 0;
    cpu.readWord(exe.initialPc & ~3u, word);
    cpu.hostSpan(exe.textAddress, exe.textSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    parseAndLoad(input);
    // The same bytes behind a valid signature and stretched to a whole header, so that the fuzzer reaches the
    // field rules and the loader without first having to find the signature and grow to 2048 bytes.
    std::vector<std::uint8_t> file(8, 0);
    std::memcpy(file.data(), "PS-X EXE", 8);
    file.insert(file.end(), input.begin(), input.end());
    if (file.size() < cx::psx::kPsxExeHeaderSize) {
        // Header fields from the input's start; its end becomes the text after a zero-filled header.
        std::vector<std::uint8_t> stretched(cx::psx::kPsxExeHeaderSize, 0);
        std::memcpy(stretched.data(), file.data(), std::min<std::size_t>(file.size(), 0x38));
        stretched.insert(stretched.end(), input.begin(), input.end());
        file = std::move(stretched);
    }
    parseAndLoad(file);

    // A header that always passes the parser, placing the input as text near the ends of the RAM mirrors, the
    // scratchpad and the I/O window, so that loading and its refusals are reached on most inputs.
    if (size >= 8) {
        const std::uint32_t where = cx::core::loadLe32(data);
        const std::uint32_t pcOffset = cx::core::loadLe32(data + 4);
        const auto textSize = static_cast<std::uint32_t>(size);
        const std::uint32_t textAddress = (where & 0x80000000u) != 0
                                              ? 0x9F7FF000u + (where & 0x3FFFu)      // scratchpad and I/O
                                              : 0x80000000u + (where & 0x00FFFFFFu); // RAM and beyond
        std::vector<std::uint8_t> exe(cx::psx::kPsxExeHeaderSize, 0);
        std::memcpy(exe.data(), "PS-X EXE", 8);
        const std::pair<std::size_t, std::uint32_t> fields[] = {
            {0x10, textAddress + pcOffset % textSize},   // initial PC
            {0x18, textAddress},                         // text address
            {0x1C, textSize},                            // text size
            {0x30, cx::core::loadLe32(data + size - 4)}, // stack base
            {0x34, where},                               // stack size
        };
        for (const auto& [offset, value] : fields) {
            for (std::size_t b = 0; b < 4; ++b) {
                exe[offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
            }
        }
        exe.insert(exe.end(), input.begin(), input.end());
        parseAndLoad(exe);
    }
    return 0;
}
