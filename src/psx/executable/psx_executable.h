#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cx::psx {

// A parsed PS-X EXE: the ten header fields in file order and a copy of the whole file. The text segment is
// bytes[kPsxExeHeaderSize, kPsxExeHeaderSize + textSize).
struct PsxExecutable {
    std::uint32_t initialPc = 0;
    std::uint32_t initialGp = 0;
    std::uint32_t textAddress = 0;
    std::uint32_t textSize = 0;
    std::uint32_t dataAddress = 0;  // kept, not used
    std::uint32_t dataSize = 0;     // kept, not used
    std::uint32_t bssAddress = 0;   // kept, not used
    std::uint32_t bssSize = 0;      // kept, not used
    std::uint32_t stackAddress = 0; // 0: no stack
    std::uint32_t stackSize = 0;
    std::vector<std::uint8_t> bytes;

    // The text segment; empty when bytes does not hold textSize bytes after the header (a value that was
    // built or changed by hand rather than parsed).
    std::span<const std::uint8_t> text() const noexcept;
};

inline constexpr std::size_t kPsxExeHeaderSize = 2048;

// Validates and copies a PS-X EXE file; throws cx::core::Error (InvalidData) on the first broken rule.
PsxExecutable parsePsxExecutable(std::span<const std::uint8_t> file);

} // namespace cx::psx
