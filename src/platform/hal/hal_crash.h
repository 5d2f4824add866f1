#pragma once

#include <csignal>

// Crash handling of the platform layer. While it is installed, a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP) writes the "Unhandled exception!" report to the log file and standard error, writes the report and
// a backtrace as text to "<application>.dmp" in the current directory, and then ends the process by the same
// signal with its default action, so the system's core dump still happens. A call of a pure virtual function
// logs a fatal error before the runtime ends the program.
//
// Hal_Initialise installs the handlers before anything else and Hal_Shutdown puts the previous ones back.

// Installs the fault handlers on an alternate signal stack of the calling thread (so that a stack overflow of
// that thread is still reported) and the pure-call handler, keeping what was there before. Does nothing when
// already installed. Other threads run the fault handler on their own stack.
void Hal_InstallCrashHandlers();

// Puts back the fault handlers, the alternate stack and the pure-call handler that Hal_InstallCrashHandlers
// found. Call it on the thread that installed them; does nothing when they are not installed.
void Hal_RestoreCrashHandlers();

// The fault handler. It takes no lock and allocates nothing: it writes with write(), and the report is
// formatted into fixed buffers.
void Hal_UnhandledExceptionFilter(int signalNumber, siginfo_t* info, void* context);

// The platform layer's pure-call handler: logs "FATAL ERROR - Pure virtual function call" as an error line
// and flushes the log file, because the runtime ends the program when it returns.
void Hal_PureCallHandler();

// The program's handler for calls of pure virtual functions, in the manner of a runtime that lets a program
// replace it. With none set, such a call writes "pure virtual method called" to standard error; either way
// std::terminate follows. Returns the handler that was set before.
using Hal_PureCallFunction = void (*)();
Hal_PureCallFunction Hal_SetPureCallHandler(Hal_PureCallFunction handler);
