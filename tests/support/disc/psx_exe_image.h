#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cx::test {

// The ten header words of a PS-X EXE, written as given (a test may lie about textSize).
struct PsxExeHeaderFields {
    std::uint32_t initialPc = 0;
    std::uint32_t initialGp = 0;
    std::uint32_t textAddress = 0;
    std::uint32_t textSize = 0;
    std::uint32_t dataAddress = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t bssAddress = 0;
    std::uint32_t bssSize = 0;
    std::uint32_t stackAddress = 0;
    std::uint32_t stackSize = 0;
};

// A PS-X EXE file: the 2048-byte header ("PS-X EXE", the fields at 0x10, zeros elsewhere), then text.
std::vector<std::uint8_t> makePsxExe(const PsxExeHeaderFields& fields, std::span<const std::uint8_t> text);

} // namespace cx::test
