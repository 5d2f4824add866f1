#pragma once

#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cx::test {

// A register that a call site loads just before its jump.
struct RegisterPreset {
    mips::Reg reg;
    std::uint32_t value;
};

// One call of a guest routine from guest code.
struct GuestCallOf {
    std::uint32_t target = 0;
    std::vector<std::uint32_t> arguments; // a0..a3, then the words at sp + 16, sp + 20, ...
    std::vector<RegisterPreset> presets;  // loaded after the arguments, in order
    std::uint32_t delaySlot = mips::nop;  // the instruction in the jump's delay slot
    bool hardwareTiming = false;
};

// A call site as retail code has one: it keeps RA in s7, loads the presets, jumps to the target through t2
// (jalr reaches any address; a jal from KSEG0 cannot reach the BIOS vectors) with the delay slot after the
// jump, and returns with whatever the target left in v0.
inline std::vector<std::uint32_t> callSiteRoutine(const GuestCallOf& call) {
    using namespace mips;
    std::vector<std::uint32_t> words{move(s7, ra)};
    const auto load = [&words](Reg r, std::uint32_t value) {
        if (value <= 0xFFFF) {
            words.push_back(ori(r, zero, value)); // li
        } else {
            words.push_back(lui(r, value >> 16));
            words.push_back(ori(r, r, value & 0xFFFF));
        }
    };
    for (const RegisterPreset& preset : call.presets) {
        load(preset.reg, preset.value);
    }
    load(t2, call.target);
    words.insert(words.end(), {jalr(ra, t2), call.delaySlot, jr(s7), nop});
    return words;
}

// A VM over an image of the test's guest routines whose host calls are reached from guest code: each call
// writes its call site into guest memory (RAM at kCallSite, or the scratchpad for a test that needs all of
// RAM) and runs it as a guest call, so the run loop's dispatch by guest PC is what invokes a host call. The
// stack pointer starts at kStackPointer, with room above it for stack arguments.
class HostCallRig {
public:
    static constexpr std::uint32_t kCallSite = 0x80010000;
    static constexpr std::uint32_t kStackPointer = 0x801FF000;
    static constexpr std::uint32_t kScratchpadCallSite = 0x1F800000;
    static constexpr std::uint64_t kBudget = 1'000'000;

    explicit HostCallRig(GuestImage image = GuestImage())
        : vm(makeGameplayVm(image.place(kCallSite, {mips::jr(mips::ra), mips::nop})
                                .stack(kStackPointer - 0x1000, 0x1000))) {}

    game::LegacyGuestRunResult call(const GuestCallOf& call, std::uint32_t site = kCallSite) {
        const std::vector<std::uint32_t> words = callSiteRoutine(call);
        write(site, std::string_view(reinterpret_cast<const char*>(words.data()), 4 * words.size()));
        return vm->callGuest(site, call.arguments, kBudget, call.hardwareTiming);
    }

    // Guest memory through its host bytes, one contiguous region at a time.
    void write(std::uint32_t address, std::string_view bytes) {
        if (bytes.empty()) {
            return;
        }
        const auto span = vm->cpu.hostSpan(address, static_cast<std::uint32_t>(bytes.size()));
        ASSERT_EQ(span.size(), bytes.size()) << std::hex << address;
        std::memcpy(span.data(), bytes.data(), bytes.size());
    }
    // A string with its terminating 0.
    void writeString(std::uint32_t address, std::string_view text) {
        write(address, std::string(text) + '\0');
    }
    void writeWord(std::uint32_t address, std::uint32_t value) {
        EXPECT_TRUE(vm->cpu.writeWord(address, value)) << std::hex << address;
    }
    std::string read(std::uint32_t address, std::uint32_t length) {
        const auto span = vm->cpu.hostSpan(address, length);
        EXPECT_EQ(span.size(), length) << std::hex << address;
        return std::string(span.begin(), span.end());
    }
    std::uint32_t word(std::uint32_t address) {
        std::uint32_t value = 0;
        EXPECT_TRUE(vm->cpu.readWord(address, value)) << std::hex << address;
        return value;
    }
    std::uint32_t reg(std::size_t index) const { return vm->cpu.registers().words[index]; }

    std::unique_ptr<game::LegacyGameplayVm> vm;
};

} // namespace cx::test
