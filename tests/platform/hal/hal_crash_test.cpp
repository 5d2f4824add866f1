// Crash handling, tested by faulting on purpose. Each death test's child replaces itself with the probe
// (probe/hal_crash_probe.cpp), a small program that runs the platform layer built without the sanitizers of
// the test build: AddressSanitizer would otherwise take the fault signals and report first, and
// UndefinedBehaviorSanitizer would stop the null accesses and the division before they fault. The test then
// checks how the probe ended, what it wrote to standard error, and the log and dump files it left.

#include "log_capture.h"
#include "platform/hal/hal_crash.h"
#include "support/temp_dir.h"

#include <array>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using cx::test::readText;
using cx::test::TempDir;

[[noreturn]] void runProbe(const char* fault, const std::filesystem::path& folder) {
    ::execl(CX_HAL_CRASH_PROBE, CX_HAL_CRASH_PROBE, fault, folder.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
}

const std::string kFirstLine = "[Corvane] before the fault\n";
// Logged after the last flush, right before the fault.
const std::string kFrameLine = "[Corvane] in the fault's frame\n";
const std::string kReportTitle = "[Corvane] [Hal_UnhandledExceptionFilter] - Unhandled exception!\n";

// For the death tests' expectations on standard error, which are POSIX extended regular expressions.
std::string escapeRegex(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

struct FaultCase {
    const char* fault;
    int signal;
    const char* heading;  // name and code
    const char* access;   // the access line of an access violation, or nullptr for the short form
    const char* function; // the probe function that faults, which the backtrace names
};

const FaultCase kFaults[] = {
    {"null-write", SIGSEGV, "ACCESS VIOLATION (0xc0000005)",
     "The thread attempted to write to an inaccessible address 0x0000000000000000", "probeNullWrite"},
    {"null-read", SIGSEGV, "ACCESS VIOLATION (0xc0000005)",
     "The thread attempted to read the inaccessible data at 0x0000000000000000", "probeNullRead"},
    {"non-canonical-read", SIGSEGV, "ACCESS VIOLATION (0xc0000005)", nullptr, "probeNonCanonicalRead"},
    {"integer-divide", SIGFPE, "INT DIVIDE BY ZERO (0xc0000094)", nullptr, "probeIntegerDivide"},
    {"illegal-instruction", SIGILL, "ILLEGAL INSTRUCTION (0xc000001d)", nullptr, "probeIllegalInstruction"},
    {"breakpoint", SIGTRAP, "BREAKPOINT (0x80000003)", nullptr, "probeBreakpoint"},
    {"stack-overflow", SIGSEGV, "STACK OVERFLOW (0xc00000fd)", nullptr, "probeRecurse"},
    {"raise", SIGSEGV, "Unknown exception (0xb)", nullptr, nullptr},
};

// The report message with the faulting instruction's address.
std::string messageOf(const FaultCase& c, const std::string& address) {
    std::string message = std::string(c.heading) + "\nAddress: " + address + "\n\n\n";
    if (c.access != nullptr) {
        message += std::string(c.access) + "\n";
    }
    return message + "Minidump 'probe.dmp' will be saved.";
}

// The address of the report in the dump: "0x" and 16 lowercase hexadecimal digits, or "" when there is none.
std::string reportedAddress(const std::string& dump) {
    const std::string label = "\nAddress: ";
    const std::size_t at = dump.find(label);
    if (at == std::string::npos || dump.size() < at + label.size() + 18) {
        return "";
    }
    const std::string address = dump.substr(at + label.size(), 18);
    const bool wellFormed =
        address.starts_with("0x") && address.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
    return wellFormed ? address : "";
}

// The address of the first backtrace frame in function, as backtrace_symbols_fd writes it:
// "program(function+0x1c)[0x55d01234abcd]".
std::string frameAddress(const std::string& dump, const std::string& function) {
    const std::size_t at = dump.find("(" + function + "+0x");
    const std::size_t open = dump.find(")[", at);
    const std::size_t close = dump.find(']', open);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos) {
        return "";
    }
    return dump.substr(open + 2, close - open - 2);
}

constexpr std::array<int, 5> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

struct Dispositions {
    std::array<struct sigaction, kFaultSignals.size()> actions{};
    stack_t alternateStack{};
};

Dispositions currentDispositions() {
    Dispositions now;
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        ::sigaction(kFaultSignals[i], nullptr, &now.actions[i]);
    }
    ::sigaltstack(nullptr, &now.alternateStack);
    return now;
}

TEST(HalCrashHandlers, InstallKeepsWhatWasThereAndRestorePutsItBack) {
    const Dispositions before = currentDispositions();
    Hal_InstallCrashHandlers();
    // A second installation must not take the platform layer's own handlers for the previous ones.
    Hal_InstallCrashHandlers();

    const Dispositions during = currentDispositions();
    for (const struct sigaction& action : during.actions) {
        EXPECT_EQ(action.sa_sigaction, &Hal_UnhandledExceptionFilter);
        EXPECT_EQ(action.sa_flags & (SA_SIGINFO | SA_ONSTACK), SA_SIGINFO | SA_ONSTACK);
    }
    EXPECT_EQ(during.alternateStack.ss_flags & SS_DISABLE, 0);
    EXPECT_NE(during.alternateStack.ss_sp, before.alternateStack.ss_sp);
    const Hal_PureCallFunction pureCall = Hal_SetPureCallHandler(nullptr);
    EXPECT_EQ(pureCall, &Hal_PureCallHandler);
    Hal_SetPureCallHandler(pureCall);

    Hal_RestoreCrashHandlers();
    Hal_RestoreCrashHandlers();
    const Dispositions after = currentDispositions();
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        EXPECT_EQ(after.actions[i].sa_sigaction, before.actions[i].sa_sigaction) << kFaultSignals[i];
        // The C library adds flags of its own when it sets an action; these are the ones a program chooses.
        constexpr int kChosen = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND | SA_RESTART;
        EXPECT_EQ(after.actions[i].sa_flags & kChosen, before.actions[i].sa_flags & kChosen)
            << kFaultSignals[i];
    }
    EXPECT_EQ(after.alternateStack.ss_sp, before.alternateStack.ss_sp);
    EXPECT_EQ(after.alternateStack.ss_size, before.alternateStack.ss_size);
    EXPECT_EQ(after.alternateStack.ss_flags, before.alternateStack.ss_flags);
    EXPECT_EQ(Hal_SetPureCallHandler(nullptr), nullptr);
}

TEST(HalCrashDeathTest, AFaultIsReportedToStandardErrorTheLogAndTheDumpAndEndsByItsSignal) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.fault);
        TempDir folder;
        EXPECT_EXIT(runProbe(c.fault, folder.path()), ::testing::KilledBySignal(c.signal),
                    escapeRegex("Unhandled exception!\n" + std::string(c.heading) + "\nAddress: 0x"));

        const std::string dump = readText(folder / "probe.dmp");
        const std::string address = reportedAddress(dump);
        ASSERT_NE(address, "") << dump;
        const std::string message = messageOf(c, address);
        EXPECT_TRUE(dump.starts_with("Unhandled exception!\n" + message + "\n\nBacktrace:\n")) << dump;
        // The line flushed before the fault, the line of the fault's frame that no flush wrote out, then the
        // report.
        EXPECT_EQ(readText(folder / "probe.log"), kFirstLine + kFrameLine + kReportTitle + message + "\n");

        if (c.function != nullptr) {
            // The backtrace runs through the signal frame into the faulting function, at the instruction that
            // the report names.
            std::string shortAddress = "0x" + address.substr(address.find_first_not_of('0', 2));
            EXPECT_EQ(frameAddress(dump, c.function), shortAddress) << dump;
        }
    }
}

TEST(HalCrashDeathTest, TwoThreadsThatFaultAtOnceLeaveOneReport) {
    TempDir folder;
    EXPECT_EXIT(runProbe("two-threads", folder.path()), ::testing::KilledBySignal(SIGSEGV),
                "ACCESS VIOLATION");
    const std::string log = readText(folder / "probe.log");
    EXPECT_EQ(countOf(log, "Unhandled exception!"), 1) << log;
    EXPECT_EQ(countOf(readText(folder / "probe.dmp"), "Unhandled exception!"), 1);
}

TEST(HalCrashDeathTest, APureVirtualCallIsLoggedAsAFatalErrorBeforeTheRuntimeEndsTheProgram) {
    TempDir folder;
    EXPECT_EXIT(runProbe("pure-call", folder.path()), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(readText(folder / "probe.log"),
              kFirstLine + kFrameLine +
                  "[Corvane] [Hal_PureCallHandler] - FATAL ERROR - Pure virtual function call\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "probe.dmp"));
}

// Nothing of the platform layer runs at the fault: no report, and the line that waited for the next flush
// ends with the process.
TEST(HalCrashDeathTest, RestoredHandlersLeaveFaultsToWhatWasThereBefore) {
    {
        SCOPED_TRACE("the default action");
        TempDir folder;
        EXPECT_EXIT(runProbe("restored-null-write", folder.path()), ::testing::KilledBySignal(SIGSEGV), "");
        EXPECT_EQ(readText(folder / "probe.log"), kFirstLine);
        EXPECT_FALSE(std::filesystem::exists(folder / "probe.dmp"));
    }
    {
        SCOPED_TRACE("a handler of the program");
        TempDir folder;
        EXPECT_EXIT(runProbe("restored-previous", folder.path()), ::testing::ExitedWithCode(3),
                    "^previous handler\n$");
        EXPECT_EQ(readText(folder / "probe.log"), kFirstLine);
    }
    {
        SCOPED_TRACE("the runtime's pure-call handling");
        TempDir folder;
        EXPECT_EXIT(runProbe("restored-pure-call", folder.path()), ::testing::KilledBySignal(SIGABRT),
                    "pure virtual method called");
        EXPECT_EQ(readText(folder / "probe.log"), kFirstLine);
    }
}

} // namespace
