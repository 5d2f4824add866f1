/*
 * Checks a PS-X EXE image and turns it into a PsxExecutable that owns a copy of the file. Each
 * rule is checked before later code relies on it, and the bytes are copied only once all have
 * passed. The text view points into that copy, so it must not outlive it.
 */
#include "psx/executable/psx_executable.h"

#include "core/byte_reader.h"

#include <cstring>

namespace cx::psx {
namespace {

constexpr char kSignature[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};

constexpr bool inKseg0(std::uint32_t address) noexcept {
    return address >= 0x80000000u && address <= 0x9FFFFFFFu;
}

} // namespace

std::span<const std::uint8_t> PsxExecutable::text() const noexcept {
    if (!core::rangeInside(bytes, kPsxExeHeaderSize, textSize)) {
        return {};
    }
    return std::span<const std::uint8_t>(bytes).subspan(kPsxExeHeaderSize, textSize);
}

PsxExecutable parsePsxExecutable(std::span<const std::uint8_t> file) {
    // The size test comes first, which keeps the comparison and the header reads inside the file.
    if (file.size() < kPsxExeHeaderSize || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) {
        core::throwInvalidData("Invalid PS-X EXE signature");
    }
    PsxExecutable exe;
    std::uint32_t* const fields[] = {&exe.initialPc,    &exe.initialGp, &exe.textAddress, &exe.textSize,
                                     &exe.dataAddress,  &exe.dataSize,  &exe.bssAddress,  &exe.bssSize,
                                     &exe.stackAddress, &exe.stackSize};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = core::loadLe32(file.data() + 0x10 + 4 * i); // inside the 2048-byte header checked above
    }
    if (!inKseg0(exe.textAddress) || !inKseg0(exe.initialPc)) {
        core::throwInvalidData("PS-X EXE addresses are outside KSEG0");
    }
    // Cannot wrap, since the file holds at least a header.
    if (exe.textSize > file.size() - kPsxExeHeaderSize) {
        core::throwInvalidData("PS-X EXE text segment is truncated");
    }
    // Summed in 64 bits so a large size cannot wrap. An empty text segment always fails the next
    // test.
    const std::uint64_t textEnd = std::uint64_t{exe.textAddress} + exe.textSize;
    if (exe.initialPc < exe.textAddress || exe.initialPc >= textEnd) {
        core::throwInvalidData("PS-X EXE entry point is outside the text segment");
    }
    exe.bytes.assign(file.begin(), file.end());
    return exe;
}

} // namespace cx::psx
