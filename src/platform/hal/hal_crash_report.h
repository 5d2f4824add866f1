#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>

// What the crash handler tells about a fault. Everything here is async-signal-safe: no allocation, no lock,
// no stdio, so the signal handler can use it on its alternate stack.

namespace cx::platform::detail {

// Exception codes of the report. A fault signal is mapped onto the code of the same kind of fault, so that
// reports read the same on every system the program runs on.
enum class ExceptionCode : std::uint32_t {
    AccessViolation = 0xC0000005,
    ArrayBoundsExceeded = 0xC000008C,
    Breakpoint = 0x80000003,
    DatatypeMisalignment = 0x80000002,
    FltDenormalOperand = 0xC000008D,
    FltDivideByZero = 0xC000008E,
    FltInexactResult = 0xC000008F,
    FltInvalidOperation = 0xC0000090,
    FltOverflow = 0xC0000091,
    FltStackCheck = 0xC0000092,
    FltUnderflow = 0xC0000093,
    IllegalInstruction = 0xC000001D,
    InPageError = 0xC0000006,
    IntDivideByZero = 0xC0000094,
    IntOverflow = 0xC0000095,
    InvalidDisposition = 0xC0000026,
    NoncontinuableException = 0xC0000025,
    PrivInstruction = 0xC0000096,
    SingleStep = 0x80000004,
    StackOverflow = 0xC00000FD,
};

// The report's name of a code: "ACCESS VIOLATION", ..., or "Unknown exception" for a code outside the table.
const char* exceptionName(std::uint32_t code);

// The code of a fault signal and its si_code. stackGuard says that a segmentation fault hit the guard below
// a thread's stack. A signal that no fault raised (si_code <= 0: sent with kill, raise or sigqueue) has no
// exception code; its signal number stands in, which names it "Unknown exception".
std::uint32_t exceptionCodeOfSignal(int signalNumber, int signalCode, bool stackGuard);

// How an access violation touched memory, as far as the fault context tells it.
enum class FaultAccess : std::uint8_t {
    Unknown, // not a page fault (a non-canonical address), or the context does not tell
    Read,
    Write,
};

struct CrashFault {
    std::uint32_t code = 0;
    std::uintptr_t address = 0; // the instruction that faulted
    FaultAccess access = FaultAccess::Unknown;
    std::uintptr_t dataAddress = 0; // the inaccessible address, when access is known
};

// A segmentation fault this close to the stack pointer hit the stack guard: a push, a call or a new frame
// ran off the end of the stack.
inline constexpr std::uintptr_t kStackGuardReach = 64 * 1024;

// Reads the fault out of the handler's arguments; context is the ucontext_t the kernel passed, or nullptr.
CrashFault describeFault(int signalNumber, const siginfo_t& info, const void* context);

// The report text, cut to fit: at most out.size() - 1 characters and a terminator. Returns its length.
// Access violations with a known access name it and the inaccessible address; every other fault has the
// short form. Addresses are written as 0x and 16 hexadecimal digits.
std::size_t formatCrashMessage(std::span<char> out, const CrashFault& fault, const char* applicationName);

} // namespace cx::platform::detail
