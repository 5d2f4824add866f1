#pragma once

#include "platform/hal/hal_log.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace cx::test {

inline std::string readText(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Sends standard output to a file while it lives, so that a test can read what the console received.
class StdoutCapture {
public:
    explicit StdoutCapture(std::filesystem::path file)
        : file_(std::move(file)) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    void restore() {
        if (saved_ < 0) {
            return;
        }
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    // The text the console received. Colour sequences are left out: when the test program's first output
    // went to a terminal, the log keeps colouring its console lines.
    std::string text() {
        std::fflush(stdout);
        const std::string received = readText(file_);
        std::string text;
        std::size_t from = 0;
        for (std::size_t escape = received.find('\x1b'); escape != std::string::npos;
             escape = received.find('\x1b', from)) {
            text.append(received, from, escape - from);
            from = received.find('m', escape);
            if (from == std::string::npos) {
                return text;
            }
            ++from;
        }
        return text.append(received, from);
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

// Runs each test in a fresh temporary folder as the current directory, where the log file is created, and
// closes a log file the test left open.
class LogFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
    }
    void TearDown() override {
        if (Hal_Log_FileDescriptor() >= 0) {
            Hal_Log_Close();
        }
        std::filesystem::current_path(previous_);
    }

    std::string fileText(const char* name) const { return readText(folder_ / name); }

    TempDir folder_;

private:
    std::filesystem::path previous_;
};

} // namespace cx::test
