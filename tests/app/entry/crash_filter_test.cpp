// The start-up crash filter, tested by failing on purpose. Each case runs the probe
// (probe/crash_filter_probe.cpp), a small program that installs the filter as main does and is built without
// the sanitizers of the test build: AddressSanitizer would otherwise take the fault signals and report first,
// and UndefinedBehaviorSanitizer would stop the null accesses and the division before they fault. The test
// checks how the probe ended, what it wrote to standard error, and the crash.dmp it left.

#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace cx::platform {
namespace {

namespace fs = std::filesystem;
using cx::test::TempDir;
using cx::test::writeFile;

struct ProbeRun {
    pid_t pid = 0;
    int status = 0;
    std::string err; // all the probe wrote to standard error
};

std::string readText(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = cx::test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Started with posix_spawn rather than fork: a sanitized test process maps terabytes of shadow memory, and a
// fork of it can fail for want of memory when many tests run at once.
ProbeRun runProbe(const char* failure, const fs::path& folder) {
    const fs::path errPath = folder / "stderr.txt";
    const std::string program = CX_CRASH_FILTER_PROBE;
    const std::string folderText = folder.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(failure),
                    const_cast<char*>(folderText.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProbeRun run;
    const int spawned = posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "the probe could not be started: " << spawned;
        return run;
    }
    while (::waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    run.err = readText(errPath);
    fs::remove(errPath);
    return run;
}

::testing::AssertionResult endedBySignal(const ProbeRun& run, int signal) {
    if (WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal) {
        return ::testing::AssertionSuccess();
    }
    if (WIFSIGNALED(run.status)) {
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(run.status);
    }
    return ::testing::AssertionFailure() << "exited with " << WEXITSTATUS(run.status);
}

// The fields of a report line.
struct Report {
    std::string code;
    std::uint64_t address = 0;
    std::string addressDigits;
    std::string module;
    std::uint64_t offset = 0;
    long thread = 0;
    std::string info0;
    std::string info1;
};

// Reads a report line field by field: each literal must come next, each value is a run of its digits.
class LineReader {
public:
    explicit LineReader(std::string_view text)
        : rest_(text) {}

    bool literal(std::string_view text) {
        ok_ = ok_ && rest_.starts_with(text);
        if (ok_) {
            rest_.remove_prefix(text.size());
        }
        return ok_;
    }

    std::string digits(std::string_view allowed) {
        const std::size_t length = std::min(rest_.find_first_not_of(allowed), rest_.size());
        ok_ = ok_ && length > 0;
        const std::string value(ok_ ? rest_.substr(0, length) : std::string_view());
        rest_.remove_prefix(ok_ ? length : 0);
        return value;
    }

    // Everything up to the last occurrence of end before stop; end itself is not consumed.
    std::string upToLast(std::string_view end, std::string_view stop) {
        const std::size_t stopAt = rest_.find(stop);
        const std::size_t at = stopAt == std::string_view::npos ? stopAt : rest_.substr(0, stopAt).rfind(end);
        ok_ = ok_ && at != std::string_view::npos;
        const std::string value(ok_ ? rest_.substr(0, at) : std::string_view());
        rest_.remove_prefix(ok_ ? at : 0);
        return value;
    }

    bool finished() const { return ok_ && rest_.empty(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

constexpr std::string_view kHex = "0123456789abcdef";

std::optional<Report> parseReport(const std::string& text) {
    LineReader line(text);
    Report report;
    line.literal("[CXVHD-CRASH] code=0x");
    report.code = line.digits(kHex);
    line.literal(" address=0x");
    report.addressDigits = line.digits(kHex);
    line.literal(" module=");
    report.module = line.upToLast("+0x", " thread=");
    line.literal("+0x");
    const std::string offset = line.digits(kHex);
    line.literal(" thread=");
    const std::string thread = line.digits("0123456789");
    line.literal(" info0=");
    report.info0 = line.digits(kHex);
    line.literal(" info1=");
    report.info1 = line.digits(kHex);
    line.literal("\n");
    if (!line.finished() || report.code.size() != 8 || report.addressDigits.size() > 16 ||
        offset.size() > 16) {
        return std::nullopt;
    }
    report.address = std::stoull(report.addressDigits, nullptr, 16);
    report.offset = std::stoull(offset, nullptr, 16);
    report.thread = std::stol(thread);
    return report;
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

enum class Module { Probe, CLibrary, None };

struct FaultCase {
    const char* failure;
    int signal;
    const char* code;
    const char* info0; // how the memory was touched, for an access violation
    const char* info1; // the address refused, for an access violation
    Module module;
    const char* function; // the probe function that faults, which the backtrace names, or nullptr
};

const FaultCase kFaults[] = {
    {"null-write", SIGSEGV, "c0000005", "1", "0", Module::Probe, "probeNullWrite"},
    {"null-read", SIGSEGV, "c0000005", "0", "0", Module::Probe, "probeNullRead"},
    // A call to an unmapped page faults on the fetch: the address is outside every module.
    {"execute", SIGSEGV, "c0000005", "8", "10000", Module::None, nullptr},
    {"stack-overflow", SIGSEGV, "c00000fd", "0", "0", Module::Probe, "probeRecurse"},
    {"integer-divide", SIGFPE, "c0000094", "0", "0", Module::Probe, "probeIntegerDivide"},
    {"illegal-instruction", SIGILL, "c000001d", "0", "0", Module::Probe, "probeIllegalInstruction"},
    {"breakpoint", SIGTRAP, "80000003", "0", "0", Module::Probe, "probeBreakpoint"},
    {"bus-error", SIGBUS, "c0000006", "0", "0", Module::Probe, "probeReadTruncatedMapping"},
    // A signal that no fault raised has the signal's number for a code, and stops inside the C library.
    {"raise", SIGSEGV, "0000000b", "0", "0", Module::CLibrary, nullptr},
};

TEST(CrashFilter, AFaultIsReportedOnOneLineAndInCrashDmpThenEndsByItsSignal) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.failure);
        TempDir folder;
        // A dump of an earlier crash, longer than the new one: it is replaced whole.
        writeFile(folder / "crash.dmp", std::string(8192, 'x'));

        const ProbeRun run = runProbe(c.failure, folder.path());
        EXPECT_TRUE(endedBySignal(run, c.signal)) << run.err;
        const std::optional<Report> report = parseReport(run.err);
        ASSERT_TRUE(report.has_value()) << run.err;
        EXPECT_EQ(report->code, c.code);
        EXPECT_EQ(report->info0, c.info0);
        EXPECT_EQ(report->info1, c.info1);
        EXPECT_EQ(report->thread, run.pid) << "the probe faults on its main thread";
        // As %p writes it: no leading zeros.
        EXPECT_NE(report->addressDigits.front(), '0');

        switch (c.module) {
        case Module::Probe:
            EXPECT_EQ(report->module, CX_CRASH_FILTER_PROBE);
            break;
        case Module::CLibrary:
            EXPECT_TRUE(report->module.ends_with("/libc.so.6")) << report->module;
            break;
        case Module::None:
            EXPECT_EQ(report->module, "");
            EXPECT_EQ(report->offset, report->address);
            break;
        }
        if (c.module != Module::None) {
            // The offset is counted from the module's base, where its first page is mapped.
            ASSERT_LT(report->offset, report->address);
            EXPECT_EQ((report->address - report->offset) % 4096, 0u);
        }

        const std::string dump = readText(folder / "crash.dmp");
        EXPECT_TRUE(dump.starts_with(run.err + "Backtrace:\n")) << dump;
        EXPECT_EQ(dump.find("xxx"), std::string::npos);
        if (c.function != nullptr) {
            // The backtrace runs through the signal frame into the faulting function, at the instruction that
            // the report names.
            std::ostringstream address;
            address << "0x" << std::hex << report->address;
            EXPECT_EQ(frameAddress(dump, c.function), address.str()) << dump;
        }
    }
}

TEST(CrashFilter, TerminateNamesTheExceptionInFlightAndAborts) {
    struct Case {
        const char* failure;
        const char* err;
    };
    const Case kCases[] = {
        {"terminate-runtime-error", "[CXVHD-CRASH] std::terminate exception: boom\n"},
        {"terminate-in-catch", "[CXVHD-CRASH] std::terminate exception: caught and then terminated\n"},
        {"terminate-int", "[CXVHD-CRASH] std::terminate unknown exception\n"},
        {"terminate", "[CXVHD-CRASH] std::terminate\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.failure);
        TempDir folder;
        const ProbeRun run = runProbe(c.failure, folder.path());
        EXPECT_TRUE(endedBySignal(run, SIGABRT)) << run.err;
        EXPECT_EQ(run.err, c.err);
        // The abort is the terminate handler's own end, not a fault.
        EXPECT_FALSE(fs::exists(folder / "crash.dmp"));
    }
}

} // namespace
} // namespace cx::platform
