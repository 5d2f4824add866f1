#pragma once

#include "psx/cpu/r3000_mmio_bus.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace cx::psx {

struct PsxExecutable;

static_assert(std::endian::native == std::endian::little, "guest memory is read with host loads");

// One load in flight through the R3000's load-delay slot.
struct R3000LoadDelay {
    std::uint8_t reg = 0; // general register 0..31 the load writes
    std::uint32_t value = 0;
    bool valid = false;

    bool operator==(const R3000LoadDelay&) const = default;
};

// Everything of the core that is not memory: the register file and the two load-delay records. A plain
// record, so that a checkpoint copies it whole and a test compares two of them with ==.
struct R3000Registers {
    static constexpr std::size_t kCount = 106;

    // Indices into words.
    static constexpr std::size_t kA0 = 4; // first argument register; a1..a3 follow
    static constexpr std::size_t kV0 = 2;
    static constexpr std::size_t kGp = 28;
    static constexpr std::size_t kSp = 29;
    static constexpr std::size_t kRa = 31;
    static constexpr std::size_t kGteData = 32;    // GTE data registers 0..31
    static constexpr std::size_t kGteControl = 64; // GTE control registers 0..31
    static constexpr std::size_t kSr = 96;         // COP0 register 12, status
    static constexpr std::size_t kCause = 97; // COP0 register 13; bit 10 follows the machine's interrupt line
    static constexpr std::size_t kEpc = 98;   // COP0 register 14
    static constexpr std::size_t kBadVaddr = 99; // COP0 register 8; readable, never written by the core
    static constexpr std::size_t kHi = 100;
    static constexpr std::size_t kLo = 101;
    static constexpr std::size_t kPc = 102;     // address of the next instruction to execute
    static constexpr std::size_t kNextPc = 103; // the instruction after it: PC + 4 or a branch target
    static constexpr std::size_t kBranchOrigin =
        104; // last branch or jump; EPC source for a delay-slot interrupt
    static constexpr std::size_t kBranchDelay =
        105; // low byte set: the instruction at PC sits in a delay slot

    std::array<std::uint32_t, kCount> words{};
    R3000LoadDelay pendingLoad; // retires at the end of the current step
    R3000LoadDelay issuedLoad;  // issued by the current step

    bool operator==(const R3000Registers&) const = default;
};
static_assert(std::is_trivially_copyable_v<R3000Registers>);

// How a step (or a guest run made of steps) ended. Every state but Running ends the run.
enum class R3000RunState : std::uint32_t {
    Running = 0,           // the instruction executed, or the interrupt was entered
    Returned = 1,          // the run loop saw the guest return to the call sentinel
    InstructionBudget = 2, // the run loop's budget ran out
    UnsupportedInstruction = 3,
    MemoryFault = 4, // fetch, load or store address unmapped or refused
    AlignmentFault = 5,
    ArithmeticOverflow = 6, // ADD, SUB or ADDI
    Syscall = 7,
    Breakpoint = 8,
};

// The state's text, "unknown" for a value outside the enumeration.
std::string_view runStateName(R3000RunState state) noexcept;

struct R3000StepResult {
    R3000RunState state = R3000RunState::Running;
    std::uint64_t instructions = 0; // 1 for a completed instruction, 0 for a fault or an interrupt entry
    std::uint32_t pc = 0;           // address of the instruction, or where the interrupt was taken
    std::uint32_t instruction = 0;  // the fetched word, 0 when none was fetched

    bool operator==(const R3000StepResult&) const = default;
};

// How a run of steps (R3000Cpu::run) ended.
struct R3000RunResult {
    R3000RunState state = R3000RunState::Running; // Running, or the failure of the last step
    std::uint32_t steps = 0; // steps taken: completed instructions, an interrupt entry or the failed step
    std::uint32_t instructions = 0; // completed instructions
    std::uint32_t pc = 0;           // the last step's PC: its instruction's, or where the interrupt was taken
    std::uint32_t instruction = 0;  // the last step's word; 0 for an interrupt entry

    bool operator==(const R3000RunResult&) const = default;
};

// The emulated R3000A with the memories it addresses directly (2 MB RAM, 1 KB scratchpad, the 4 KB backing
// array of the I/O window) and the guest memory map through which the rest of the system reaches them.
// Not copyable or movable: the machine that serves its I/O window keeps a reference to it.
class R3000Cpu {
public:
    static constexpr std::uint32_t kRamSize = 0x200000;
    static constexpr std::uint32_t kRamMask = kRamSize - 1;
    static constexpr std::uint32_t kScratchpadSize = 0x400;
    static constexpr std::uint32_t kIoSize = 0x1000;
    static constexpr std::uint32_t kScratchpadBase = 0x1F800000; // physical
    static constexpr std::uint32_t kIoBase = 0x1F801000;         // physical
    static constexpr std::uint32_t kReturnSentinel = 0xFFFFFFF0; // RA of a host-to-guest call
    static constexpr std::uint32_t kSrInterruptEnable = 1u << 0; // SR IEc: interrupts enabled (current)
    static constexpr std::uint32_t kInterruptBits = 0xFF00; // SR interrupt mask against Cause pending bits
    static constexpr std::uint32_t kKseg0 = 0x80000000;     // cached view of the first 2 MB: RAM

    R3000Cpu();
    ~R3000Cpu();
    R3000Cpu(const R3000Cpu&) = delete;
    R3000Cpu& operator=(const R3000Cpu&) = delete;

    std::span<std::uint8_t> ramBytes() noexcept { return {ramBegin_, ramEnd_}; }
    std::span<const std::uint8_t> ramBytes() const noexcept { return {ramBegin_, ramEnd_}; }
    std::span<std::uint8_t, kScratchpadSize> scratchpadBytes() noexcept { return scratchpad_; }
    std::span<std::uint8_t, kIoSize> ioBackingBytes() noexcept { return ioBacking_; }
    std::span<const std::uint8_t, kScratchpadSize> scratchpadBytes() const noexcept { return scratchpad_; }
    std::span<const std::uint8_t, kIoSize> ioBackingBytes() const noexcept { return ioBacking_; }

    R3000Registers& registers() noexcept { return registers_; }
    const R3000Registers& registers() const noexcept { return registers_; }
    // Words 32..95 of the register file: GTE data registers then GTE control registers.
    std::span<std::uint32_t, 64> gteRegisters() noexcept {
        return std::span<std::uint32_t, 64>(registers_.words.data() + R3000Registers::kGteData, 64);
    }

    R3000MmioBus* mmioBus() const noexcept { return bus_; }
    // Set by the machine's constructor, cleared (null) by its destructor.
    void attachMmioBus(R3000MmioBus* bus) noexcept { bus_ = bus; }

    // True when the address reaches RAM: KUSEG below 0x20000000, KSEG0 or KSEG1, physical address below 8 MB.
    static constexpr bool isRamAddress(std::uint32_t address) noexcept {
        // Segments by the top three bits: 0 (KUSEG low), 4 (KSEG0) and 5 (KSEG1) map physical memory.
        return (address & 0x1F800000u) == 0 && ((0x31u >> (address >> 29)) & 1u) != 0;
    }

    // The host byte behind a guest address, or null when unmapped. Never consults the bus: I/O window
    // addresses yield the backing array. Valid for that one byte; use hostSpan for longer ranges.
    std::uint8_t* hostPointer(std::uint32_t address) noexcept;
    const std::uint8_t* hostPointer(std::uint32_t address) const noexcept;
    // length host bytes from a guest address, or an empty span unless the whole range lies in one contiguous
    // host region (one RAM mirror, the scratchpad or the I/O window).
    std::span<std::uint8_t> hostSpan(std::uint32_t address, std::uint32_t length) noexcept;
    std::span<const std::uint8_t> hostSpan(std::uint32_t address, std::uint32_t length) const noexcept;

    // Guest loads and stores; false means the access did not happen. RAM is served inline.
    bool readByte(std::uint32_t address, std::uint8_t& value) {
        if (isRamAddress(address)) {
            value = ramBegin_[address & kRamMask];
            return true;
        }
        std::uint32_t wide = 0;
        const bool ok = readSlow(address, 1, wide);
        value = static_cast<std::uint8_t>(wide);
        return ok;
    }
    bool readHalf(std::uint32_t address, std::uint16_t& value) {
        if ((address & 1u) != 0) {
            return false;
        }
        if (isRamAddress(address)) {
            std::memcpy(&value, ramBegin_ + (address & kRamMask), 2);
            return true;
        }
        std::uint32_t wide = 0;
        const bool ok = readSlow(address, 2, wide);
        value = static_cast<std::uint16_t>(wide);
        return ok;
    }
    bool readWord(std::uint32_t address, std::uint32_t& value) {
        if ((address & 3u) != 0) {
            return false;
        }
        if (isRamAddress(address)) {
            std::memcpy(&value, ramBegin_ + (address & kRamMask), 4);
            return true;
        }
        return readSlow(address, 4, value);
    }
    bool writeByte(std::uint32_t address, std::uint8_t value) {
        if (isRamAddress(address)) {
            ramBegin_[address & kRamMask] = value;
            return true;
        }
        return writeSlow(address, 1, value);
    }
    bool writeHalf(std::uint32_t address, std::uint16_t value) {
        if ((address & 1u) != 0) {
            return false;
        }
        if (isRamAddress(address)) {
            std::memcpy(ramBegin_ + (address & kRamMask), &value, 2);
            return true;
        }
        return writeSlow(address, 2, value);
    }
    bool writeWord(std::uint32_t address, std::uint32_t value) {
        if ((address & 3u) != 0) {
            return false;
        }
        if (isRamAddress(address)) {
            std::memcpy(ramBegin_ + (address & kRamMask), &value, 4);
            return true;
        }
        return writeSlow(address, 4, value);
    }

    // A write offered to the bus only (width 1, 2 or 4), never to RAM or the backing array.
    bool writeIoDirect(std::uint32_t address, std::uint8_t width, std::uint32_t value);

    // One step of the load-delay pipeline: the pending load lands, the issued load becomes pending, r0 = 0.
    void retireLoadDelay() noexcept {
        R3000Registers& r = registers_;
        // Only general registers take loads; a record from outside (a restored checkpoint) cannot reach
        // beyond them.
        if (r.pendingLoad.valid && r.pendingLoad.reg != 0 && r.pendingLoad.reg < 32) {
            r.words[r.pendingLoad.reg] = r.pendingLoad.value;
        }
        r.pendingLoad = r.issuedLoad;
        r.issuedLoad = R3000LoadDelay{};
        r.words[0] = 0;
    }
    // Retires both records now and leaves them clear.
    void flushLoadDelays() noexcept;

    // Sets up a call from the host into guest code at target: a0..a3 from the first four words, the rest on
    // the guest stack at SP + 16 onward, RA = kReturnSentinel. False, with nothing changed, when the stack
    // words cannot be stored.
    bool prepareCall(std::uint32_t target, std::span<const std::uint32_t> arguments);

    // Clears the memories, copies the text segment to its guest address and resets the registers to the
    // entry state. Throws InvalidData when the text does not fit; the memories stay cleared and the
    // registers as they were.
    void loadExecutable(const PsxExecutable& executable);
    // Zeroes the register file and both load-delay records, then PC = pc, next PC = pc + 4, gp, sp.
    void resetRegisters(std::uint32_t pc, std::uint32_t gp, std::uint32_t sp) noexcept;

    // True when the address reaches the I/O window (and the devices behind it) through a segment that maps
    // physical memory.
    static constexpr bool reachesIoWindow(std::uint32_t address) noexcept {
        return ((0x31u >> (address >> 29)) & 1u) != 0 && (address & 0x1FFFFFFFu) - kIoBase < kIoSize;
    }

    // An interrupt would be entered before the next instruction: one pending in Cause (bits 8..15), unmasked
    // by SR bits 8..15 and enabled by SR bit 0.
    bool interruptDue() const noexcept {
        const std::uint32_t* const w = registers_.words.data();
        return (w[R3000Registers::kSr] & w[R3000Registers::kCause] & kInterruptBits) != 0 &&
               (w[R3000Registers::kSr] & kSrInterruptEnable) != 0;
    }

    // One entry per word of KSEG0 RAM for run's stops (kRamSize / 4 bytes).
    static constexpr std::uint32_t kRunStopEntries = kRamSize / 4;

    // Takes up to limit steps, each with exactly the effects of step(), with PC, next PC and the load-delay
    // records kept in locals between them. Stops before a step at a PC that is not a word of KSEG0 RAM or
    // whose entry in stops (kRunStopEntries bytes; null for none) is non-zero, and after a step that entered
    // an interrupt, failed, or may have changed what the interrupt test reads (a COP0 instruction). An access
    // to the I/O window is always a run of its own: the run stops before it, so that the caller can bring the
    // machine up to that instruction's time, and after it. Between those points only the core runs, so the
    // interrupt test is made once, at the start.
    R3000RunResult run(std::uint32_t limit, const std::uint8_t* stops);

    // Executes the instruction at PC, or enters the interrupt handler when an enabled interrupt is pending.
    // Exceptions other than the interrupt are not delivered to the guest: they come back as the result's
    // state. Does not advance machine time.
    R3000StepResult step() {
        // Inline so that the caller's loop receives the result in registers; the work is in execute.
        const std::uint32_t* const w = registers_.words.data();
        const std::uint32_t pc = w[R3000Registers::kPc];
        Outcome outcome;
        if (interruptDue()) [[unlikely]] {
            outcome = enterInterrupt();
        } else if (pc - kKseg0 >= kRamSize || (pc & 3u) != 0) [[unlikely]] {
            // Other RAM mirrors and segments, the scratchpad, unmapped or misaligned: the memory map decides.
            outcome = fetchOutsideRam(pc);
        } else {
            std::uint32_t instruction;
            std::memcpy(&instruction, ramBegin_ + (pc - kKseg0), 4);
            outcome = execute(pc, instruction);
        }
        return {outcome.state, outcome.instructions, outcome.pc, outcome.instruction};
    }

private:
    // The block engine runs the core's own execute, interrupt entry and GTE for the cases it does not
    // decode, on the same register file and memories.
    friend class R3000BlockEngine;

    // The parts of a step. They return their result in registers (the public result is larger), so that each
    // rare case (a fetch or access outside RAM, a coprocessor, a fault) can be a separate function that
    // finishes the step as a tail call, and execute keeps the common path in registers.
    struct Outcome {
        R3000RunState state;
        std::uint32_t instructions;
        std::uint32_t pc;
        std::uint32_t instruction;
    };
    Outcome execute(std::uint32_t pc, std::uint32_t instruction);
    Outcome fetchOutsideRam(std::uint32_t pc);
    Outcome memoryOutsideRam(std::uint32_t pc, std::uint32_t instruction);
    Outcome coprocessor(std::uint32_t pc, std::uint32_t instruction);
    Outcome enterInterrupt() noexcept;
    Outcome completeStep(std::uint32_t pc, std::uint32_t instruction) noexcept;
    Outcome failStep(R3000RunState state, std::uint32_t pc, std::uint32_t instruction) noexcept;
    // Loads and stores through Memory (the RAM fast path or the whole memory map): Running or the failure.
    template <typename Memory>
    R3000RunState loadStore(Memory& memory, std::uint32_t instruction);
    // COP0 and COP2 instructions, LWC2 and SWC2: Running or the failure state.
    R3000RunState executeCop0(std::uint32_t instruction) noexcept;
    R3000RunState executeCop2(std::uint32_t instruction);
    R3000RunState executeGteTransfer(std::uint32_t instruction, std::uint32_t address);

    // A general-register write: the result of this instruction wins over a load landing into the same
    // register at the end of this step.
    void writeRegister(std::uint32_t index, std::uint32_t value) noexcept {
        registers_.words[index] = value;
        if (registers_.pendingLoad.reg == index) {
            registers_.pendingLoad.valid = false;
        }
    }
    // A delayed load: the value reaches the register at the end of the next step. A pending load into the
    // same register is cancelled; a load into r0 issues nothing.
    void issueLoad(std::uint32_t index, std::uint32_t value) noexcept {
        if (index == 0) {
            return;
        }
        if (registers_.pendingLoad.reg == index) {
            registers_.pendingLoad.valid = false;
        }
        registers_.issuedLoad = R3000LoadDelay{static_cast<std::uint8_t>(index), value, true};
    }

    // From the address to the end of its contiguous host region; empty when unmapped.
    std::span<std::uint8_t> hostRegion(std::uint32_t address) noexcept;
    bool readSlow(std::uint32_t address, std::uint8_t width, std::uint32_t& value);
    bool writeSlow(std::uint32_t address, std::uint8_t width, std::uint32_t value);

    std::uint8_t* ramBegin_;
    std::uint8_t* ramEnd_;
    std::array<std::uint8_t, kScratchpadSize> scratchpad_{};
    std::array<std::uint8_t, kIoSize> ioBacking_{};
    R3000Registers registers_;
    R3000MmioBus* bus_ = nullptr;
};

} // namespace cx::psx
