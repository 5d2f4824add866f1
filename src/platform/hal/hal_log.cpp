#include "platform/hal/hal_log.h"

#include "platform/hal/hal_signal_safe.h"

#include "platform/hal/hal_console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace {

using cx::platform::detail::writeAllToDescriptor;

using cx::platform::detail::ConsoleState;

// Room for the lines of a busy frame; when a line would not fit, the lines before it are written out first.
constexpr std::size_t kUnflushedCapacity = 64 * 1024;

// Everything the log lock guards.
struct LogState {
    int fd = -1; // the open log file, or -1
    bool consoleCaptured = false;
    ConsoleState console;
    char line[Hal_LogLineCapacity] = {}; // the message being written
};

LogState gLog;

// The lines appended to the file since its last flush. The log keeps them itself rather than in a stdio
// buffer, so that the crash handler, which can take no lock, can still write them out before its report:
// otherwise a crash loses the lines of the frame it happens in, which are the ones that tell what led to it.
// The bytes change only under the log lock; the size is published after the bytes it covers.
char gUnflushed[kUnflushedCapacity];
std::atomic<std::size_t> gUnflushedSize{0};

// The early lines that wait for a log file; guarded by the log lock.
char gEarly[Hal_LogEarlyCapacity];
std::size_t gEarlySize = 0;

// Read without the lock by the crash handler. The name is written only by Hal_Log_Initialise.
char gApplicationName[Hal_ApplicationNameCapacity + 1] = {};
std::atomic<int> gFileDescriptor{-1};

// Created on first use; the language makes that first use safe when several threads log at once.
std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

void writeConsole(std::string_view text) {
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

// Writes the line buffer to the console in the level's colour. There is no debugger-output channel on Linux
// (a debugger shows the program's own standard output), so the console is the one copy beside the file.
// The caller holds the log lock.
void Hal_Log_Output(Hal_LogLevel level) {
    if (!gLog.consoleCaptured) {
        gLog.console =
            cx::platform::detail::consoleStateOf(::isatty(STDOUT_FILENO) == 1, std::getenv("COLORFGBG"));
        gLog.consoleCaptured = true;
    }
    writeConsole(cx::platform::detail::lineColourStart(gLog.console, level));
    std::fputs(gLog.line, stdout);
    writeConsole(cx::platform::detail::lineColourEnd(gLog.console));
}

// The caller holds the log lock.
void flushLocked() {
    const std::size_t size = gUnflushedSize.load(std::memory_order_relaxed);
    if (gLog.fd >= 0 && size > 0) {
        writeAllToDescriptor(gLog.fd, std::string_view(gUnflushed, size));
    }
    gUnflushedSize.store(0, std::memory_order_release);
}

// The body of every message once it is formatted: the console, then the file byte for byte as the console
// received it. Warning and error lines go to the file at once: they tell of trouble, and must be on disk
// whatever ends the process next (an abort or a kill, which no handler sees). The caller holds the log lock.
void writeLineLocked(Hal_LogLevel level) {
    Hal_Log_Output(level);
    if (gLog.fd < 0) {
        return;
    }
    const std::size_t length = std::strlen(gLog.line);
    std::size_t size = gUnflushedSize.load(std::memory_order_relaxed);
    if (length > kUnflushedCapacity - size) {
        flushLocked();
        size = 0;
    }
    std::memcpy(gUnflushed + size, gLog.line, length);
    gUnflushedSize.store(size + length, std::memory_order_release);
    if (level == Hal_LogLevel::Warning || level == Hal_LogLevel::Error) {
        flushLocked();
    }
}

void formatLineLocked(const char* format, va_list arguments) {
    if (std::vsnprintf(gLog.line, sizeof gLog.line, format, arguments) < 0) {
        gLog.line[0] = '\0';
    }
}

// A message of the log itself, written while the lock is already held.
__attribute__((format(printf, 2, 3))) void printLocked(Hal_LogLevel level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    formatLineLocked(format, arguments);
    va_end(arguments);
    writeLineLocked(level);
}

void closeFileLocked() {
    if (gLog.fd < 0) {
        return;
    }
    flushLocked();
    gFileDescriptor.store(-1);
    ::close(gLog.fd);
    gLog.fd = -1;
}

// A process that ends without closing the log (exit or quick_exit from anywhere) still writes its last lines.
void flushAtExit() {
    Hal_Log_Flush();
}

} // namespace

void Hal_Log_VPrint(Hal_LogLevel level, const char* format, va_list arguments) {
    const std::lock_guard lock(logLock());
    formatLineLocked(format, arguments);
    writeLineLocked(level);
}

void Hal_Log_Early(Hal_LogLevel level, const char* format, ...) {
    const std::lock_guard lock(logLock());
    va_list arguments;
    va_start(arguments, format);
    formatLineLocked(format, arguments);
    va_end(arguments);
    if (gLog.fd >= 0) {
        writeLineLocked(level);
        return;
    }
    const std::size_t length = std::strlen(gLog.line);
    writeAllToDescriptor(STDERR_FILENO, std::string_view(gLog.line, length));
    if (length <= Hal_LogEarlyCapacity - gEarlySize) {
        std::memcpy(gEarly + gEarlySize, gLog.line, length);
        gEarlySize += length;
    }
}

void Hal_Log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Hal_Log_VPrint(Hal_LogLevel::Plain, format, arguments);
    va_end(arguments);
}

void Hal_Log_Info(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Hal_Log_VPrint(Hal_LogLevel::Info, format, arguments);
    va_end(arguments);
}

void Hal_Log_Warning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Hal_Log_VPrint(Hal_LogLevel::Warning, format, arguments);
    va_end(arguments);
}

void Hal_Log_Error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Hal_Log_VPrint(Hal_LogLevel::Error, format, arguments);
    va_end(arguments);
}

void Hal_Log_Initialise(const char* applicationName) {
    static const bool flushedAtExit = [] {
        logLock(); // made before the exit handlers are registered, so it outlives them
        return std::atexit(flushAtExit) == 0 && std::at_quick_exit(flushAtExit) == 0;
    }();
    static_cast<void>(flushedAtExit);

    const std::lock_guard lock(logLock());
    // A second initialisation would otherwise lose the first file's unflushed lines with its descriptor.
    closeFileLocked();

    std::snprintf(gApplicationName, sizeof gApplicationName, "%s",
                  applicationName != nullptr ? applicationName : "");
    char fileName[sizeof gApplicationName + 4];
    std::snprintf(fileName, sizeof fileName, "%s.log", gApplicationName);

    // Mode "wb": created or truncated. Tools the program starts do not inherit it.
    gLog.fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    gUnflushedSize.store(0, std::memory_order_release);
    if (gLog.fd < 0) {
        printLocked(Hal_LogLevel::Error, "[Corvane] [%s] - Error - cannot create log file '%s'\n",
                    "Hal_Log_Initialise", fileName);
    } else {
        gFileDescriptor.store(gLog.fd);
        writeAllToDescriptor(gLog.fd, std::string_view(gEarly, gEarlySize));
        gEarlySize = 0;
    }
}

void Hal_Log_Flush() {
    const std::lock_guard lock(logLock());
    flushLocked();
}

void Hal_Log_Close() {
    // One hold of the lock, so that no other thread's line can follow the close line into the file.
    const std::lock_guard lock(logLock());
    printLocked(Hal_LogLevel::Warning, "---- LOG CLOSED ----\n");
    closeFileLocked();
}

const char* Hal_Log_ApplicationName() {
    return gApplicationName;
}

int Hal_Log_FileDescriptor() {
    return gFileDescriptor.load();
}

void Hal_Log_WriteUnflushedForCrash() {
    const int fd = gFileDescriptor.load();
    const std::size_t size = gUnflushedSize.load(std::memory_order_acquire);
    if (fd >= 0 && size > 0) {
        writeAllToDescriptor(fd, std::string_view(gUnflushed, std::min(size, kUnflushedCapacity)));
    }
}
