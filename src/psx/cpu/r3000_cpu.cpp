#include "psx/cpu/r3000_cpu.h"

#include "core/byte_reader.h"
#include "psx/executable/psx_executable.h"

#include <algorithm>

namespace cx::psx {

void R3000Cpu::flushLoadDelays() noexcept {
    retireLoadDelay();
    retireLoadDelay();
    registers_.pendingLoad = R3000LoadDelay{};
    registers_.issuedLoad = R3000LoadDelay{};
}

bool R3000Cpu::prepareCall(std::uint32_t target, std::span<const std::uint32_t> arguments) {
    constexpr std::size_t kRegisterArguments = 4;
    constexpr std::uint32_t kHomeArea = 16; // the callee's save area for a0..a3, below the stack arguments
    R3000Registers& r = registers_;
    const std::uint32_t sp = r.words[R3000Registers::kSp];

    if (arguments.size() > kRegisterArguments) {
        const std::uint64_t stackBytes = std::uint64_t{arguments.size() - kRegisterArguments} * 4 + kHomeArea;
        if (stackBytes > kRamSize || (sp & 3u) != 0 || (sp & kRamMask) > kRamSize - stackBytes) {
            return false;
        }
        // Every stack word must be readable. Asking the memory map rather than issuing reads keeps I/O
        // registers free of side effects: an aligned word is readable exactly when its host bytes exist.
        for (std::size_t i = kRegisterArguments; i < arguments.size(); ++i) {
            if (hostSpan(sp + static_cast<std::uint32_t>(4 * i), 4).empty()) {
                return false;
            }
        }
    }

    r.pendingLoad = R3000LoadDelay{};
    r.issuedLoad = R3000LoadDelay{};
    for (std::size_t i = 0; i < kRegisterArguments; ++i) {
        r.words[R3000Registers::kA0 + i] = i < arguments.size() ? arguments[i] : 0;
    }
    for (std::size_t i = kRegisterArguments; i < arguments.size(); ++i) {
        if (!writeWord(sp + static_cast<std::uint32_t>(4 * i), arguments[i])) {
            return false;
        }
    }
    r.words[R3000Registers::kRa] = kReturnSentinel;
    r.words[R3000Registers::kPc] = target;
    r.words[R3000Registers::kNextPc] = target + 4;
    r.words[R3000Registers::kBranchOrigin] = 0;
    r.words[R3000Registers::kBranchDelay] = 0;
    return true;
}

void R3000Cpu::resetRegisters(std::uint32_t pc, std::uint32_t gp, std::uint32_t sp) noexcept {
    registers_ = R3000Registers{};
    registers_.words[R3000Registers::kPc] = pc;
    registers_.words[R3000Registers::kNextPc] = pc + 4;
    registers_.words[R3000Registers::kGp] = gp;
    registers_.words[R3000Registers::kSp] = sp;
}

void R3000Cpu::loadExecutable(const PsxExecutable& executable) {
    std::fill(ramBegin_, ramEnd_, std::uint8_t{0});
    scratchpad_.fill(0);
    ioBacking_.fill(0);

    const std::span<const std::uint8_t> text = executable.text();
    if (text.size() != executable.textSize) {
        core::throwInvalidData("PS-X EXE text segment is truncated");
    }
    // The text may cross from one host region into the next (the end of a RAM mirror continues at the start
    // of RAM), so it is placed piece by piece, each piece inside one region. Everything is checked first.
    const auto forEachPiece = [&](auto&& place) {
        std::uint64_t offset = 0;
        while (offset < text.size()) {
            const std::uint64_t address = std::uint64_t{executable.textAddress} + offset;
            if (address > 0xFFFFFFFFu) {
                return false;
            }
            const auto guest = static_cast<std::uint32_t>(address);
            const auto length = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(text.size() - offset, hostRegion(guest).size()));
            const std::span<std::uint8_t> destination = hostSpan(guest, length);
            if (destination.empty()) {
                return false;
            }
            place(destination, text.subspan(offset, length));
            offset += length;
        }
        return true;
    };
    if (!forEachPiece([](std::span<std::uint8_t>, std::span<const std::uint8_t>) {})) {
        core::throwInvalidData("PS-X EXE text does not fit emulated RAM");
    }
    forEachPiece([](std::span<std::uint8_t> destination, std::span<const std::uint8_t> source) {
        std::copy(source.begin(), source.end(), destination.begin());
    });

    const std::uint32_t sp =
        executable.stackAddress != 0 ? executable.stackAddress + executable.stackSize : 0;
    resetRegisters(executable.initialPc, executable.initialGp, sp);
}

} // namespace cx::psx
