// Faults on purpose under the platform layer's crash handlers, for the crash tests.
//
//     cx_hal_crash_probe <fault> <folder>
//
// Works in <folder>: installs the crash handlers, opens the log "probe.log", logs and flushes one line, logs
// a second line that waits for the next frame's flush, then commits the fault. The fault functions have C
// names and the probe exports its symbols, so that the dump's backtrace can name them.

#include "platform/hal/hal_crash.h"
#include "platform/hal/hal_log.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

volatile int* volatile gNull = nullptr;
volatile int gZero = 0;
volatile int gHundred = 100;
volatile int gSink = 0;
volatile int gNever = -1;

void writeStderr(const char* text) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

// Stands for a fault handler that was there before the platform layer came up.
void previousHandler(int) {
    writeStderr("previous handler\n");
    ::_exit(3);
}

} // namespace

// Outside the anonymous namespace, so that the optimiser cannot know every class derived from Shape and call
// Square::sides directly.
namespace probe {

struct Shape {
    Shape();
    virtual ~Shape() = default;
    virtual int sides() const = 0;
};

__attribute__((noinline)) int askSides(const Shape* shape) {
    asm volatile("" : "+r"(shape)); // hides which object this is from the optimiser
    return shape->sides();
}

// While Shape is being built its own virtual table is in force, whose slot for sides() is pure.
Shape::Shape() {
    askSides(this);
}

struct Square : Shape {
    int sides() const override { return 4; }
};

} // namespace probe

extern "C" {

__attribute__((noinline)) void probeNullWrite() {
    *gNull = 1;
}

__attribute__((noinline)) int probeNullRead() {
    return *gNull;
}

// Past the 47 bits of user addresses: the processor refuses it before any page lookup.
__attribute__((noinline)) int probeNonCanonicalRead() {
    return *reinterpret_cast<volatile int*>(0x8000000000000000ULL);
}

__attribute__((noinline)) int probeIntegerDivide() {
    return gHundred / gZero;
}

__attribute__((noinline)) void probeIllegalInstruction() {
    __builtin_trap();
}

__attribute__((noinline)) void probeBreakpoint() {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("int3");
#else
    __builtin_debugtrap();
#endif
}

__attribute__((noinline)) int probeRecurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == gNever) {
        return 0;
    }
    return probeRecurse(depth + 1) + frame[0];
}

__attribute__((noinline)) int probePureCall() {
    probe::Square square;
    return square.sides();
}

} // extern "C"

namespace {

// Both threads fault at once; the report is written once.
void faultOnTwoThreads() {
    std::atomic<int> ready{0};
    auto fault = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        probeNullWrite();
    };
    std::thread other(fault);
    fault();
    other.join();
}

bool commitFault(const char* fault) {
    const auto is = [fault](const char* name) { return std::strcmp(fault, name) == 0; };
    if (is("null-write")) {
        probeNullWrite();
    } else if (is("null-read")) {
        gSink = probeNullRead();
    } else if (is("non-canonical-read")) {
        gSink = probeNonCanonicalRead();
    } else if (is("integer-divide")) {
        gSink = probeIntegerDivide();
    } else if (is("illegal-instruction")) {
        probeIllegalInstruction();
    } else if (is("breakpoint")) {
        probeBreakpoint();
    } else if (is("stack-overflow")) {
        gSink = probeRecurse(0);
    } else if (is("raise")) {
        std::raise(SIGSEGV);
    } else if (is("pure-call")) {
        gSink = probePureCall();
    } else if (is("two-threads")) {
        faultOnTwoThreads();
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || ::chdir(argv[2]) != 0) {
        std::fprintf(stderr, "usage: cx_hal_crash_probe <fault> <folder>\n");
        return 64;
    }
    // A deliberate fault leaves no core file behind.
    ::prctl(PR_SET_DUMPABLE, 0);

    const char* fault = argv[1];
    // "restored-<fault>": the handlers are installed and put back before the fault, with a handler of the
    // program's own in place beforehand when the fault is "previous".
    const bool restored = std::strncmp(fault, "restored-", 9) == 0;
    if (restored) {
        fault += 9;
    }
    const bool previous = std::strcmp(fault, "previous") == 0;
    if (previous) {
        std::signal(SIGSEGV, previousHandler);
        fault = "null-write";
    }

    Hal_InstallCrashHandlers();
    Hal_Log_Initialise("probe");
    Hal_Log_Info("[Corvane] before the fault\n");
    Hal_Log_Flush();
    Hal_Log_Info("[Corvane] in the fault's frame\n");
    if (restored) {
        Hal_RestoreCrashHandlers();
    }
    if (!commitFault(fault)) {
        std::fprintf(stderr, "cx_hal_crash_probe: no such fault: %s\n", fault);
        return 64;
    }
    std::fprintf(stderr, "cx_hal_crash_probe: the fault %s came back\n", fault);
    return 1;
}
