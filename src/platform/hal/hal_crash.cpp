#include "platform/hal/hal_crash.h"

#include "platform/hal/hal_crash_report.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/hal_signal_safe.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

using cx::platform::detail::writeAllToDescriptor;

constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// The handler runs here on the installing thread, so that it still has a stack when the thread's own is
// used up. Large enough for the report buffers and the unwinder of backtrace().
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) char gAlternateStack[kAlternateStackSize];

constexpr int kBacktraceDepth = 64;

struct CrashHandlers {
    bool installed = false;
    std::array<struct sigaction, kCrashSignals.size()> previous{};
    bool alternateStackSet = false;
    stack_t previousAlternateStack{};
    Hal_PureCallFunction previousPureCall = nullptr;
};

CrashHandlers gHandlers;

std::atomic<Hal_PureCallFunction> gPureCallHandler{nullptr};

// Set by the first thread that reports a fault; the report is written once.
std::atomic<bool> gReporting{false};

void writeDump(const char* applicationName, std::string_view message) {
    char fileName[Hal_ApplicationNameCapacity + 8];
    const std::size_t nameLength = ::strnlen(applicationName, Hal_ApplicationNameCapacity);
    std::memcpy(fileName, applicationName, nameLength);
    std::memcpy(fileName + nameLength, ".dmp", 5);

    const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    writeAllToDescriptor(fd, "Unhandled exception!\n");
    writeAllToDescriptor(fd, message);
    writeAllToDescriptor(fd, "\n\nBacktrace:\n");
    void* frames[kBacktraceDepth];
    const int count = ::backtrace(frames, kBacktraceDepth);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void writeReport(int signalNumber, const siginfo_t& info, const void* context) {
    const char* applicationName = Hal_Log_ApplicationName();
    const cx::platform::detail::CrashFault fault =
        cx::platform::detail::describeFault(signalNumber, info, context);
    char message[2048];
    const std::size_t length = cx::platform::detail::formatCrashMessage(message, fault, applicationName);
    const std::string_view text(message, length);

    // The faulting thread may hold the log lock, so the lines that wait for the frame's flush are written
    // without it, before the report, which goes to the file's descriptor after them.
    Hal_Log_WriteUnflushedForCrash();
    constexpr std::string_view title = "[Corvane] [Hal_UnhandledExceptionFilter] - Unhandled exception!\n";
    for (const int fd : {Hal_Log_FileDescriptor(), static_cast<int>(STDERR_FILENO)}) {
        writeAllToDescriptor(fd, title);
        writeAllToDescriptor(fd, text);
        writeAllToDescriptor(fd, "\n");
    }
    writeDump(applicationName, text);
}

// A second thread that faults while the first one reports gives it time to finish; the first one ends the
// process when it is done.
void waitForReport() {
    timespec pause{0, 10'000'000};
    for (int i = 0; i < 500; ++i) {
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace

void Hal_UnhandledExceptionFilter(int signalNumber, siginfo_t* info, void* context) {
    if (gReporting.exchange(true)) {
        waitForReport();
    } else if (info != nullptr) {
        writeReport(signalNumber, *info, context);
    }
    // Let the system end the process in its usual way: the default action, and the signal again. It is
    // blocked while this handler runs and arrives when it returns; a fault would also recur on the same
    // instruction.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    ::raise(signalNumber);
}

void Hal_PureCallHandler() {
    Hal_Log_Error("[Corvane] [%s] - FATAL ERROR - Pure virtual function call\n", "Hal_PureCallHandler");
    Hal_Log_Flush();
}

Hal_PureCallFunction Hal_SetPureCallHandler(Hal_PureCallFunction handler) {
    return gPureCallHandler.exchange(handler);
}

// The C++ runtime calls this for a call through a pure virtual slot (a virtual call from a constructor or
// destructor of an abstract class). Defining it lets the program hold a replaceable handler for that case.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
    if (const Hal_PureCallFunction handler = gPureCallHandler.load()) {
        handler();
    } else {
        writeAllToDescriptor(STDERR_FILENO, "pure virtual method called\n");
    }
    std::terminate();
}

void Hal_InstallCrashHandlers() {
    if (gHandlers.installed) {
        return;
    }
    // The first backtrace() loads the unwinder's library, which a signal handler must not do.
    void* frames[1];
    ::backtrace(frames, 1);

    stack_t alternate{};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    gHandlers.alternateStackSet = ::sigaltstack(&alternate, &gHandlers.previousAlternateStack) == 0;

    struct sigaction action {};
    action.sa_sigaction = Hal_UnhandledExceptionFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one fault is reported, another fault signal on the same thread ends the process at once.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kCrashSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        ::sigaction(kCrashSignals[i], &action, &gHandlers.previous[i]);
    }
    gHandlers.previousPureCall = Hal_SetPureCallHandler(Hal_PureCallHandler);
    gHandlers.installed = true;
}

void Hal_RestoreCrashHandlers() {
    if (!gHandlers.installed) {
        return;
    }
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        ::sigaction(kCrashSignals[i], &gHandlers.previous[i], nullptr);
    }
    Hal_SetPureCallHandler(gHandlers.previousPureCall);
    if (gHandlers.alternateStackSet) {
        ::sigaltstack(&gHandlers.previousAlternateStack, nullptr);
    }
    gHandlers.installed = false;
}
