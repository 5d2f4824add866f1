/*
 * Feeds made-up fault data to the functions behind the crash report and compares what comes back,
 * so nothing here raises a real signal. The tests follow the path of a fault: a signal with its
 * code and context becomes a CrashFault, and the CrashFault becomes the message text. Tables of
 * cases drive the mapping tests, and a failure prints the case it came from. The tests share no
 * state. The one that reads registers is built for x86-64 alone, because it fills in that
 * processor's context.
 */
#include "platform/hal/hal_crash_report.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <ucontext.h>

namespace {

using cx::platform::detail::CrashFault;
using cx::platform::detail::describeFault;
using cx::platform::detail::ExceptionCode;
using cx::platform::detail::exceptionCodeOfSignal;
using cx::platform::detail::exceptionName;
using cx::platform::detail::FaultAccess;
using cx::platform::detail::formatCrashMessage;

// The tables hold plain 32-bit numbers rather than enumerators, because a fault's code can also be
// a bare signal number.
constexpr std::uint32_t raw(ExceptionCode code) {
    return static_cast<std::uint32_t>(code);
}

TEST(HalCrashReport, ExceptionNamesAreLookedUpByExactCode) {
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    // The last four rows must find no name: zero, a neighbour of the access violation code, the
    // number 11 that SIGSEGV has as a signal, and 0xC0010005. The last one shares its low 16 bits
    // with ACCESS VIOLATION, so a lookup that masked the upper bits would fail here.
    const Case cases[] = {
        {0xC0000005, "ACCESS VIOLATION"},
        {0xC000008C, "ARRAY BOUNDS EXCEEDED"},
        {0x80000003, "BREAKPOINT"},
        {0x80000002, "DATATYPE MISALIGNMENT"},
        {0xC000008D, "FLT DENORMAL OPERAND"},
        {0xC000008E, "FLT DIVIDE BY ZERO"},
        {0xC000008F, "FLT INEXACT RESULT"},
        {0xC0000090, "FLT INVALID OPERATION"},
        {0xC0000091, "FLT OVERFLOW"},
        {0xC0000092, "FLT STACK CHECK"},
        {0xC0000093, "FLT UNDERFLOW"},
        {0xC000001D, "ILLEGAL INSTRUCTION"},
        {0xC0000006, "IN PAGE ERROR"},
        {0xC0000094, "INT DIVIDE BY ZERO"},
        {0xC0000095, "INT OVERFLOW"},
        {0xC0000026, "INVALID DISPOSITION"},
        {0xC0000025, "NONCONTINUABLE EXCEPTION"},
        {0xC0000096, "PRIV INSTRUCTION"},
        {0x80000004, "SINGLE STEP"},
        {0xC00000FD, "STACK OVERFLOW"},
        {0x00000000, "Unknown exception"},
        {0xC0000004, "Unknown exception"},
        {0x0000000B, "Unknown exception"},
        {0xC0000005 | 0x10000, "Unknown exception"},
    };
    for (const Case& c : cases) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char* would compare
        // pointers.
        EXPECT_STREQ(exceptionName(c.code), c.name) << std::hex << c.code;
    }
}

TEST(HalCrashReport, FaultSignalsMapOntoTheCodeOfTheSameFault) {
    struct Case {
        int signal;
        int signalCode;
        // Given as an input here. How describeFault reaches a stack overflow from the addresses is
        // tested further down.
        bool stackGuard;
        std::uint32_t code;
    };
    // The guard flag turns a SIGSEGV with SEGV_MAPERR or SEGV_ACCERR into a stack overflow, but it
    // does not override SI_TKILL, which still yields 11. A code that the signal does not know,
    // such as 99 for SIGFPE, falls back to the signal number, here 8. SI_KERNEL counts as a fault
    // for SIGSEGV and SIGTRAP, while SIGABRT has no exception code and keeps its own number.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, raw(ExceptionCode::AccessViolation)},
        {SIGSEGV, SEGV_ACCERR, false, raw(ExceptionCode::AccessViolation)},
        {SIGSEGV, SI_KERNEL, false, raw(ExceptionCode::AccessViolation)},
        {SIGSEGV, SEGV_MAPERR, true, raw(ExceptionCode::StackOverflow)},
        {SIGSEGV, SEGV_ACCERR, true, raw(ExceptionCode::StackOverflow)},
        {SIGSEGV, SEGV_BNDERR, false, raw(ExceptionCode::ArrayBoundsExceeded)},
        {SIGBUS, BUS_ADRALN, false, raw(ExceptionCode::DatatypeMisalignment)},
        {SIGBUS, BUS_ADRERR, false, raw(ExceptionCode::InPageError)},
        {SIGBUS, BUS_OBJERR, false, raw(ExceptionCode::InPageError)},
        {SIGFPE, FPE_INTDIV, false, raw(ExceptionCode::IntDivideByZero)},
        {SIGFPE, FPE_INTOVF, false, raw(ExceptionCode::IntOverflow)},
        {SIGFPE, FPE_FLTDIV, false, raw(ExceptionCode::FltDivideByZero)},
        {SIGFPE, FPE_FLTOVF, false, raw(ExceptionCode::FltOverflow)},
        {SIGFPE, FPE_FLTUND, false, raw(ExceptionCode::FltUnderflow)},
        {SIGFPE, FPE_FLTRES, false, raw(ExceptionCode::FltInexactResult)},
        {SIGFPE, FPE_FLTINV, false, raw(ExceptionCode::FltInvalidOperation)},
        {SIGFPE, FPE_FLTSUB, false, raw(ExceptionCode::ArrayBoundsExceeded)},
        {SIGFPE, 99, false, static_cast<std::uint32_t>(SIGFPE)},
        {SIGILL, ILL_ILLOPC, false, raw(ExceptionCode::IllegalInstruction)},
        {SIGILL, ILL_ILLOPN, false, raw(ExceptionCode::IllegalInstruction)},
        {SIGILL, ILL_COPROC, false, raw(ExceptionCode::IllegalInstruction)},
        {SIGILL, ILL_PRVOPC, false, raw(ExceptionCode::PrivInstruction)},
        {SIGILL, ILL_PRVREG, false, raw(ExceptionCode::PrivInstruction)},
        {SIGTRAP, TRAP_BRKPT, false, raw(ExceptionCode::Breakpoint)},
        {SIGTRAP, SI_KERNEL, false, raw(ExceptionCode::Breakpoint)},
        {SIGTRAP, TRAP_TRACE, false, raw(ExceptionCode::SingleStep)},
        {SIGTRAP, TRAP_BRANCH, false, raw(ExceptionCode::SingleStep)},
        // Sent by a process, not raised by a fault: the signal number stands in.
        {SIGSEGV, SI_USER, false, static_cast<std::uint32_t>(SIGSEGV)},
        {SIGSEGV, SI_TKILL, true, static_cast<std::uint32_t>(SIGSEGV)},
        {SIGILL, SI_QUEUE, false, static_cast<std::uint32_t>(SIGILL)},
        {SIGTRAP, SI_USER, false, static_cast<std::uint32_t>(SIGTRAP)},
        {SIGABRT, SI_KERNEL, false, static_cast<std::uint32_t>(SIGABRT)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exceptionCodeOfSignal(c.signal, c.signalCode, c.stackGuard), c.code)
            << "signal " << c.signal << " code " << c.signalCode << " guard " << c.stackGuard;
    }
}

#if defined(__x86_64__)
TEST(HalCrashReport, TheFaultContextTellsTheInstructionTheAccessAndAStackOverflow) {
    // Stands in for the stack pointer. It is only compared with data addresses and never
    // dereferenced, so it need not be mapped.
    constexpr std::uintptr_t kStack = 0x7ffd'1234'0000;
    struct Case {
        const char* what;
        int signal;
        int signalCode;
        std::uintptr_t dataAddress;
        long long trap;
        long long error;
        std::uint32_t code;
        FaultAccess access;
    };
    // For page faults (trap 14) the access comes from bit 1 of the error value: 4 has it clear and
    // is a read, 6 and 7 have it set and are writes. The guard reaches 64 KiB below the stack
    // pointer, inclusive: 0x7ffd12330000 is still a stack overflow, 0x7ffd1232ffff is an ordinary
    // access violation. An address 0x100 above the pointer counts as well. A sent signal ignores
    // address and registers, and a bus error reports no access although its trap is 14.
    const Case cases[] = {
        {"read of null", SIGSEGV, SEGV_MAPERR, 0, 14, 4, raw(ExceptionCode::AccessViolation),
         FaultAccess::Read},
        {"write to null", SIGSEGV, SEGV_MAPERR, 0, 14, 6, raw(ExceptionCode::AccessViolation),
         FaultAccess::Write},
        {"write to read-only", SIGSEGV, SEGV_ACCERR, 0x5000, 14, 7, raw(ExceptionCode::AccessViolation),
         FaultAccess::Write},
        {"non-canonical", SIGSEGV, SI_KERNEL, 0, 13, 0, raw(ExceptionCode::AccessViolation),
         FaultAccess::Unknown},
        {"push below the stack", SIGSEGV, SEGV_MAPERR, kStack - 8, 14, 6, raw(ExceptionCode::StackOverflow),
         FaultAccess::Unknown},
        {"frame store above the stack pointer", SIGSEGV, SEGV_ACCERR, kStack + 0x100, 14, 6,
         raw(ExceptionCode::StackOverflow), FaultAccess::Unknown},
        {"at the guard's reach", SIGSEGV, SEGV_MAPERR, kStack - 64 * 1024, 14, 6,
         raw(ExceptionCode::StackOverflow), FaultAccess::Unknown},
        {"past the guard's reach", SIGSEGV, SEGV_MAPERR, kStack - 64 * 1024 - 1, 14, 4,
         raw(ExceptionCode::AccessViolation), FaultAccess::Read},
        {"sent near the stack", SIGSEGV, SI_USER, kStack - 8, 14, 6, static_cast<std::uint32_t>(SIGSEGV),
         FaultAccess::Unknown},
        {"bus error", SIGBUS, BUS_ADRERR, 0x5000, 14, 4, raw(ExceptionCode::InPageError),
         FaultAccess::Unknown},
        {"divide", SIGFPE, FPE_INTDIV, 0x401000, 0, 0, raw(ExceptionCode::IntDivideByZero),
         FaultAccess::Unknown},
    };
    for (const Case& c : cases) {
        // Fresh zeroed structures for each case, so that no field carries over from the previous
        // one.
        siginfo_t info{};
        info.si_signo = c.signal;
        info.si_code = c.signalCode;
        info.si_addr = reinterpret_cast<void*>(c.dataAddress);
        ucontext_t context{};
        // Apart from the divide case, no row uses this value as its data address, so mixing up the
        // two addresses would show.
        context.uc_mcontext.gregs[REG_RIP] = 0x401000;
        context.uc_mcontext.gregs[REG_RSP] = static_cast<long long>(kStack);
        context.uc_mcontext.gregs[REG_TRAPNO] = c.trap;
        context.uc_mcontext.gregs[REG_ERR] = c.error;

        const CrashFault fault = describeFault(c.signal, info, &context);
        EXPECT_EQ(fault.code, c.code) << c.what;
        EXPECT_EQ(fault.address, 0x401000u) << c.what;
        EXPECT_EQ(fault.access, c.access) << c.what;
        // The data address is filled in only along with a known access. The push at kStack - 8
        // therefore reports 0, just as a read of null does, and only the access field tells the
        // two apart.
        EXPECT_EQ(fault.dataAddress, c.access == FaultAccess::Unknown ? 0 : c.dataAddress) << c.what;
    }
}
#endif

// For SIGILL, si_addr is the faulting instruction itself; for SIGSEGV it is the data that was
// touched. Without registers the latter leaves the instruction unknown, which is reported as 0.
TEST(HalCrashReport, WithoutAContextTheInstructionIsKnownOnlyFromSignalsThatAreNotMemoryFaults) {
    siginfo_t info{};
    info.si_addr = reinterpret_cast<void*>(0x1234);
    info.si_code = ILL_ILLOPN;
    EXPECT_EQ(describeFault(SIGILL, info, nullptr).address, 0x1234u);
    info.si_code = SEGV_MAPERR;
    // si_addr still holds 0x1234 here, so an address of 0 shows that it was not taken for the
    // instruction. si_signo is 0 in both calls, which means the signal comes from the first
    // argument.
    const CrashFault segmentation = describeFault(SIGSEGV, info, nullptr);
    EXPECT_EQ(segmentation.address, 0u);
    EXPECT_EQ(segmentation.code, raw(ExceptionCode::AccessViolation));
    EXPECT_EQ(segmentation.access, FaultAccess::Unknown);
}

// Formats into a buffer of the handler's size and checks on the way that the returned length is
// the text's length without its terminator.
std::string message(const CrashFault& fault, const char* applicationName) {
    std::array<char, 2048> out{};
    const std::size_t length = formatCrashMessage(out, fault, applicationName);
    EXPECT_EQ(length, std::string(out.data()).size());
    return std::string(out.data(), length);
}

TEST(HalCrashReport, TheMessageHasTheWriteTheReadOrTheShortForm) {
    // Twelve digits long, so the expected text also shows the padding to 16 digits.
    const std::uintptr_t at = 0x55d0'1234'abcd;
    EXPECT_EQ(message({raw(ExceptionCode::AccessViolation), at, FaultAccess::Write, 0x10}, "corvane"),
              "ACCESS VIOLATION (0xc0000005)\nAddress: 0x000055d01234abcd\n\n\n"
              "The thread attempted to write to an inaccessible address 0x0000000000000010\n"
              "Minidump 'corvane.dmp' will be saved.");
    EXPECT_EQ(
        message({raw(ExceptionCode::AccessViolation), at, FaultAccess::Read, 0xffff'ffff'ffff'fff0}, "c"),
        "ACCESS VIOLATION (0xc0000005)\nAddress: 0x000055d01234abcd\n\n\n"
        "The thread attempted to read the inaccessible data at 0xfffffffffffffff0\n"
        "Minidump 'c.dmp' will be saved.");
    EXPECT_EQ(message({raw(ExceptionCode::AccessViolation), at, FaultAccess::Unknown, 0}, "corvane"),
              "ACCESS VIOLATION (0xc0000005)\nAddress: 0x000055d01234abcd\n\n\n"
              "Minidump 'corvane.dmp' will be saved.");
    // An empty application name still produces the line about the dump, with a bare '.dmp'.
    EXPECT_EQ(message({raw(ExceptionCode::StackOverflow), 0, FaultAccess::Unknown, 0}, ""),
              "STACK OVERFLOW (0xc00000fd)\nAddress: 0x0000000000000000\n\n\nMinidump '.dmp' will be saved.");
    // A null name reads like an empty one. The code is printed without padding, 11 as 0xb, unlike
    // the addresses.
    EXPECT_EQ(message({11, 0x10, FaultAccess::Unknown, 0}, nullptr),
              "Unknown exception (0xb)\nAddress: 0x0000000000000010\n\n\nMinidump '.dmp' will be saved.");
}

TEST(HalCrashReport, TheMessageIsCutToItsBuffer) {
    const CrashFault fault{raw(ExceptionCode::Breakpoint), 0, FaultAccess::Unknown, 0};
    // Exactly the ten characters of "BREAKPOINT" and a terminator.
    std::array<char, 11> small{};
    // Overwrites the zeros of the initialisation, so the terminator found below can only come from
    // the formatter.
    small.fill('#');
    EXPECT_EQ(formatCrashMessage(small, fault, "app"), 10u);
    EXPECT_EQ(std::string(small.data()), "BREAKPOINT");
    // With no room even for a terminator, nothing may be written and the length is 0.
    EXPECT_EQ(formatCrashMessage(std::span<char>(), fault, "app"), 0u);
    // The longest application name fits in the handler's 2,048 characters with room to spare.
    const std::string name(123, 'n');
    // The write form is the longest of the three; with this name the message has 289 characters.
    const std::string full =
        message({raw(ExceptionCode::AccessViolation), 1, FaultAccess::Write, 2}, name.c_str());
    // This sentence ends the message, so finding it whole shows that nothing was cut.
    EXPECT_NE(full.find("Minidump '" + name + ".dmp' will be saved."), std::string::npos);
}

} // namespace
