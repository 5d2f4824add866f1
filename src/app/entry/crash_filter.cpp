#include "app/entry/crash_filter.h"

#include "platform/hal/hal_crash_report.h"
#include "platform/hal/hal_signal_safe.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string_view>
#include <ucontext.h>
#include <unistd.h>

namespace cx::platform {

namespace {

constexpr std::array<int, 5> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// The handler runs here, so that a thread whose own stack is used up can still report. Large enough for the
// line buffer and the unwinder that backtrace() runs.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) char gAlternateStack[kAlternateStackSize];

constexpr int kBacktraceDepth = 64;
constexpr std::size_t kModuleNameLimit = 260;
constexpr const char* kDumpFileName = "crash.dmp";

// Page-fault error code bits (x86-64): the access wrote; the access fetched an instruction.
constexpr long long kPageFaultWrite = 0x2;
constexpr long long kPageFaultInstructionFetch = 0x10;
constexpr long long kPageFaultTrap = 14;

// The access kinds of an access violation's first parameter.
constexpr std::uint64_t kAccessRead = 0;
constexpr std::uint64_t kAccessWrite = 1;
constexpr std::uint64_t kAccessExecute = 8;

// Set by the first thread that reports a fault; the report is written once.
std::atomic<bool> gReporting{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is used inside a signal handler");

// The two parameters of an access violation: how the memory was touched and the address that was refused.
// Every other fault has none.
struct FaultParameters {
    std::uint64_t info0 = 0;
    std::uint64_t info1 = 0;
};

FaultParameters faultParameters(const detail::CrashFault& fault, const siginfo_t& info, const void* context) {
    if (fault.code != static_cast<std::uint32_t>(detail::ExceptionCode::AccessViolation)) {
        return {};
    }
    FaultParameters parameters;
    parameters.info0 = fault.access == detail::FaultAccess::Write ? kAccessWrite : kAccessRead;
    parameters.info1 = reinterpret_cast<std::uintptr_t>(info.si_addr);
#if defined(__x86_64__)
    if (context != nullptr && info.si_code > 0) {
        const mcontext_t& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
        const long long errorCode = machine.gregs[REG_ERR];
        if (machine.gregs[REG_TRAPNO] == kPageFaultTrap && (errorCode & kPageFaultWrite) == 0 &&
            (errorCode & kPageFaultInstructionFetch) != 0) {
            parameters.info0 = kAccessExecute;
        }
    }
#else
    (void)context;
#endif
    return parameters;
}

void formatReport(detail::SignalSafeText& line, int signalNumber, const siginfo_t& info, const void* context) {
    const detail::CrashFault fault = detail::describeFault(signalNumber, info, context);
    const FaultParameters parameters = faultParameters(fault, info, context);

    // The module that holds the instruction. dladdr leaves the module's reference count alone; it takes the
    // loader's lock, which is recursive, so a fault inside the loader on this thread does not stop it.
    std::string_view moduleName;
    std::uintptr_t offset = fault.address;
    Dl_info module{};
    if (fault.address != 0 && ::dladdr(reinterpret_cast<const void*>(fault.address), &module) != 0) {
        if (module.dli_fname != nullptr) {
            moduleName = std::string_view(module.dli_fname, ::strnlen(module.dli_fname, kModuleNameLimit));
        }
        offset = fault.address - reinterpret_cast<std::uintptr_t>(module.dli_fbase);
    }

    line.text("[CXVHD-CRASH] code=0x");
    line.hex(fault.code, 8);
    // What %p prints, produced by hand ("0x" and the hexadecimal digits) because printf is not
    // async-signal-safe.
    line.text(" address=0x");
    line.hex(fault.address);
    line.text(" module=");
    line.text(moduleName);
    line.text("+0x");
    line.hex(offset);
    line.text(" thread=");
    line.decimal(static_cast<std::uint64_t>(::gettid()));
    line.text(" info0=");
    line.hex(parameters.info0);
    line.text(" info1=");
    line.hex(parameters.info1);
    line.text("\n");
}

void writeDumpFile(std::string_view report) {
    const int fd = ::open(kDumpFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    detail::writeAllToDescriptor(fd, report);
    detail::writeAllToDescriptor(fd, "Backtrace:\n");
    void* frames[kBacktraceDepth];
    const int count = ::backtrace(frames, kBacktraceDepth);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

// A second thread that faults while the first one reports gives it time to finish; the first one ends the
// process when it is done.
void waitForReport() {
    timespec pause{0, 10'000'000};
    for (int i = 0; i < 500; ++i) {
        ::nanosleep(&pause, nullptr);
    }
}

void writeText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace

void writeCrashDump(int signalNumber, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (gReporting.exchange(true)) {
        waitForReport();
    } else {
        siginfo_t none{};
        const siginfo_t& fault = info != nullptr ? *info : none;
        // One report line, formatted by hand: printf and its kin are not async-signal-safe.
        char buffer[512];
        detail::SignalSafeText line(buffer);
        formatReport(line, signalNumber, fault, context);
        detail::writeAllToDescriptor(STDERR_FILENO, line.view());
        writeDumpFile(line.view());
    }
    // End the process the system's usual way: the default action, and the signal again. The signal is
    // blocked while this handler runs and arrives when it returns; a fault would also recur on the same
    // instruction.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    ::raise(signalNumber);
    errno = savedErrno;
}

void onTerminate() {
    // Written one fragment at a time: building one text could allocate, and terminate may be running because
    // memory ran out.
    writeText("[CXVHD-CRASH] std::terminate");
    if (const std::exception_ptr inFlight = std::current_exception()) {
        try {
            std::rethrow_exception(inFlight);
        } catch (const std::exception& error) {
            writeText(" exception: ");
            writeText(error.what());
        } catch (...) {
            writeText(" unknown exception");
        }
    }
    writeText("\n");
    std::fflush(stderr);
    std::abort();
}

void installStartupCrashFilter() {
    // The first backtrace() loads the unwinder's library, which the fault handler must not do.
    void* frames[1];
    ::backtrace(frames, 1);

    stack_t alternate{};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = writeCrashDump;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one fault is reported, another fault signal on the same thread ends the process at once.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kFaultSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (const int signalNumber : kFaultSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    std::set_terminate(onTerminate);
}

} // namespace cx::platform
