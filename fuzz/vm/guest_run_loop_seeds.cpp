// Guest code in the run-loop target's layout (eight header bytes: flags, binding count, budget, stop offset;
// eight bytes per binding: code offset, behaviour, value; then the code at 0x80010000), written with the
// instruction encoders the VM tests use: calls to routines whose host calls answer, run the original, fail,
// rebind or unbind themselves, bind elsewhere, resume elsewhere or throw; a loop that runs out of budget and
// then runs on to a stop address; the core's faults; and root-counter interrupts with hardware timing.
#include "seeds.h"
#include "support/machine/mips_code.h"

#include <span>
#include <string>

namespace {

namespace m = cx::test::mips;

enum Flag : std::uint8_t { Timing = 1, WithStop = 2, Profiling = 4 };
enum Behaviour : std::uint8_t { Answer, RunOriginal, Fail, Rebind, Unbind, BindElsewhere, Resume, Throw };

constexpr std::uint32_t kCode = 0x80010000;

struct Program {
    std::uint8_t flags = 0;
    std::uint16_t budget = 0xFFF;
    std::uint16_t stop = 0;
    std::vector<std::uint8_t> bindings;
    std::vector<std::uint32_t> code = std::vector<std::uint32_t>(0x180, m::nop);

    Program& bind(std::uint32_t offset, std::uint8_t behaviour, std::uint32_t value = 0) {
        cx::fuzz::appendLe(bindings, offset, 2);
        bindings.insert(bindings.end(), {behaviour, 0});
        cx::fuzz::appendLe(bindings, value, 4);
        return *this;
    }
    Program& place(std::uint32_t offset, std::span<const std::uint32_t> words) {
        std::copy(words.begin(), words.end(), code.begin() + offset / 4);
        return *this;
    }
    Program& place(std::uint32_t offset, std::initializer_list<std::uint32_t> words) {
        std::copy(words.begin(), words.end(), code.begin() + offset / 4);
        return *this;
    }
    // A routine at offset that returns n.
    Program& routine(std::uint32_t offset, std::int32_t n) {
        return place(offset, {m::addiu(m::v0, m::zero, n), m::jr(m::ra), m::nop});
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out{flags, static_cast<std::uint8_t>(bindings.size() / 8)};
        cx::fuzz::appendLe(out, budget, 2);
        cx::fuzz::appendLe(out, stop, 2);
        out.insert(out.end(), {0, 0});
        out.insert(out.end(), bindings.begin(), bindings.end());
        for (const std::uint32_t word : code) {
            cx::fuzz::appendLe(out, word, 4);
        }
        return out;
    }
};

constexpr std::uint32_t mtc0(m::Reg rt, std::uint32_t rd) {
    return 0x40800000u | rt << 16 | rd << 11;
}
constexpr std::uint32_t add(m::Reg rd, m::Reg rs, m::Reg rt) {
    return m::special(0x20, rs, rt, rd);
}
constexpr std::uint32_t kSyscall = 0x0000000C;

// Calls the routines at 0x100, 0x200, ... 0x100 * count in turn, then returns to the host.
Program caller(std::uint32_t count) {
    Program p;
    p.place(0, {m::move(m::s0, m::ra)});
    for (std::uint32_t i = 1; i <= count; ++i) {
        p.place(4 + 8 * (i - 1), {m::jal(kCode + 0x100 * i), m::nop});
    }
    p.place(4 + 8 * count, {m::move(m::ra, m::s0), m::jr(m::ra), m::nop});
    for (std::uint32_t i = 1; i <= 5; ++i) {
        p.routine(0x100 * i, static_cast<std::int32_t>(i));
    }
    return p;
}

} // namespace

CX_FUZZ_SEEDS(guest_run_loop_fuzz) {
    // Each behaviour once, in calls from one routine, with and without timing and profiling.
    for (const int flags : {0, Timing | 0, Profiling | 0, Timing | Profiling}) {
        Program p = caller(5);
        p.flags = static_cast<std::uint8_t>(flags);
        p.bind(0x100, Answer, 77).bind(0x200, RunOriginal).bind(0x300, Rebind).bind(0x400, Unbind, 1);
        p.bind(0x500, BindElsewhere, 0x300);
        seeds.add("behaviours-" + std::to_string(flags), p.bytes());
    }
    {
        Program p = caller(2);
        p.bind(0x100, Resume, kCode + 0x14).bind(0x200, Unbind, 0);
        seeds.add("resume-elsewhere", p.bytes());
    }
    for (const std::uint8_t ending : {Fail, Throw}) {
        Program p = caller(2);
        p.bind(0x100, Answer, 1).bind(0x200, ending);
        seeds.add(ending == Fail ? "host-call-fails" : "host-call-throws", p.bytes());
    }
    {
        // A bound address in the uncached segment, and one that is not word-aligned.
        Program p = caller(1);
        p.bind(0x100, Answer, 3);
        p.bindings[2] |= 0x80;
        p.bind(0x102, Answer, 4);
        seeds.add("uncached-and-misaligned", p.bytes());
    }
    for (const int flags : {WithStop | 0, WithStop | Timing | Profiling}) {
        // Fifty rounds of a loop use up the budget; the run on from there stops at the bound routine.
        Program p;
        p.flags = static_cast<std::uint8_t>(flags);
        p.budget = 90;
        p.stop = 0x100;
        p.place(0, {m::addiu(m::t0, m::zero, 50), m::addiu(m::t0, m::t0, -1), m::bne(m::t0, m::zero, -2),
                    m::nop, m::jal(kCode + 0x100), m::nop, m::jr(m::ra), m::nop});
        p.bind(0x100, Answer, 9);
        seeds.add("budget-then-stop-" + std::to_string(flags), p.bytes());
    }
    {
        // The core's faults, one per seed.
        const std::pair<const char*, std::vector<std::uint32_t>> faults[] = {
            {"misaligned-load", {m::lw(m::t0, 1, m::zero)}},
            {"unmapped-store", {m::lui(m::t0, 0x6000), m::sw(m::t0, 0, m::t0)}},
            {"overflow", {m::lui(m::t0, 0x7FFF), add(m::t0, m::t0, m::t0)}},
            {"syscall", {kSyscall}},
            {"breakpoint", {m::breakpoint()}},
            {"unsupported", {0xFC000000}},
            {"jump-to-zero", {m::jr(m::zero), m::nop}},
        };
        for (const auto& [name, words] : faults) {
            Program p;
            p.place(0, words);
            seeds.add(std::string("fault-") + name, p.bytes());
        }
    }
    {
        // Root counter 0 raises its interrupt at a target of 40 cycles while the guest calls a bound routine
        // in a loop with interrupts enabled; the exception vector's RAM is blank.
        Program p;
        p.flags = Timing | Profiling;
        p.place(0, {m::lui(m::t0, 0x1F80), m::ori(m::t1, m::zero, 40), m::sw(m::t1, 0x1108, m::t0),
                    m::ori(m::t1, m::zero, 0x0058), m::sw(m::t1, 0x1104, m::t0), m::ori(m::t1, m::zero, 0x10),
                    m::sw(m::t1, 0x1074, m::t0), m::ori(m::t2, m::zero, 0x0401), mtc0(m::t2, 12),
                    m::jal(kCode + 0x100), m::nop, m::beq(m::zero, m::zero, -3), m::nop});
        p.routine(0x100, 1);
        p.bind(0x100, Answer, 5);
        seeds.add("counter-interrupts", p.bytes());
    }
}
