#include "platform/hal/hal_log.h"

#include "platform/hal/hal_console.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

using cx::platform::detail::ConsoleState;

// Everything the log lock guards.
struct LogState {
    std::FILE* file = nullptr;
    bool unflushed = false; // lines were appended to the file since its last flush
    bool consoleCaptured = false;
    ConsoleState console;
    char line[Hal_LogLineCapacity] = {}; // the message being written
};

LogState gLog;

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

// The body of every message once it is formatted: the console, then the file byte for byte as the console
// received it. The caller holds the log lock.
void writeLineLocked(Hal_LogLevel level) {
    Hal_Log_Output(level);
    if (gLog.file != nullptr) {
        std::fwrite(gLog.line, 1, std::strlen(gLog.line), gLog.file);
        gLog.unflushed = true;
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
    if (gLog.file == nullptr) {
        return;
    }
    gFileDescriptor.store(-1);
    std::fclose(gLog.file);
    gLog.file = nullptr;
    gLog.unflushed = false;
}

} // namespace

void Hal_Log_VPrint(Hal_LogLevel level, const char* format, va_list arguments) {
    const std::lock_guard lock(logLock());
    formatLineLocked(format, arguments);
    writeLineLocked(level);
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
    const std::lock_guard lock(logLock());
    // A second initialisation would otherwise lose the first file's buffered lines with its handle.
    closeFileLocked();

    std::snprintf(gApplicationName, sizeof gApplicationName, "%s",
                  applicationName != nullptr ? applicationName : "");
    char fileName[sizeof gApplicationName + 4];
    std::snprintf(fileName, sizeof fileName, "%s.log", gApplicationName);

    gLog.file = std::fopen(fileName, "wb");
    if (gLog.file == nullptr) {
        printLocked(Hal_LogLevel::Error, "[Corvane] [%s] - Error - cannot create log file '%s'\n",
                    "Hal_Log_Initialise", fileName);
    } else {
        gFileDescriptor.store(::fileno(gLog.file));
    }
    gLog.unflushed = false;
}

void Hal_Log_Flush() {
    const std::lock_guard lock(logLock());
    if (gLog.file != nullptr && gLog.unflushed) {
        std::fflush(gLog.file);
        gLog.unflushed = false;
    }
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
