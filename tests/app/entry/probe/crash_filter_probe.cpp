// Fails on purpose under the start-up crash filter, for the crash filter's tests.
//
//     cx_crash_filter_probe <failure> <folder>
//
// Works in <folder> (where the filter writes crash.dmp): installs the filter as main does, then fails. The
// failing functions have C names and the probe exports its symbols, so that the dump's backtrace can name
// them.

#include "app/entry/crash_filter.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

volatile int* volatile gNull = nullptr;
volatile int gZero = 0;
volatile int gHundred = 100;
volatile int gSink = 0;
volatile int gNever = -1;

} // namespace

extern "C" {

__attribute__((noinline)) void probeNullWrite() {
    *gNull = 1;
}

__attribute__((noinline)) int probeNullRead() {
    return *gNull;
}

__attribute__((noinline)) int probeIntegerDivide() {
    return gHundred / gZero;
}

__attribute__((noinline)) void probeCallUnmapped() {
    // A call into a page that is never mapped: the processor faults fetching the instruction.
    auto* const target = reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(0x10000));
    asm volatile("" ::: "memory");
    target();
}

__attribute__((noinline)) void probeIllegalInstruction() {
    __builtin_trap();
}

__attribute__((noinline)) void probeBreakpoint() {
    asm volatile("int3");
}

__attribute__((noinline)) int probeRecurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == gNever) {
        return 0;
    }
    return probeRecurse(depth + 1) + frame[0];
}

// Reads a mapped page of a file that has since been cut to nothing: the page has no backing any more.
__attribute__((noinline)) int probeReadTruncatedMapping() {
    const int fd = ::open("truncated.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, 4096) != 0) {
        return -1;
    }
    void* const page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) {
        return -1;
    }
    return *static_cast<volatile const char*>(page);
}

[[noreturn]] __attribute__((noinline)) void probeThrowRuntimeError() {
    throw std::runtime_error("boom");
}

__attribute__((noinline)) void probeThrowOutOfNoexcept() noexcept {
    // An exception that leaves a noexcept function ends the program through the terminate handler.
    probeThrowRuntimeError();
}

} // extern "C"

namespace {

bool fail(const char* failure) {
    const auto is = [failure](const char* name) { return std::strcmp(failure, name) == 0; };
    if (is("null-write")) {
        probeNullWrite();
    } else if (is("null-read")) {
        gSink = probeNullRead();
    } else if (is("integer-divide")) {
        gSink = probeIntegerDivide();
    } else if (is("illegal-instruction")) {
        probeIllegalInstruction();
    } else if (is("breakpoint")) {
        probeBreakpoint();
    } else if (is("stack-overflow")) {
        gSink = probeRecurse(0);
    } else if (is("bus-error")) {
        gSink = probeReadTruncatedMapping();
    } else if (is("raise")) {
        std::raise(SIGSEGV);
    } else if (is("execute")) {
        probeCallUnmapped();
    } else if (is("terminate-runtime-error")) {
        probeThrowOutOfNoexcept();
    } else if (is("terminate-int")) {
        throw 42; // no handler anywhere
    } else if (is("terminate-in-catch")) {
        try {
            throw std::logic_error("caught and then terminated");
        } catch (const std::exception&) {
            std::terminate();
        }
    } else if (is("terminate")) {
        std::terminate();
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || ::chdir(argv[2]) != 0) {
        std::fprintf(stderr, "usage: cx_crash_filter_probe <failure> <folder>\n");
        return 64;
    }
    // A deliberate fault leaves no core file behind.
    ::prctl(PR_SET_DUMPABLE, 0);

    cx::platform::installStartupCrashFilter();
    if (!fail(argv[1])) {
        std::fprintf(stderr, "cx_crash_filter_probe: no such failure: %s\n", argv[1]);
        return 64;
    }
    std::fprintf(stderr, "cx_crash_filter_probe: the failure %s came back\n", argv[1]);
    return 1;
}
