/*
 * Turns the arguments of a signal handler into a fault record and then into the text of the crash
 * report. describeFault reads the machine context, decides whether the fault hit the stack guard,
 * and passes that to exceptionCodeOfSignal, which picks the code. formatCrashMessage then looks up
 * the name of that code and writes the text into the caller's buffer. The functions share no
 * mutable state, only the constant name table, so the two steps are tied just by the CrashFault
 * passed between them.
 */
#include "platform/hal/hal_crash_report.h"

#include "platform/hal/hal_signal_safe.h"

#include <array>
#include <string_view>
#include <ucontext.h>

namespace cx::platform::detail {

namespace {

struct NamedCode {
    ExceptionCode code;
    const char* name;
};

// Searched from front to back by exceptionName. Keep the array size equal to the number of rows: a
// missing row would leave an entry with code 0 and a null name, which a lookup of 0 would return.
constexpr std::array<NamedCode, 20> kExceptionNames = {{
    {ExceptionCode::AccessViolation, "ACCESS VIOLATION"},
    {ExceptionCode::ArrayBoundsExceeded, "ARRAY BOUNDS EXCEEDED"},
    {ExceptionCode::Breakpoint, "BREAKPOINT"},
    {ExceptionCode::DatatypeMisalignment, "DATATYPE MISALIGNMENT"},
    {ExceptionCode::FltDenormalOperand, "FLT DENORMAL OPERAND"},
    {ExceptionCode::FltDivideByZero, "FLT DIVIDE BY ZERO"},
    {ExceptionCode::FltInexactResult, "FLT INEXACT RESULT"},
    {ExceptionCode::FltInvalidOperation, "FLT INVALID OPERATION"},
    {ExceptionCode::FltOverflow, "FLT OVERFLOW"},
    {ExceptionCode::FltStackCheck, "FLT STACK CHECK"},
    {ExceptionCode::FltUnderflow, "FLT UNDERFLOW"},
    {ExceptionCode::IllegalInstruction, "ILLEGAL INSTRUCTION"},
    {ExceptionCode::InPageError, "IN PAGE ERROR"},
    {ExceptionCode::IntDivideByZero, "INT DIVIDE BY ZERO"},
    {ExceptionCode::IntOverflow, "INT OVERFLOW"},
    {ExceptionCode::InvalidDisposition, "INVALID DISPOSITION"},
    {ExceptionCode::NoncontinuableException, "NONCONTINUABLE EXCEPTION"},
    {ExceptionCode::PrivInstruction, "PRIV INSTRUCTION"},
    {ExceptionCode::SingleStep, "SINGLE STEP"},
    {ExceptionCode::StackOverflow, "STACK OVERFLOW"},
}};

// Codes travel as plain integers because the same field can also hold a bare signal number, which
// is not an ExceptionCode.
constexpr std::uint32_t raw(ExceptionCode code) {
    return static_cast<std::uint32_t>(code);
}

// The stack guard verdict comes before the signal code, since the kernel reports such a fault like
// any other bad access.
std::uint32_t segmentationCode(int signalCode, bool stackGuard) {
    if (stackGuard) {
        return raw(ExceptionCode::StackOverflow);
    }
    return signalCode == SEGV_BNDERR ? raw(ExceptionCode::ArrayBoundsExceeded)
                                     : raw(ExceptionCode::AccessViolation);
}

std::uint32_t floatingPointCode(int signalCode, int signalNumber) {
    switch (signalCode) {
    case FPE_INTDIV:
        return raw(ExceptionCode::IntDivideByZero);
    case FPE_INTOVF:
        return raw(ExceptionCode::IntOverflow);
    case FPE_FLTDIV:
        return raw(ExceptionCode::FltDivideByZero);
    case FPE_FLTOVF:
        return raw(ExceptionCode::FltOverflow);
    case FPE_FLTUND:
        return raw(ExceptionCode::FltUnderflow);
    case FPE_FLTRES:
        return raw(ExceptionCode::FltInexactResult);
    case FPE_FLTINV:
        return raw(ExceptionCode::FltInvalidOperation);
    case FPE_FLTSUB:
        return raw(ExceptionCode::ArrayBoundsExceeded);
    // An unlisted reason keeps the signal number, which has no row in the name table and so reads
    // "Unknown exception".
    default:
        return static_cast<std::uint32_t>(signalNumber);
    }
}


} // namespace

const char* exceptionName(std::uint32_t code) {
    for (const NamedCode& entry : kExceptionNames) {
        if (raw(entry.code) == code) {
            return entry.name;
        }
    }
    return "Unknown exception";
}

std::uint32_t exceptionCodeOfSignal(int signalNumber, int signalCode, bool stackGuard) {
    // This test must come before the switch: a SIGSEGV sent with kill has si_code 0 and would
    // otherwise be reported as an access violation.
    if (signalCode <= 0) {
        return static_cast<std::uint32_t>(signalNumber);
    }
    switch (signalNumber) {
    case SIGSEGV:
        return segmentationCode(signalCode, stackGuard);
    case SIGBUS:
        return signalCode == BUS_ADRALN ? raw(ExceptionCode::DatatypeMisalignment)
                                        : raw(ExceptionCode::InPageError);
    case SIGFPE:
        return floatingPointCode(signalCode, signalNumber);
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? raw(ExceptionCode::PrivInstruction)
                                                                    : raw(ExceptionCode::IllegalInstruction);
    // A breakpoint instruction on x86 arrives with SI_KERNEL, not TRAP_BRKPT, so everything but
    // the two stepping codes counts as a breakpoint.
    case SIGTRAP:
        return signalCode == TRAP_TRACE || signalCode == TRAP_BRANCH ? raw(ExceptionCode::SingleStep)
                                                                     : raw(ExceptionCode::Breakpoint);
    default:
        return static_cast<std::uint32_t>(signalNumber);
    }
}

CrashFault describeFault(int signalNumber, const siginfo_t& info, const void* context) {
    const auto dataAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
    const bool memoryFault = signalNumber == SIGSEGV || signalNumber == SIGBUS;
    // Without a context: si_addr is the faulting instruction for every signal but the two memory faults.
    std::uintptr_t address = memoryFault ? 0 : dataAddress;
    // These stay false without an x86-64 context; a stack overflow is then reported as an access
    // violation with unknown access.
    bool pageFault = false;
    bool write = false;
    bool stackGuard = false;
#if defined(__x86_64__)
    const mcontext_t* machineContext =
        context != nullptr ? &static_cast<const ucontext_t*>(context)->uc_mcontext : nullptr;
    if (machineContext != nullptr) {
        address = static_cast<std::uintptr_t>(machineContext->gregs[REG_RIP]);
    }
    // Only a fault the kernel raised has a meaningful trap number and error code in the context.
    if (machineContext != nullptr && info.si_code > 0) {
        const mcontext_t& machine = *machineContext;
        pageFault = machine.gregs[REG_TRAPNO] == 14; // #PF; a non-canonical address raises #GP (13) instead
        write = (machine.gregs[REG_ERR] & 2) != 0;   // bit 1 of the page-fault error code: the access wrote
        const auto stackPointer = static_cast<std::uintptr_t>(machine.gregs[REG_RSP]);
        // The addresses are unsigned, so the smaller is taken from the larger to avoid wrapping. A
        // push with the stack pointer at 0x7000 faults at 0x6FF8, distance 8; a new frame may
        // already have moved the pointer below the address it touches.
        const std::uintptr_t distance =
            dataAddress > stackPointer ? dataAddress - stackPointer : stackPointer - dataAddress;
        // Without a page fault, si_addr is not the address accessed, so its distance would mean
        // nothing.
        stackGuard = signalNumber == SIGSEGV && pageFault && distance <= kStackGuardReach;
    }
#else
    (void)context;
#endif
    CrashFault fault;
    fault.code = exceptionCodeOfSignal(signalNumber, info.si_code, stackGuard);
    fault.address = address;
    // Writing through a null pointer gives trap 14 and error code 6; 6 & 2 is set, so access is
    // Write and dataAddress 0. Stack overflows and bus errors have other codes and keep the short
    // form.
    if (fault.code == raw(ExceptionCode::AccessViolation) && pageFault) {
        fault.access = write ? FaultAccess::Write : FaultAccess::Read;
        fault.dataAddress = dataAddress;
    }
    return fault;
}

std::size_t formatCrashMessage(std::span<char> out, const CrashFault& fault, const char* applicationName) {
    SignalSafeText writer(out);
    writer.text(exceptionName(fault.code));
    writer.text(" (0x");
    writer.hex(fault.code, 1);
    writer.text(")\nAddress: ");
    writer.pointer(fault.address);
    writer.text("\n\n\n");
    if (fault.access == FaultAccess::Write) {
        writer.text("The thread attempted to write to an inaccessible address ");
        writer.pointer(fault.dataAddress);
        writer.text("\n");
    } else if (fault.access == FaultAccess::Read) {
        writer.text("The thread attempted to read the inaccessible data at ");
        writer.pointer(fault.dataAddress);
        writer.text("\n");
    }
    // The future tense fits the order in the handler, which formats this text first and creates
    // the dump file last.
    writer.text("Minidump '");
    writer.text(applicationName != nullptr ? applicationName : "");
    writer.text(".dmp' will be saved.");
    return writer.finish();
}

} // namespace cx::platform::detail
