#pragma once

#include <cstdarg>
#include <cstddef>

// The Hal log: the program's one line-oriented diagnostic channel. Every message goes to the console in its
// level's colour and, between Hal_Log_Initialise and Hal_Log_Close, to the file "<application>.log".
//
// The log adds nothing to the text: no prefix, no level word, no time stamp, no line end. Each caller's
// format carries its own prefix and its own trailing "\n". Lines of the platform layer begin "[Corvane] ";
// its error lines read "[Corvane] [<failing operation>] - " followed by the text.
//
// Any thread may log. One lock covers the formatting into the shared line buffer, the console and the file,
// so lines of different threads never mix.

enum class Hal_LogLevel : int {
    Plain = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
};

// The line buffer holds at most this many characters and its terminator; longer messages are cut.
inline constexpr std::size_t Hal_LogLineCapacity = 4096;

// The application name names the log and the crash dump; longer names are cut to this many characters.
inline constexpr std::size_t Hal_ApplicationNameCapacity = 123;

void Hal_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Hal_Log_Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Hal_Log_Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Hal_Log_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The common body of the four operations above.
void Hal_Log_VPrint(Hal_LogLevel level, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));

// A line of the start-up that runs before the log file exists (the settings are read before the window
// opens). While no file is open the line goes at once to the standard error stream, uncoloured, and waits for
// the next Hal_Log_Initialise that opens a file, which writes the waiting lines first; with a file open it is
// an ordinary line of its level. Lines that would pass Hal_LogEarlyCapacity waiting bytes reach the standard
// error stream only.
inline constexpr std::size_t Hal_LogEarlyCapacity = 16 * 1024;
void Hal_Log_Early(Hal_LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Keeps the application name and opens "<name>.log" in the current directory with mode "wb", truncating an
// older file. When that fails the error is logged and the log goes on without a file. A file that is still
// open from an earlier call gets its unflushed lines and is closed first.
void Hal_Log_Initialise(const char* applicationName);

// Writes the plain and info lines appended since the last flush to the log file. Hal_BeginFrame calls it once
// per frame, so at most one frame's lines wait at any time; it does nothing when there is nothing to flush.
// Warning and error lines do not wait: each goes to the file at once, with the lines before it. A process
// that ends by exit or quick_exit without closing the log is flushed by an exit handler.
void Hal_Log_Flush();

// The end of Hal_Shutdown: logs "---- LOG CLOSED ----" at warning level as the file's last line and closes
// the file. Later messages still reach the console.
void Hal_Log_Close();

// The application name given to Hal_Log_Initialise ("" before it). The crash handler reads it from a signal
// handler, so it lives in a fixed buffer and is never freed.
const char* Hal_Log_ApplicationName();

// The descriptor of the open log file, or -1. Only for the crash handler, which appends its report with
// write() and takes no lock.
int Hal_Log_FileDescriptor();

// Only for the crash handler: writes the lines that wait for the next flush to the log file, with write(),
// taking no lock and allocating nothing, so that the lines of the frame a crash happens in come before its
// report. A line the faulting thread was appending is left out; should another thread flush at the same
// moment, a line may appear twice, never not at all.
void Hal_Log_WriteUnflushedForCrash();
