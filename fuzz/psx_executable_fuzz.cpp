// PS-X EXE parsing, then loading into a fresh core and reading through the memory map from the loaded state.
#include "core/error.h"
#include "psx/psx_executable.h"
#include "psx/r3000_cpu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    cx::psx::R3000Cpu cpu;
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
    return 0;
}
