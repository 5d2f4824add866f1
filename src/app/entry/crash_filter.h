#pragma once

#include <csignal>

// The program's last-chance handlers, in force from the first line of main until the platform layer installs
// its own (and again after the platform layer puts these back when it shuts down).

namespace cx::platform {

// Installs writeCrashDump for the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP) on an alternate
// signal stack of its own, and onTerminate as the terminate handler. main calls it first thing.
void installStartupCrashFilter();

// The fault handler. Writes one line to standard error,
//     [CXVHD-CRASH] code=0x%08lx address=%p module=%s+0x%llx thread=%lu info0=%llx info1=%llx
// with the fault's exception code, the faulting instruction, the file of the module that holds it and the
// offset into that module, the thread id, and for an access violation the kind of access (0 read, 1 write,
// 8 execute) and the inaccessible address. Then it writes the same line and a backtrace into "crash.dmp" in
// the current directory, and ends the process by the signal with its default action, so the system's own
// core dump still happens. Async-signal-safe.
void writeCrashDump(int signalNumber, siginfo_t* info, void* context);

// The terminate handler: "[CXVHD-CRASH] std::terminate" on standard error, with " exception: " and the
// message of a standard exception in flight, or " unknown exception" for anything else in flight; then a line
// feed, and the program aborts.
[[noreturn]] void onTerminate();

} // namespace cx::platform
