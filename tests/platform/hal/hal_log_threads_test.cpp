// Tests of the log from several threads at once. These also run under ThreadSanitizer (CX_TSAN).

#include "log_capture.h"
#include "platform/hal/hal_log.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using cx::test::LogFolderTest;
using cx::test::StdoutCapture;

using HalLogThreads = LogFolderTest;

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 10'000;
constexpr std::string_view kClosedLine = "---- LOG CLOSED ----";

// Each thread writes lines of its own length and letter, so that any mix of two lines breaks the pattern.
std::string payloadOf(int thread) {
    // Thread 0 writes 10 times 'a' and thread 7 writes 59 times 'h', so a lost, doubled or foreign
    // character shows in the length or in the letters.
    return std::string(static_cast<std::size_t>(10 + 7 * thread), static_cast<char>('a' + thread));
}

// "[T<thread>] <number> <payload>": the thread and number, or false when the line is not whole.
bool parseLine(std::string_view line, int& thread, int& number) {
    // The size is checked first so that the reads of line[3] and line[4] stay inside the view. The
    // thread number takes one digit, which holds as long as kThreads is at most 10.
    if (line.size() < 6 || line.substr(0, 2) != "[T" || line[3] != ']' || line[4] != ' ') {
        return false;
    }
    thread = line[2] - '0';
    if (thread < 0 || thread >= kThreads) {
        return false;
    }
    const std::string_view rest = line.substr(5);
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // Something must follow the digits before *end may be read; a line cut off right after its
    // number fails here instead of being read past its end.
    return error == std::errc{} && end != rest.data() + rest.size() && *end == ' ' &&
           std::string_view(end + 1, rest.data() + rest.size() - (end + 1)) == payloadOf(thread);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void logLines(int thread, int count) {
    const std::string payload = payloadOf(thread);
    for (int i = 0; i < count; ++i) {
        Hal_Log_Info("[T%d] %d %s\n", thread, i, payload.c_str());
    }
}

TEST_F(HalLogThreads, LinesOfEightThreadsNeverMixAndEachThreadKeepsItsOrder) {
    StdoutCapture console(folder_ / "console.txt");
    Hal_Log_Initialise("app");
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable is copied because it changes while the thread runs; finished is shared
        // and outlives the threads, which are joined below.
        threads.emplace_back([t, &finished] {
            logLines(t, kLinesPerThread);
            finished.fetch_add(1);
        });
    }
    // The main thread flushes as its frames would while the others log.
    while (finished.load() < kThreads) {
        Hal_Log_Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Hal_Log_Close();
    // Standard output goes back before the checks, so that their failure messages do not land in
    // the file that is compared at the end.
    console.restore();

    const std::vector<std::string> lines = linesOf(fileText("app.log"));
    // Eight threads times 10,000 lines plus the close line make 80,001.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread + 1));
    EXPECT_EQ(lines.back(), kClosedLine);
    std::array<int, kThreads> next{};
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        int thread = 0;
        int number = 0;
        ASSERT_TRUE(parseLine(lines[i], thread, number)) << "line " << i << ": " << lines[i];
        // The numbers of one thread must run 0, 1, 2 and so on without a gap, while threads may
        // interleave freely; a dropped, repeated or swapped line fails here.
        ASSERT_EQ(number, next[static_cast<std::size_t>(thread)]) << "line " << i << ": " << lines[i];
        ++next[static_cast<std::size_t>(thread)];
    }
    // The console received the same lines in the same order.
    EXPECT_EQ(console.text(), fileText("app.log"));
}

TEST_F(HalLogThreads, TheCloseLineStaysLastWhileOtherThreadsGoOnLogging) {
    StdoutCapture console(folder_ / "console.txt");
    Hal_Log_Initialise("app");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &stop, &written] {
            const std::string payload = payloadOf(t);
            for (int i = 0; !stop.load(); ++i) {
                Hal_Log_Warning("[T%d] %d %s\n", t, i, payload.c_str());
                written.fetch_add(1);
            }
        });
    }
    while (written.load() < 2000) {
        std::this_thread::yield();
    }
    // The close comes before stop is set, so the threads are still calling the log while the file
    // is closed and afterwards.
    Hal_Log_Close();
    stop.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    console.restore();

    const std::vector<std::string> lines = linesOf(fileText("app.log"));
    // A thread counts a line only after its log call returned, so at least 2,000 calls were
    // complete before the close. How many more got in depends on timing.
    ASSERT_GE(lines.size(), 2000u);
    EXPECT_EQ(lines.back(), kClosedLine);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        int thread = 0;
        int number = 0;
        ASSERT_TRUE(parseLine(lines[i], thread, number)) << "line " << i << ": " << lines[i];
    }
}

} // namespace
